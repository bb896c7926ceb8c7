// The check boxes of list view rows.
#include <QStyle>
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

namespace lr::ui::detail {

QRect DrawRowCheck(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, QWidget* view) {
  if (index.column() != 0 || !(index.flags() & Qt::ItemIsUserCheckable)) return option.rect;
  QStyleOptionViewItem check(option);
  check.features |= QStyleOptionViewItem::HasCheckIndicator;
  check.checkState = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
  check.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
  check.state |= check.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, view);
  check.rect = box;
  view->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, view);
  QRect rest = option.rect;
  rest.setLeft(box.right() + 1);
  return rest;
}

}  // namespace lr::ui::detail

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
