// The standard controls over Qt's item views: the tree view over
// QTreeWidget, the list box over QListWidget. Each tells its parent what
// happens with WM_NOTIFY and asks it to draw through the device context.
#include <QHeaderView>
#include <QListWidget>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_set>

#include "internal.h"
#include "ui/controls.h"
#include "ui/gdi.h"

namespace lr::ui::detail {
namespace {

// The item role that holds the caller's data value. The tree stores it signed, the list box
// unsigned, and each reads it back in the same form.
constexpr int kDataRole = Qt::UserRole + 1;
// Blank pixels on each side of a label. Measuring, painting and LabelRect all use it and have to
// agree, or the reported rectangle would not match the drawn one.
constexpr int kLabelMargin = 3;

// ---- tree view ------------------------------------------------------------------
class TreeWidget;
TreeWidget* Tree(HWND h);

// An item's address serves as its HTREEITEM, and the set of known items decides whether a handle
// from outside may be used. Painting runs in two stages: paintEvent asks the parent once for the
// whole control, then Qt calls the delegate for each row, which asks again if the parent wanted
// that.
class TreeWidget : public QTreeWidget {
 public:
  explicit TreeWidget(Window* w) : w_(w) {
    setHeaderHidden(true);
    setColumnCount(1);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setRootIsDecorated((w->style & TVS_LINESATROOT) != 0);
    setExpandsOnDoubleClick(true);
    // The single column grows with its widest label instead of stretching to the view, which is
    // what lets the horizontal scroll bar appear.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view does not take ownership of a delegate; passing the tree as its parent object gets
    // it deleted with the tree.
    setItemDelegate(new Delegate(this));
    // paintEvent fills the background itself, before it notifies the parent.
    viewport()->setAutoFillBackground(false);
    connect(this, &QTreeWidget::currentItemChanged, this, &TreeWidget::SelChanged);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) { ItemExpand(it, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) { ItemExpand(it, false); });
  }

  HTREEITEM H(QTreeWidgetItem* it) const { return reinterpret_cast<HTREEITEM>(it); }
  // The pointer is only compared with the known items and not followed until it is found, so a
  // handle from before a Clear, or a special value such as TVI_ROOT, yields null.
  QTreeWidgetItem* Item(HTREEITEM h) const {
    auto* it = reinterpret_cast<QTreeWidgetItem*>(h);
    return items_.count(it) ? it : nullptr;
  }
  // A null parent or TVI_ROOT means the top level; an unknown parent fails before anything is
  // allocated. The tree owns the new item once it is inserted.
  HTREEITEM Insert(std::u16string_view text, HTREEITEM parent, HTREEITEM after) {
    QTreeWidgetItem* p = (parent == nullptr || parent == TVI_ROOT) ? nullptr : Item(parent);
    if (parent && parent != TVI_ROOT && !p) return nullptr;
    auto* it = new QTreeWidgetItem;
    it->setText(0, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    int count = p ? p->childCount() : topLevelItemCount();
    int index = count;
    // With children A, B and C, inserting after A finds index 0 and inserts at 1. A null or
    // unknown item, or one under a different parent, leaves the index at count, so the new item
    // goes last.
    if (after == TVI_FIRST) {
      index = 0;
    } else if (after && after != TVI_LAST) {
      QTreeWidgetItem* a = Item(after);
      int ai = a ? (p ? p->indexOfChild(a) : indexOfTopLevelItem(a)) : -1;
      if (ai >= 0) index = ai + 1;
    }
    if (p)
      p->insertChild(index, it);
    else
      insertTopLevelItem(index, it);
    items_.insert(it);
    return H(it);
  }
  void Clear() {
    // While the flag is set, SelChanged stays silent, so the parent hears nothing about items that
    // are being destroyed. The handles are forgotten right after, and from then on Item rejects
    // them.
    inClear_ = true;
    clear();
    items_.clear();
    inClear_ = false;
  }
  // Lays out the items and the scroll range now, so that item rectangles
  // are those of the next painting.
  void Layout() {
    executeDelayedItemsLayout();
    updateGeometries();
  }
  // True when all ancestors are expanded. It says nothing about scrolling: an item outside the
  // view still counts.
  bool Visible(QTreeWidgetItem* it) const {
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent())
      if (!p->isExpanded()) return false;
    return true;
  }
  // The label's rectangle in client (viewport) coordinates.
  QRect LabelRect(QTreeWidgetItem* it) const {
    QRect row = visualItemRect(it);
    if (!row.isValid()) return QRect();
    QFontMetrics fm(font());
    // The margin is added on both sides: text 40 pixels wide gives a label of 46.
    int wdt = fm.horizontalAdvance(it->text(0)) + 2 * kLabelMargin;
    return QRect(row.left(), row.top(), wdt, row.height());
  }

  // The colours as set by the caller. CLR_DEFAULT stands for the system colour, which TextColor
  // and BkColor look up at each use, so a changed system colour takes effect with the next
  // painting.
  COLORREF text = CLR_DEFAULT;
  COLORREF bk = CLR_DEFAULT;
  COLORREF TextColor() const { return text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text; }
  COLORREF BkColor() const { return bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : bk; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    {
      // The painter lives in its own block so that it has ended before the base class opens
      // another on the same viewport; Qt allows one active painter per device.
      QPainter p(viewport());
      p.fillRect(e->rect(), ToQColor(BkColor()));
    }
    NMTVCUSTOMDRAW cd{};
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.rc = RECT{0, 0, viewport()->width(), viewport()->height()};
    // The parent's answer has to be stored before the base class paints, since PaintItem reads it
    // for each row.
    prepaint_ = NotifyParent(w_, cd.nmcd.hdr);
    QTreeWidget::paintEvent(e);
  }
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override {
    // Fills the indentation area first, so that it matches the control's background behind the
    // branch marks.
    painter->fillRect(rect, ToQColor(BkColor()));
    QTreeWidget::drawBranches(painter, rect, index);
  }

 private:
  // Hands painting on to the tree, which holds the colours, the font and the parent's answer to
  // the first stage.
  class Delegate : public QStyledItemDelegate {
   public:
    explicit Delegate(TreeWidget* t) : QStyledItemDelegate(t), t_(t) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      t_->PaintItem(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      QSize s = QStyledItemDelegate::sizeHint(option, index);
      QFontMetrics fm(t_->font());
      // The width matches the label PaintItem draws. The height is at least the font's height plus
      // two pixels, even when the style suggests less.
      return QSize(fm.horizontalAdvance(index.data().toString()) + 2 * kLabelMargin, std::max(s.height(), fm.height() + 2));
    }

   private:
    TreeWidget* t_;
  };

  void PaintItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTreeWidgetItem* it = itemFromIndex(index);
    bool selected = it && it == currentItem() && it->isSelected();
    NMTVCUSTOMDRAW cd{};
    // The colours are filled in before the parent is asked. It may change them in the structure,
    // and the drawing below uses what it finds there afterwards.
    cd.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : TextColor();
    cd.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : BkColor();
    QRect label(option.rect.left(), option.rect.top(),
                QFontMetrics(font()).horizontalAdvance(index.data().toString()) + 2 * kLabelMargin,
                option.rect.height());
    painter->fillRect(option.rect, ToQColor(BkColor()));
    // Rows are announced one by one only if the parent asked for it in the first stage; otherwise
    // they are drawn with the preset colours.
    if (prepaint_ & CDRF_NOTIFYITEMDRAW) {
      cd.nmcd.hdr.code = NM_CUSTOMDRAW;
      cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      // The device context wraps the painter Qt passed in and lasts for this one notification. It
      // is freed before the test for CDRF_SKIPDEFAULT, so the early return does not leak it.
      cd.nmcd.hdc = PainterDC(painter, w_->font);
      cd.nmcd.rc = RECT{label.left(), label.top(), label.right() + 1, label.bottom() + 1};
      cd.nmcd.dwItemSpec = reinterpret_cast<std::uintptr_t>(it);
      cd.nmcd.uItemState = selected ? UINT{CDIS_SELECTED} : 0u;
      cd.nmcd.lItemlParam = it ? static_cast<LPARAM>(it->data(0, kDataRole).toLongLong()) : 0;
      // The level is the number of ancestors: 0 for a top-level item, 2 for a grandchild.
      int level = 0;
      for (QTreeWidgetItem* p = it ? it->parent() : nullptr; p; p = p->parent()) ++level;
      cd.iLevel = level;
      LRESULT r = NotifyParent(const_cast<Window*>(w_), cd.nmcd.hdr);
      FreeDC(cd.nmcd.hdc);
      // The parent has drawn the row itself; only the background fill from above remains beneath
      // its work.
      if (r & CDRF_SKIPDEFAULT) return;
    }
    // The same painter goes on to the next row, so the pen and font changes must be undone.
    painter->save();
    painter->fillRect(label, ToQColor(cd.clrTextBk));
    painter->setPen(ToQColor(cd.clrText));
    painter->setFont(font());
    painter->drawText(label.adjusted(kLabelMargin, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    if (selected && hasFocus()) {
      painter->setPen(QPen(ToQColor(cd.clrText), 1, Qt::DotLine));
      // A one-pixel outline covers one pixel more than the rectangle's width and height, so both
      // shrink by one to keep the focus frame inside the label.
      painter->drawRect(label.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

  // Runs for changes by the user and by the program alike; CurrentCause tells the parent which
  // kind it was.
  void SelChanged(QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
    if (inClear_) return;
    NMTREEVIEW nm{};
    nm.hdr.code = TVN_SELCHANGED;
    nm.action = CurrentCause();
    // The previous item is checked against the known items before its data is read; if it is gone,
    // the parent gets a null handle and zero data.
    nm.itemOld.hItem = prev && items_.count(prev) ? H(prev) : nullptr;
    nm.itemOld.lParam = nm.itemOld.hItem ? static_cast<LPARAM>(prev->data(0, kDataRole).toLongLong()) : 0;
    nm.itemNew.hItem = cur ? H(cur) : nullptr;
    nm.itemNew.lParam = cur ? static_cast<LPARAM>(cur->data(0, kDataRole).toLongLong()) : 0;
    NotifyParent(w_, nm.hdr);
  }
  // Called after the state has changed. Ancestors that SelectItem or EnsureVisible opens are
  // reported here too.
  void ItemExpand(QTreeWidgetItem* it, bool expanded) {
    NMTREEVIEW nm{};
    nm.hdr.code = TVN_ITEMEXPANDED;
    nm.action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew.hItem = H(it);
    nm.itemNew.lParam = static_cast<LPARAM>(it->data(0, kDataRole).toLongLong());
    NotifyParent(w_, nm.hdr);
  }

  Window* w_;
  // Every item Insert has added since the last Clear. Code that deletes a single item would have
  // to remove it here as well, or Item would accept a dangling handle.
  std::unordered_set<QTreeWidgetItem*> items_;
  bool inClear_ = false;
  // The parent's answer to the last CDDS_PREPAINT.
  mutable LRESULT prepaint_ = CDRF_DODEFAULT;
};

// Null for an unknown handle or another kind of window; the kind check is what makes the cast
// valid.
TreeWidget* Tree(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::TreeView ? static_cast<TreeWidget*>(w->widget.data()) : nullptr;
}

// ---- list box -------------------------------------------------------------------
class ListWidget : public QListWidget {
 public:
  explicit ListWidget(Window* w) : w_(w) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Only an owner-drawn list sends its rows to the parent; other lists keep Qt's own delegate.
    if (OwnerDraw()) setItemDelegate(new Delegate(this));
  }
  void Layout() { executeDelayedItemsLayout(); }
  bool OwnerDraw() const { return (w_->style & LBS_OWNERDRAWFIXED) != 0; }
  // Asks the owner for the item height (owner-drawn lists).
  void Measure() {
    if (!OwnerDraw()) return;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_LISTBOX;
    mis.CtlID = w_->id;
    // The font's height is filled in first and stands if the parent does not answer.
    mis.itemHeight = static_cast<UINT>(QFontMetrics(font()).height());
    if (Window* p = Find(w_->parent)) Send(p, WM_MEASUREITEM, w_->id, reinterpret_cast<LPARAM>(&mis));
    SetHeight(static_cast<int>(mis.itemHeight));
  }
  void SetHeight(int h) {
    // At least one pixel, so that a parent answering 0 cannot produce rows without height. The
    // layout is redone because the row positions depend on it.
    itemHeight_ = std::max(h, 1);
    doItemsLayout();
    viewport()->update();
  }
  int Height() const {
    // A height that has been set wins. An owner-drawn list without one uses the font's height; a
    // plain list takes the height of its first row, or the font's when it is empty.
    if (OwnerDraw() || itemHeight_ > 0) return itemHeight_ > 0 ? itemHeight_ : QFontMetrics(font()).height();
    return count() ? visualItemRect(item(0)).height() : QFontMetrics(font()).height();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QColor back = ToQColor(GetSysColor(COLOR_WINDOW));
    if (Window* p = Find(w_->parent)) {
      QPainter painter(viewport());
      HDC dc = PainterDC(&painter, w_->font);
      // The parent may choose the background: it gets the device context and returns a brush. A
      // null brush means the window colour.
      auto brush = reinterpret_cast<HBRUSH>(
          Send(p, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w_->handle)));
      RECT r{e->rect().left(), e->rect().top(), e->rect().right() + 1, e->rect().bottom() + 1};
      if (brush) {
        FillRect(dc, &r, brush);
      } else {
        painter.fillRect(e->rect(), back);
      }
      // The context is freed while its painter still exists, and the painter ends with the block,
      // before the base class starts its own.
      FreeDC(dc);
    }
    QListWidget::paintEvent(e);
  }

 private:
  // Draws nothing itself: each row becomes a WM_DRAWITEM to the parent, on top of the background
  // paintEvent has filled.
  class Delegate : public QStyledItemDelegate {
   public:
    explicit Delegate(ListWidget* l) : QStyledItemDelegate(l), l_(l) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_LISTBOX;
      dis.CtlID = l_->w_->id;
      dis.itemID = static_cast<UINT>(index.row());
      dis.itemAction = ODA_DRAWENTIRE;
      bool selected = (option.state & QStyle::State_Selected) != 0;
      dis.itemState = (selected ? UINT{ODS_SELECTED} : 0u) | ((option.state & QStyle::State_HasFocus) ? UINT{ODS_FOCUS} : 0u);
      dis.hwndItem = l_->w_->handle;
      // Valid only while the message is handled; it is freed as soon as the parent returns.
      dis.hDC = PainterDC(painter, l_->w_->font);
      dis.rcItem = RECT{option.rect.left(), option.rect.top(), option.rect.right() + 1, option.rect.bottom() + 1};
      dis.itemData = static_cast<std::uintptr_t>(index.data(kDataRole).toULongLong());
      if (Window* p = Find(l_->w_->parent)) Send(p, WM_DRAWITEM, l_->w_->id, reinterpret_cast<LPARAM>(&dis));
      FreeDC(dis.hDC);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
      // For an owner-drawn list Height answers without asking the view for a row's rectangle,
      // which would in turn need this hint.
      return QSize(10, l_->Height());
    }

   private:
    ListWidget* l_;
  };

  void keyPressEvent(QKeyEvent* e) override {
    // With no current entry End goes to the last one, as a list box does;
    // the item view would go to the first.
    if (!currentIndex().isValid() && count() > 0 && e->key() == Qt::Key_End) {
      setCurrentRow(count() - 1);
      return;
    }
    QListWidget::keyPressEvent(e);
  }

  Window* w_;
  // Zero means that no height has been set; SetHeight stores at least 1.
  int itemHeight_ = 0;
};

ListWidget* List(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ListBox ? static_cast<ListWidget*>(w->widget.data()) : nullptr;
}

}  // namespace

QWidget* CreateTreeWidget(Window* w) { return new TreeWidget(w); }

QWidget* CreateListWidget(Window* w) { return new ListWidget(w); }

// Returns true when the message was handled here, with result 0, and false to leave it to the
// caller.
bool ControlDefault(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_CREATE:
      // Measuring waits for WM_CREATE because it sends a message to the parent and goes through
      // w->widget, which is not yet set while the widget's constructor runs.
      if (w->kind == WindowKind::ListBox) static_cast<ListWidget*>(w->widget.data())->Measure();
      return true;
    case WM_SETFONT:
      // The font is kept twice: the handle for the device contexts made while painting, the Qt
      // font for measuring and for text the widget draws.
      w->font = reinterpret_cast<HFONT>(wParam);
      w->widget->setFont(FontOf(w->font));
      // An owner-drawn list measures its items again with the font it now
      // uses: the height it measured before belongs to the old font.
      if (w->kind == WindowKind::ListBox) static_cast<ListWidget*>(w->widget.data())->Measure();
      if (lParam) w->widget->update();
      return true;
    default:
      return false;
  }
}

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

// ---- CTreeViewCtrl ---------------------------------------------------------------
HTREEITEM CTreeViewCtrl::InsertItem(std::u16string_view text, HTREEITEM parent, HTREEITEM after) {
  TreeWidget* t = Tree(m_hWnd);
  return t ? t->Insert(text, parent, after) : nullptr;
}

BOOL CTreeViewCtrl::DeleteAllItems() {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return FALSE;
  // All handles given out before become invalid, and no selection change is reported.
  t->Clear();
  return TRUE;
}

BOOL CTreeViewCtrl::SetItemData(HTREEITEM item, LPARAM data) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
  return TRUE;
}

LPARAM CTreeViewCtrl::GetItemData(HTREEITEM item) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  return it ? static_cast<LPARAM>(it->data(0, kDataRole).toLongLong()) : 0;
}

std::u16string CTreeViewCtrl::GetItemText(HTREEITEM item) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return {};
  QString s = it->text(0);
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

HTREEITEM CTreeViewCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return nullptr;
  QTreeWidgetItem* it = item ? t->Item(item) : nullptr;
  // Root and caret do not depend on the item, so they work even with a handle that is no longer
  // known.
  if (item && !it && code != TVGN_ROOT && code != TVGN_CARET) return nullptr;
  QTreeWidgetItem* r = nullptr;
  switch (code) {
    case TVGN_ROOT:
      r = t->topLevelItemCount() ? t->topLevelItem(0) : nullptr;
      break;
    case TVGN_CARET:
      // The current item counts as the caret only while it is also selected.
      r = t->currentItem() && t->currentItem()->isSelected() ? t->currentItem() : nullptr;
      break;
    case TVGN_CHILD:
      // Without an item the children are those of the root, so the first top-level item is
      // returned.
      r = it ? (it->childCount() ? it->child(0) : nullptr) : (t->topLevelItemCount() ? t->topLevelItem(0) : nullptr);
      break;
    case TVGN_PARENT:
      r = it ? it->parent() : nullptr;
      break;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      if (!it) break;
      QTreeWidgetItem* p = it->parent();
      int i = p ? p->indexOfChild(it) : t->indexOfTopLevelItem(it);
      int j = code == TVGN_NEXT ? i + 1 : i - 1;
      int n = p ? p->childCount() : t->topLevelItemCount();
      // Of three siblings, the last has i = 2, and TVGN_NEXT gives j = 3, which is out of range,
      // so the result is null; so is the one before the first, at j = -1.
      if (j >= 0 && j < n) r = p ? p->child(j) : t->topLevelItem(j);
      break;
    }
    default:
      break;
  }
  return r ? t->H(r) : nullptr;
}

BOOL CTreeViewCtrl::SelectItem(HTREEITEM item) {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return FALSE;
  if (!item) {
    // Current item and selection are separate in Qt, so both are cleared.
    t->setCurrentItem(nullptr);
    t->clearSelection();
    return TRUE;
  }
  QTreeWidgetItem* it = t->Item(item);
  if (!it) return FALSE;
  // Collapsed ancestors are opened first, so the parent hears about the expansions before the
  // selection change.
  for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) p->setExpanded(true);
  t->setCurrentItem(it);
  // Selects the item even if it already was the current one but not selected, where setting the
  // current item changes nothing.
  it->setSelected(true);
  return TRUE;
}

BOOL CTreeViewCtrl::Expand(HTREEITEM item, UINT code) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  // Toggle turns the present state round; a code other than TVE_EXPAND and TVE_TOGGLE collapses
  // the item.
  bool e = code == TVE_EXPAND || (code == TVE_TOGGLE && !it->isExpanded());
  it->setExpanded(e);
  return TRUE;
}

BOOL CTreeViewCtrl::IsExpanded(HTREEITEM item) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  return it && it->isExpanded();
}

BOOL CTreeViewCtrl::EnsureVisible(HTREEITEM item) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  // An item under a collapsed ancestor has no row to scroll to, so the ancestors are opened first.
  for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) p->setExpanded(true);
  t->scrollToItem(it, QAbstractItemView::EnsureVisible);
  return TRUE;
}

BOOL CTreeViewCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it || !rect || !t->Visible(it)) return FALSE;
  // Qt puts layout off until it is needed; without this step, a rectangle asked for right after an
  // insertion could be out of date.
  t->Layout();
  QRect r = textOnly ? t->LabelRect(it) : t->visualItemRect(it);
  if (!r.isValid()) return FALSE;
  // The item's own rectangle starts after the indentation, so the full row is widened to span the
  // client area from its left edge.
  if (!textOnly) r = QRect(0, r.top(), t->viewport()->width(), r.height());
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

HTREEITEM CTreeViewCtrl::HitTest(POINT pt) const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return nullptr;
  QTreeWidgetItem* it = t->itemAt(QPoint(pt.x, pt.y));
  return it ? t->H(it) : nullptr;
}

UINT CTreeViewCtrl::GetCount() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return 0;
  UINT n = 0;
  // Counts every item, including those under collapsed parents, by walking the whole tree.
  for (QTreeWidgetItemIterator it(t); *it; ++it) ++n;
  return n;
}

// The number of whole rows that fit, not the number of items shown: a viewport of 105 pixels with
// rows of 20 gives 5. The height comes from the first item, so an empty tree gives 0.
UINT CTreeViewCtrl::GetVisibleCount() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return 0;
  QTreeWidgetItem* first = t->topLevelItemCount() ? t->topLevelItem(0) : nullptr;
  int h = first ? t->visualItemRect(first).height() : 0;
  return h > 0 ? static_cast<UINT>(t->viewport()->height() / h) : 0;
}

HTREEITEM CTreeViewCtrl::GetFirstVisibleItem() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return nullptr;
  // A point just inside the top left corner lies in the row at the top of the view.
  QTreeWidgetItem* it = t->itemAt(QPoint(1, 1));
  return it ? t->H(it) : nullptr;
}

COLORREF CTreeViewCtrl::SetTextColor(COLORREF color) {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return CLR_NONE;
  // The stored value is returned unresolved, so it may be CLR_DEFAULT; passing it back later
  // restores the system colour. GetTextColor returns the actual colour instead.
  COLORREF old = t->text;
  t->text = color;
  t->viewport()->update();
  return old;
}

COLORREF CTreeViewCtrl::SetBkColor(COLORREF color) {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return CLR_NONE;
  COLORREF old = t->bk;
  t->bk = color;
  t->viewport()->update();
  return old;
}

COLORREF CTreeViewCtrl::GetTextColor() const {
  TreeWidget* t = Tree(m_hWnd);
  return t ? t->TextColor() : CLR_NONE;
}

COLORREF CTreeViewCtrl::GetBkColor() const {
  TreeWidget* t = Tree(m_hWnd);
  return t ? t->BkColor() : CLR_NONE;
}

// ---- CListBox ---------------------------------------------------------------------
int CListBox::AddString(std::u16string_view text) { return InsertString(-1, text); }

int CListBox::InsertString(int index, std::u16string_view text) {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  // A negative index, as AddString passes, or one past the end appends: with 3 entries, index 7
  // becomes 3. The return value is the place actually used.
  if (index < 0 || index > l->count()) index = l->count();
  auto* it = new QListWidgetItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  it->setData(kDataRole, QVariant::fromValue<qulonglong>(0));
  l->insertItem(index, it);
  return index;
}

int CListBox::DeleteString(int index) {
  ListWidget* l = List(m_hWnd);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  // Taking an item out hands its ownership to the caller, so it has to be deleted here. The return
  // value is the number of entries left.
  delete l->takeItem(index);
  return l->count();
}

void CListBox::ResetContent() {
  if (ListWidget* l = List(m_hWnd)) l->clear();
}

int CListBox::GetCount() const {
  ListWidget* l = List(m_hWnd);
  return l ? l->count() : LB_ERR;
}

// Returns the length in UTF-16 units; on failure the caller's string stays as it was.
int CListBox::GetText(int index, std::u16string& text) const {
  ListWidget* l = List(m_hWnd);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  QString s = l->item(index)->text();
  text.assign(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
  return static_cast<int>(text.size());
}

int CListBox::SetItemData(int index, std::uintptr_t data) {
  ListWidget* l = List(m_hWnd);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  l->item(index)->setData(kDataRole, QVariant::fromValue<qulonglong>(data));
  return 0;
}

std::uintptr_t CListBox::GetItemData(int index) const {
  ListWidget* l = List(m_hWnd);
  // LB_ERR converted to the unsigned type has all bits set, so a caller should not store that
  // value as data if it needs to tell the two apart.
  if (!l || index < 0 || index >= l->count()) return static_cast<std::uintptr_t>(LB_ERR);
  return static_cast<std::uintptr_t>(l->item(index)->data(kDataRole).toULongLong());
}

int CListBox::GetCurSel() const {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  QListWidgetItem* it = l->currentItem();
  // A current entry that is not selected counts as no selection.
  return it && it->isSelected() ? l->row(it) : LB_ERR;
}

int CListBox::SetCurSel(int index) {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  // An index outside the list, -1 included, clears the selection and returns LB_ERR, even when
  // clearing was what the caller wanted.
  if (index < 0 || index >= l->count()) {
    l->setCurrentRow(-1);
    l->clearSelection();
    return LB_ERR;
  }
  l->setCurrentRow(index);
  l->item(index)->setSelected(true);
  l->scrollToItem(l->item(index));
  return index;
}

// The index is ignored, since all rows share one height.
int CListBox::GetItemHeight(int) const {
  ListWidget* l = List(m_hWnd);
  return l ? l->Height() : LB_ERR;
}

int CListBox::SetItemHeight(int, int height) {
  ListWidget* l = List(m_hWnd);
  // Heights from 1 to 255 are accepted.
  if (!l || height <= 0 || height > 255) return LB_ERR;
  l->SetHeight(height);
  return 0;
}

int CListBox::GetItemRect(int index, RECT* rect) const {
  ListWidget* l = List(m_hWnd);
  if (!l || !rect || index < 0 || index >= l->count()) return LB_ERR;
  // Brings delayed layout up to date, so that the rectangle takes recent insertions into account.
  l->Layout();
  QRect r = l->visualItemRect(l->item(index));
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return 0;
}

int CListBox::GetTopIndex() const {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  QListWidgetItem* it = l->itemAt(QPoint(1, 1));
  // Falls back to 0 when no row lies at the corner, as in an empty list.
  return it ? l->row(it) : 0;
}

UINT CListBox::ItemFromPoint(POINT pt, BOOL& outside) const {
  outside = TRUE;
  ListWidget* l = List(m_hWnd);
  // An empty list has to leave here: the clamp at the end would otherwise get an upper bound of
  // -1, below its lower one.
  if (!l || l->count() == 0) return 0;
  l->Layout();
  QListWidgetItem* it = l->itemAt(QPoint(pt.x, pt.y));
  if (it && pt.x >= 0 && pt.x < l->viewport()->width()) {
    outside = FALSE;
    return static_cast<UINT>(l->row(it));
  }
  int h = l->Height();
  // Off the rows, the nearest one is worked out from the height: with 10 rows of 20 pixels, top
  // index 0 and y = 250, the row is 12, clamped to 9. A negative y counts as the top row. outside
  // stays TRUE.
  int row = h > 0 ? GetTopIndex() + std::max<LONG>(pt.y, 0) / h : 0;
  return static_cast<UINT>(std::clamp(row, 0, l->count() - 1));
}
