// The check boxes of list view rows.
#include <QTreeWidget>

#include "internal.h"
#include "ui/controls.h"

namespace {

QTreeWidgetItem* Row(HWND h, int item) {
  lr::ui::detail::Window* w = lr::ui::detail::Find(h);
  if (!w || w->kind != lr::ui::WindowKind::ListView) return nullptr;
  auto* view = qobject_cast<QTreeWidget*>(w->widget.data());
  if (!view || item < 0 || item >= view->topLevelItemCount()) return nullptr;
  return view->topLevelItem(item);
}

}  // namespace

BOOL CListViewCtrl::SetCheckState(int item, BOOL check) {
  QTreeWidgetItem* row = Row(m_hWnd, item);
  if (!row) return FALSE;
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
  return TRUE;
}

BOOL CListViewCtrl::GetCheckState(int item) const {
  QTreeWidgetItem* row = Row(m_hWnd, item);
  return row && row->checkState(0) == Qt::Checked ? TRUE : FALSE;
}
