// The check boxes of list view rows.
#include <QStyle>
#include <QTreeWidget>

#include "internal.h"
#include "ui/controls.h"

namespace {

// The check state the parent was last told of, per row.
constexpr int kToldRole = Qt::UserRole + 0x4C52;

// A row's check box changed by the user: the parent hears LVN_ITEMCHANGED
// with the state image (1 clear, 2 ticked) as the row's new state.
void WatchChecks(lr::ui::detail::Window* w, QTreeWidget* view) {
  if (view->property("lrChecksWatched").toBool()) return;
  view->setProperty("lrChecksWatched", true);
  HWND handle = w->handle;
  QObject::connect(view, &QTreeWidget::itemChanged, view, [handle, view](QTreeWidgetItem* row, int column) {
    if (column != 0 || !(row->flags() & Qt::ItemIsUserCheckable)) return;
    bool now = row->checkState(0) == Qt::Checked;
    QVariant told = row->data(0, kToldRole);
    if (told.isValid() && told.toBool() == now) return;
    bool was = told.isValid() && told.toBool();
    row->setData(0, kToldRole, now);
    lr::ui::detail::Window* win = lr::ui::detail::Find(handle);
    if (!win) return;
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.iItem = view->indexOfTopLevelItem(row);
    nm.uNewState = INDEXTOSTATEIMAGEMASK(now ? 2 : 1);
    nm.uOldState = INDEXTOSTATEIMAGEMASK(was ? 2 : 1);
    nm.uChanged = LVIF_STATE;
    lr::ui::detail::NotifyParent(win, nm.hdr);
  });
}

QTreeWidgetItem* Row(HWND h, int item, lr::ui::detail::Window** window = nullptr, QTreeWidget** list = nullptr) {
  lr::ui::detail::Window* w = lr::ui::detail::Find(h);
  if (!w || w->kind != lr::ui::WindowKind::ListView) return nullptr;
  auto* view = qobject_cast<QTreeWidget*>(w->widget.data());
  if (!view || item < 0 || item >= view->topLevelItemCount()) return nullptr;
  if (window) *window = w;
  if (list) *list = view;
  return view->topLevelItem(item);
}

}  // namespace

namespace lr::ui::detail {

QRect DrawRowCheck(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, QWidget* view) {
  // Only a row that was given a check state has a box (every new row may
  // take one, a list that never sets one shows none).
  if (index.column() != 0 || !(index.flags() & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
    return option.rect;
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
  lr::ui::detail::Window* w = nullptr;
  QTreeWidget* view = nullptr;
  QTreeWidgetItem* row = Row(m_hWnd, item, &w, &view);
  if (!row) return FALSE;
  WatchChecks(w, view);
  // The program's own change: the parent is not told.
  row->setData(0, kToldRole, check != FALSE);
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
  return TRUE;
}

BOOL CListViewCtrl::GetCheckState(int item) const {
  QTreeWidgetItem* row = Row(m_hWnd, item);
  return row && row->checkState(0) == Qt::Checked ? TRUE : FALSE;
}
