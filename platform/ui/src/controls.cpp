// The standard controls over Qt's item views: the tree view over
// QTreeWidget, the list box over QListWidget. Each tells its parent what
// happens with WM_NOTIFY and asks it to draw through the device context.
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "internal.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/imagelist.h"

namespace lr::ui::detail {
namespace {

// The roles under which items keep what the program attached: kDataRole its own value, kStateRole
// a tree item's state image bits, kCallbackRole whether the parent supplies the text, kHandleRole
// the tree handle, kHeightRole the measured height of a list box item. They lie above
// Qt::UserRole, clear of Qt's own roles.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kCallbackRole = Qt::UserRole + 3;
constexpr int kHandleRole = Qt::UserRole + 4;
constexpr int kHeightRole = Qt::UserRole + 5;

// Tree item handles are counted, never reused: a deleted item's handle
// stays dead.
std::uintptr_t g_nextTreeItem = 1;
// The room at both sides of a label's text: a text 40 pixels wide gets a label of 46.
constexpr int kLabelMargin = 3;

// The text and back colours of an item view (CLR_DEFAULT: the system's).
struct ViewColors {
  COLORREF text = CLR_DEFAULT;
  COLORREF bk = CLR_DEFAULT;
  // The system colour is looked up at each call, not when the colour is set, so a view left at
  // CLR_DEFAULT follows the system.
  COLORREF TextColor() const { return text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text; }
  COLORREF BkColor() const { return bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : bk; }
};

// Paints the dirty part of a view in its back colour, then asks the parent
// for the CDDS_PREPAINT stage; the answer.
LRESULT PrePaint(Window* w, QWidget* viewport, const QRect& dirty, const ViewColors& colors, NMCUSTOMDRAW& nmcd) {
  {
    // The painter lives only in this block. It has to end before the parent is asked and before
    // the view opens its own painter on the same viewport, since Qt allows one active painter per
    // widget.
    QPainter p(viewport);
    p.fillRect(dirty, ToQColor(colors.BkColor()));
  }
  nmcd.hdr.code = NM_CUSTOMDRAW;
  nmcd.dwDrawStage = CDDS_PREPAINT;
  // The rectangle names the whole viewport, not the dirty part.
  nmcd.rc = RECT{0, 0, viewport->width(), viewport->height()};
  return NotifyParent(w, nmcd.hdr);
}

// Sets one colour of a view and repaints it; the colour before.
COLORREF SwapColor(QAbstractItemView* view, COLORREF& slot, COLORREF color) {
  COLORREF old = slot;
  // The slot is the view's own text or bk member, passed by reference; the old value goes back
  // unresolved, so it can be CLR_DEFAULT.
  slot = color;
  view->viewport()->update();
  return old;
}

// ---- tree view ------------------------------------------------------------------
class TreeWidget;
TreeWidget* Tree(HWND h);

// Handles are ids, not pointers: items_ leads from an id to its item, and live_ holds the items
// that still exist. A stale handle or pointer is thus recognised by a lookup, without touching
// freed memory. Insert, Delete and Clear have to keep both in step with the tree.
class TreeWidget : public QTreeWidget, public ViewColors {
 public:
  explicit TreeWidget(Window* w) : w_(w) {
    setHeaderHidden(true);
    setColumnCount(1);
    FrameFromStyle();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt then takes one row's height for the whole tree, which spares it a size hint per item.
    // Rows therefore cannot differ in height.
    setUniformRowHeights(true);
    setRootIsDecorated((w->style & TVS_LINESATROOT) != 0);
    setExpandsOnDoubleClick(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new Delegate(this));
    // PaintTo fills the background itself with the colour the program chose.
    viewport()->setAutoFillBackground(false);
    connect(this, &QTreeWidget::currentItemChanged, this, &TreeWidget::SelChanged);
    // Qt reports the change after it has happened; ItemExpand turns it into the two notifications
    // that the parent expects.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) { ItemExpand(it, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) { ItemExpand(it, false); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { Scrolled(WM_HSCROLL, v); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { Scrolled(WM_VSCROLL, v); });
  }

  HTREEITEM H(QTreeWidgetItem* it) const {
    return it ? reinterpret_cast<HTREEITEM>(static_cast<std::uintptr_t>(it->data(0, kHandleRole).toULongLong()))
              : nullptr;
  }
  // A null, deleted or unknown handle gives null, and so does TVI_ROOT, which Insert and
  // DeleteItem test for on their own.
  QTreeWidgetItem* Item(HTREEITEM h) const {
    auto found = items_.find(reinterpret_cast<std::uintptr_t>(h));
    return found == items_.end() ? nullptr : found->second;
  }
  // The pointer is only compared, not followed, so it may point to an item already destroyed.
  bool Live(QTreeWidgetItem* it) const { return it && live_.count(it); }
  // The sunken edge of WS_EX_CLIENTEDGE.
  void FrameFromStyle() {
    if (w_->exStyle & WS_EX_CLIENTEDGE) {
      setFrameShape(QFrame::StyledPanel);
      setFrameShadow(QFrame::Sunken);
    } else {
      setFrameShape(QFrame::NoFrame);
    }
  }
  HTREEITEM Insert(std::u16string_view text, HTREEITEM parent, HTREEITEM after) {
    QTreeWidgetItem* p = (parent == nullptr || parent == TVI_ROOT) ? nullptr : Item(parent);
    // A parent that no longer exists fails the call; the item does not end up at the top level
    // instead.
    if (parent && parent != TVI_ROOT && !p) return nullptr;
    auto* it = new QTreeWidgetItem;
    it->setText(0, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    // The id is counted up for the whole program, so two trees do not give out the same handle.
    std::uintptr_t id = g_nextTreeItem++;
    it->setData(0, kHandleRole, QVariant::fromValue<qulonglong>(id));
    int count = p ? p->childCount() : topLevelItemCount();
    // The end is the default. With children A, B and C and after set to A, the index becomes 0 + 1
    // and the new item stands before B; an after that is unknown or lies under another parent
    // leaves the item at the end.
    int index = count;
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
    items_.emplace(id, it);
    live_.insert(it);
    return H(it);
  }
  void Clear() {
    // Emptying the tree moves the current item, and SelChanged would tell the parent of items that
    // are just being destroyed. The flag keeps it quiet until both maps are empty as well.
    inClear_ = true;
    clear();
    items_.clear();
    live_.clear();
    inClear_ = false;
  }
  // Deletes the item and its descendants; their handles die with them.
  void Delete(QTreeWidgetItem* it) {
    // The whole branch is walked with a stack of its own, so a deep tree does not use up the call
    // stack.
    std::vector<QTreeWidgetItem*> stack{it};
    while (!stack.empty()) {
      QTreeWidgetItem* x = stack.back();
      stack.pop_back();
      // The entries go before the items do. Deleting the current item makes Qt report a change
      // with the dying item as the previous one, and SelChanged recognises by live_ that it must
      // not name it.
      items_.erase(static_cast<std::uintptr_t>(x->data(0, kHandleRole).toULongLong()));
      live_.erase(x);
      for (int i = 0; i < x->childCount(); ++i) stack.push_back(x->child(i));
    }
    // Deleting the top of the branch takes it out of the tree and destroys its children with it.
    delete it;
  }
  // Lays out the items and the scroll range now, so that item rectangles
  // are those of the next painting.
  // The width of a text in the tree's font; many items share their texts,
  // so the widths are kept until the font changes.
  int TextWidth(const QString& text) const {
    // Widths belong to one font: a change of font empties the table before any width is used.
    if (widthsFont_ != font()) {
      widths_.clear();
      widthsFont_ = font();
    }
    auto found = widths_.find(text);
    if (found != widths_.end()) return found.value();
    // The table is bounded by dropping it whole once it holds more than 4096 texts; the widths are
    // then measured again as they are needed.
    if (widths_.size() > 4096) widths_.clear();
    int w = QFontMetrics(font()).horizontalAdvance(text);
    widths_.insert(text, w);
    return w;
  }
  void Layout() {
    // While the tree draws, the parent may ask for rectangles or hit tests, which come here.
    // paintEvent has already laid out the items, and a new layout in the middle of drawing would
    // disturb it.
    if (painting_) return;
    executeDelayedItemsLayout();
    // This sets the scroll bars' ranges from the new layout; the scroll functions read them right
    // afterwards.
    updateGeometries();
  }
  // Asks whether the item has a row at all, which needs each of its ancestors expanded. A row
  // scrolled out of view still counts as visible here.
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
    int wdt = TextWidth(TextOf(it)) + 2 * kLabelMargin;
    // With a row starting at 20, a state image 16 wide and a text of 40, the label starts at 36
    // and is 40 + 6 = 46 wide. PaintItem uses the same sums, so hits and drawing agree.
    return QRect(row.left() + StateWidth(it), row.top(), wdt, row.height());
  }
  // The item's text: its own, or the parent's answer for a callback item.
  QString TextOf(QTreeWidgetItem* it) const {
    // An item with a text of its own costs no message; a null item has an empty text.
    if (!it || !it->data(0, kCallbackRole).toBool()) return it ? it->text(0) : QString();
    char16_t buffer[260] = {};
    NMTVDISPINFO di{};
    di.hdr.code = TVN_GETDISPINFO;
    di.item.hItem = H(it);
    di.item.mask = TVIF_TEXT;
    di.item.lParam = static_cast<LPARAM>(it->data(0, kDataRole).toLongLong());
    // The parent writes its text into this buffer. It starts out as zeros, so no answer reads as
    // an empty text, and the last place is zeroed again afterwards so that the text ends.
    di.item.pszText = buffer;
    di.item.cchTextMax = 260;
    NotifyParent(w_, di.hdr);
    buffer[259] = 0;
    return QString::fromUtf16(buffer);
  }
  // The state image's room left of the label (none without an image).
  int StateWidth(QTreeWidgetItem* it) const {
    int cx = 0, cy = 0;
    // Image number 0 means that the item has no state image, so it takes no room even when the
    // tree has an image list.
    if (!it || StateImage(it) == 0 || !ImageList_GetIconSize(stateImages, &cx, &cy)) return 0;
    return cx;
  }
  // The number sits in bits 12 to 15 of the state: 0x2000 means image 2. It counts from 1, so the
  // list's index is one less.
  UINT StateImage(QTreeWidgetItem* it) const { return (it->data(0, kStateRole).toUInt() & TVIS_STATEIMAGEMASK) >> 12; }
  QRect StateRect(QTreeWidgetItem* it) const {
    int w = StateWidth(it);
    QRect row = visualItemRect(it);
    return w ? QRect(row.left(), row.top(), w, row.height()) : QRect();
  }

  HIMAGELIST stateImages = nullptr;
  int itemHeight = 0;  // 0: the font's

  // WM_PAINT's standard handling: the tree drawn into the context given as
  // wParam (its logical units are client coordinates), or, without one,
  // onto the window itself. Within a paint only the part being painted is
  // drawn.
  void PaintMessage(HDC dc) {
    // Inside a paint this is the dirty region that paintEvent stored; for a call from outside it
    // is the whole viewport.
    QRegion region = inPaint_ ? paintRegion_ : QRegion(viewport()->rect());
    if (dc) {
      // A context without a painter behind it gets nothing drawn.
      if (QPainter* painter = DCPainter(dc)) PaintTo(painter, region);
    } else if (inPaint_) {
      QPainter painter(viewport());
      PaintTo(&painter, region);
    } else {
      // Qt allows painting on a widget only within its paint event, so a call from outside just
      // asks for one; the drawing then comes through paintEvent.
      viewport()->update();
    }
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The items are laid out for this painting: what the parent asks while
    // it draws them needs no layout again.
    executeDelayedItemsLayout();
    // The window's message maps see WM_PAINT first; what they leave is
    // painted here.
    if (!inPaint_ && (w_->target || !w_->subclasses.empty())) {
      inPaint_ = true;
      paintRegion_ = e->region();
      LRESULT r = 0;
      // A message handler may destroy the tree. After that no member can be touched, not even to
      // reset inPaint_.
      QPointer<TreeWidget> self(this);
      bool handled = RunTargets(w_, WM_PAINT, 0, 0, r);
      if (!self) return;
      // The flag goes down before the default drawing, which uses the event's region directly.
      inPaint_ = false;
      if (handled) return;
    }
    QPainter painter(viewport());
    PaintTo(&painter, e->region());
  }
  // The background, the parent's custom drawing stages and the items.
  void PaintTo(QPainter* painter, const QRegion& region) {
    painter->fillRect(region.boundingRect(), ToQColor(BkColor()));
    NMTVCUSTOMDRAW cd{};
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    // The context wraps the painter that goes on to draw the items, so it is released as soon as
    // the parent has answered.
    cd.nmcd.hdc = PainterDC(painter, w_->font);
    cd.nmcd.rc = RECT{0, 0, viewport()->width(), viewport()->height()};
    // Set before the parent is asked for the first stage, since its handler may already query item
    // rectangles.
    painting_ = true;
    // The answer is kept for PaintItem, which asks the parent per item only if CDRF_NOTIFYITEMDRAW
    // is in it.
    prepaint_ = NotifyParent(w_, cd.nmcd.hdr);
    FreeDC(cd.nmcd.hdc);
    drawTree(painter, region);
    painting_ = false;
    // This stage comes after the items, so what the parent draws here lies on top of them.
    if (prepaint_ & CDRF_NOTIFYPOSTPAINT) {
      NMTVCUSTOMDRAW post{};
      post.nmcd.hdr.code = NM_CUSTOMDRAW;
      post.nmcd.dwDrawStage = CDDS_POSTPAINT;
      post.nmcd.hdc = PainterDC(painter, w_->font);
      post.nmcd.rc = RECT{0, 0, viewport()->width(), viewport()->height()};
      NotifyParent(w_, post.nmcd.hdr);
      FreeDC(post.nmcd.hdc);
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The view deals with the release first, so the parent hears NM_CLICK when the view's own
    // reaction is done.
    QTreeWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) {
      NMHDR hdr{};
      hdr.code = NM_CLICK;
      NotifyParent(w_, hdr);
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    NMTVKEYDOWN kd{};
    kd.hdr.code = TVN_KEYDOWN;
    kd.wVKey = static_cast<WORD>(VirtualKeyOf(e));
    // The parent hears the key before the view acts on it and may destroy the tree in response;
    // the key is then dropped. Its answer is not used, so it cannot hold the key back.
    QPointer<TreeWidget> self(this);
    NotifyParent(w_, kd.hdr);
    if (self) QTreeWidget::keyPressEvent(e);
  }
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override {
    // The branch area is filled even when no button follows, because the viewport does not clear
    // itself.
    painter->fillRect(rect, ToQColor(BkColor()));
    // Without TVS_HASBUTTONS an item shows no expand button.
    if (w_->style & TVS_HASBUTTONS) QTreeWidget::drawBranches(painter, rect, index);
  }

 private:
  class Delegate : public QStyledItemDelegate {
   public:
    explicit Delegate(TreeWidget* t) : QStyledItemDelegate(t), t_(t) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      t_->PaintItem(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      QFontMetrics fm(t_->font());
      int cx = 0, cy = 0;
      ImageList_GetIconSize(t_->stateImages, &cx, &cy);
      // The style's own hint only when the rows take their height from it.
      int height = t_->itemHeight > 0
                       ? t_->itemHeight
                       : std::max({QStyledItemDelegate::sizeHint(option, index).height(), fm.height() + 2, cy});
      // The width of a state image is reserved for every item, also for those without one.
      return QSize(t_->TextWidth(t_->TextOf(t_->itemFromIndex(index))) + 2 * kLabelMargin + cx, height);
    }

   private:
    TreeWidget* t_;
  };

  void PaintItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTreeWidgetItem* it = itemFromIndex(index);
    // The highlight needs both: an item that is current but not selected is drawn plain.
    // TVGN_CARET applies the same test.
    bool selected = it && it == currentItem() && it->isSelected();
    bool itemPost = false;
    NMTVCUSTOMDRAW cd{};
    // The colours are put into the structure rather than into locals because the parent may
    // replace them in its answer; the label is drawn with what stands there afterwards.
    cd.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : TextColor();
    cd.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : BkColor();
    int stateWidth = StateWidth(it);
    QRect label(option.rect.left() + stateWidth, option.rect.top(),
                TextWidth(TextOf(it)) + 2 * kLabelMargin,
                option.rect.height());
    // The whole row gets the back colour first, since the highlight covers only the label.
    painter->fillRect(option.rect, ToQColor(BkColor()));
    if (stateWidth) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(stateImages, &cx, &cy);
      HDC dc = PainterDC(painter, w_->font);
      // The image is centred in the row: 16 pixels high in a row of 20 starts 2 below its top.
      ImageList_Draw(stateImages, static_cast<int>(StateImage(it)) - 1, dc, option.rect.left(),
                     option.rect.top() + (option.rect.height() - cy) / 2, ILD_TRANSPARENT);
      FreeDC(dc);
    }
    if (prepaint_ & CDRF_NOTIFYITEMDRAW) {
      cd.nmcd.hdr.code = NM_CUSTOMDRAW;
      cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      cd.nmcd.hdc = PainterDC(painter, w_->font);
      // The parent gets the row over the full width of the viewport, not just the part right of
      // the indentation that Qt hands over.
      cd.nmcd.rc = RECT{0, option.rect.top(), viewport()->width(), option.rect.bottom() + 1};
      cd.nmcd.dwItemSpec = reinterpret_cast<std::uintptr_t>(H(it));
      cd.nmcd.uItemState = selected ? UINT{CDIS_SELECTED} | (hasFocus() ? UINT{CDIS_FOCUS} : 0u) : 0u;
      cd.nmcd.lItemlParam = it ? static_cast<LPARAM>(it->data(0, kDataRole).toLongLong()) : 0;
      int level = 0;
      // The level counts the ancestors, so a top-level item has level 0.
      for (QTreeWidgetItem* p = it ? it->parent() : nullptr; p; p = p->parent()) ++level;
      cd.iLevel = level;
      LRESULT r = NotifyParent(const_cast<Window*>(w_), cd.nmcd.hdr);
      FreeDC(cd.nmcd.hdc);
      // The parent has drawn the label itself. The state image is already there, and neither
      // label, focus frame nor the stage after the item follows.
      if (r & CDRF_SKIPDEFAULT) return;
      itemPost = (r & CDRF_NOTIFYPOSTPAINT) != 0;
    }
    painter->save();
    painter->fillRect(label, ToQColor(cd.clrTextBk));
    painter->setPen(ToQColor(cd.clrText));
    painter->setFont(font());
    painter->drawText(label.adjusted(kLabelMargin, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, TextOf(it));
    if (selected && hasFocus()) {
      painter->setPen(QPen(ToQColor(cd.clrText), 1, Qt::DotLine));
      // drawRect draws its right and bottom lines one pixel beyond the size it is given; the
      // rectangle is made smaller so that the frame stays inside the label.
      painter->drawRect(label.adjusted(0, 0, -1, -1));
    }
    painter->restore();
    // The structure of the first stage is used again with its item, rectangle and state; stage and
    // context are new, as the earlier context is released.
    if (itemPost) {
      cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      cd.nmcd.hdc = PainterDC(painter, w_->font);
      NotifyParent(const_cast<Window*>(w_), cd.nmcd.hdr);
      FreeDC(cd.nmcd.hdc);
    }
  }

  // A tree that the keyboard gives the focus to (Tab, Shift+Tab) without a
  // selected item selects its first one, so that the focus shows.
  void focusInEvent(QFocusEvent* e) override {
    QTreeWidgetItem* caret = currentItem() && currentItem()->isSelected() ? currentItem() : nullptr;
    const bool byKeyboard = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    if (byKeyboard && !caret && topLevelItemCount() > 0) {
      // A current item that merely lost its selection is preferred, so the keyboard user returns
      // to the old place and not to the top.
      QTreeWidgetItem* it = currentItem() ? currentItem() : topLevelItem(0);
      setCurrentItem(it);
      it->setSelected(true);
    }
    QTreeWidget::focusInEvent(e);
  }

  void SelChanged(QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
    if (inClear_) return;
    NMTREEVIEW nm{};
    nm.hdr.code = TVN_SELCHANGED;
    nm.action = CurrentCause();
    // The previous item may be in the middle of its deletion. Only if it is still registered are
    // its handle and data read; otherwise the parent is told of no old item.
    nm.itemOld.hItem = Live(prev) ? H(prev) : nullptr;
    nm.itemOld.lParam = nm.itemOld.hItem ? static_cast<LPARAM>(prev->data(0, kDataRole).toLongLong()) : 0;
    nm.itemNew.hItem = cur ? H(cur) : nullptr;
    nm.itemNew.lParam = cur ? static_cast<LPARAM>(cur->data(0, kDataRole).toLongLong()) : 0;
    NotifyParent(w_, nm.hdr);
  }
  // The parent may insert the children when it hears TVN_ITEMEXPANDING.
  void ItemExpand(QTreeWidgetItem* it, bool expanded) {
    QPointer<TreeWidget> self(this);
    // Qt emits its signal once the item has opened or closed, so both notifications go out one
    // after the other and the answer to the first is not used.
    for (UINT code : {UINT{TVN_ITEMEXPANDING}, UINT{TVN_ITEMEXPANDED}}) {
      // Checked again before the second notification: the parent may have deleted the item, or the
      // whole tree, while it handled the first.
      if (!self || !Live(it)) return;
      NMTREEVIEW nm{};
      nm.hdr.code = code;
      nm.action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
      nm.itemNew.hItem = H(it);
      nm.itemNew.lParam = static_cast<LPARAM>(it->data(0, kDataRole).toLongLong());
      nm.itemNew.state = expanded ? UINT{TVIS_EXPANDED} : 0u;
      NotifyParent(w_, nm.hdr);
    }
  }
  // The window hears of a move of its scroll bars.
  void Scrolled(UINT msg, int pos) {
    // A handler that moves a scroll bar in response would come back here; the nested move is not
    // reported.
    if (inScroll_) return;
    inScroll_ = true;
    Send(w_, msg, MAKEWPARAM(SB_THUMBPOSITION, pos), 0);
    inScroll_ = false;
  }

  Window* w_;
  std::unordered_map<std::uintptr_t, QTreeWidgetItem*> items_;
  std::unordered_set<QTreeWidgetItem*> live_;
  bool inScroll_ = false;
  bool inClear_ = false;
  bool painting_ = false;
  bool inPaint_ = false;  // WM_PAINT is with the message maps
  // Meaningful only while inPaint_ is set.
  QRegion paintRegion_;
  // The cache is mutable because TextWidth is called from const methods such as LabelRect and
  // PaintItem.
  mutable QHash<QString, int> widths_;
  mutable QFont widthsFont_;
  // The parent's last answer to CDDS_PREPAINT, renewed at the start of each PaintTo.
  mutable LRESULT prepaint_ = CDRF_DODEFAULT;
};

// The kind tells which class the widget has, so it must be checked before the cast. Callers treat
// null as a dead handle or a window of another kind.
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
    // Uniform sizes let Qt measure one item for all, which would be wrong for a list whose items
    // have heights of their own.
    setUniformItemSizes(!Variable());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar only for a list made with one: without it the list
    // scrolls by the keys and the wheel, and its items keep its whole width.
    setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The pointer's moves reach the list with no button held (hover).
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Without owner drawing Qt's own delegate stays in place and draws the texts.
    if (OwnerDraw()) setItemDelegate(new Delegate(this));
  }
  void Layout() { executeDelayedItemsLayout(); }
  bool OwnerDraw() const { return (w_->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
  bool Variable() const { return (w_->style & LBS_OWNERDRAWVARIABLE) != 0; }
  // Asks the owner for the height of the new item at index (lists whose
  // items each have their own height).
  void MeasureItem(int index) {
    QListWidgetItem* it = item(index);
    if (!Variable() || !it) return;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_LISTBOX;
    mis.CtlID = w_->id;
    mis.itemID = static_cast<UINT>(index);
    // The font's height is the suggestion that stands if the owner does not answer.
    mis.itemHeight = static_cast<UINT>(QFontMetrics(font()).height());
    mis.itemData = static_cast<std::uintptr_t>(it->data(kDataRole).toULongLong());
    if (Window* p = LiveParent(w_)) Send(p, WM_MEASUREITEM, w_->id, reinterpret_cast<LPARAM>(&mis));
    // The item is looked up again because the owner may have changed the list while it was asked.
    // A height below 1 is raised to 1, so the row does not vanish.
    if ((it = item(index)) != nullptr) it->setData(kHeightRole, std::max(static_cast<int>(mis.itemHeight), 1));
  }
  int ItemHeight(int index) const {
    // Only a list with variable heights looks at the item; elsewhere the index does not matter and
    // the common height is the answer.
    if (QListWidgetItem* it = Variable() ? item(index) : nullptr) {
      QVariant h = it->data(kHeightRole);
      if (h.isValid()) return h.toInt();
    }
    return Height();
  }
  // Asks the owner for the item height (owner-drawn lists).
  void Measure() {
    // A list with variable heights is measured item by item in MeasureItem, as the items are
    // inserted.
    if (!OwnerDraw() || Variable()) return;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_LISTBOX;
    mis.CtlID = w_->id;
    mis.itemHeight = static_cast<UINT>(QFontMetrics(font()).height());
    if (Window* p = LiveParent(w_)) Send(p, WM_MEASUREITEM, w_->id, reinterpret_cast<LPARAM>(&mis));
    SetHeight(static_cast<int>(mis.itemHeight));
  }
  void SetHeight(int h) {
    itemHeight_ = std::max(h, 1);
    // The items are laid out anew because Qt keeps the sizes it got from the delegate before.
    doItemsLayout();
    viewport()->update();
  }
  int Height() const {
    // The set height comes first. An owner-drawn list without one falls back to the font and does
    // not ask for an item's rectangle.
    if (OwnerDraw() || itemHeight_ > 0) return itemHeight_ > 0 ? itemHeight_ : QFontMetrics(font()).height();
    return count() ? visualItemRect(item(0)).height() : QFontMetrics(font()).height();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QColor back = ToQColor(GetSysColor(COLOR_WINDOW));
    if (Window* p = LiveParent(w_)) {
      // This painter ends with the block, before QListWidget::paintEvent opens its own on the same
      // viewport.
      QPainter painter(viewport());
      HDC dc = PainterDC(&painter, w_->font);
      // The parent may set colours in the context and return a brush for the background; without a
      // brush the system's window colour is used.
      auto brush = reinterpret_cast<HBRUSH>(
          Send(p, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w_->handle)));
      RECT r{e->rect().left(), e->rect().top(), e->rect().right() + 1, e->rect().bottom() + 1};
      if (brush) {
        FillRect(dc, &r, brush);
      } else {
        painter.fillRect(e->rect(), back);
      }
      FreeDC(dc);
    }
    QListWidget::paintEvent(e);
  }

 private:
  class Delegate : public QStyledItemDelegate {
   public:
    explicit Delegate(ListWidget* l) : QStyledItemDelegate(l), l_(l) {}
    // The delegate draws nothing itself: the owner gets the row, its state and the program's value
    // and paints through the context. Without a live parent the row shows just the background.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_LISTBOX;
      dis.CtlID = l_->w_->id;
      dis.itemID = static_cast<UINT>(index.row());
      dis.itemAction = ODA_DRAWENTIRE;
      bool selected = (option.state & QStyle::State_Selected) != 0;
      dis.itemState = (selected ? UINT{ODS_SELECTED} : 0u) | ((option.state & QStyle::State_HasFocus) ? UINT{ODS_FOCUS} : 0u);
      dis.hwndItem = l_->w_->handle;
      dis.hDC = PainterDC(painter, l_->w_->font);
      dis.rcItem = RECT{option.rect.left(), option.rect.top(), option.rect.right() + 1, option.rect.bottom() + 1};
      dis.itemData = static_cast<std::uintptr_t>(index.data(kDataRole).toULongLong());
      if (Window* p = LiveParent(l_->w_)) Send(p, WM_DRAWITEM, l_->w_->id, reinterpret_cast<LPARAM>(&dis));
      FreeDC(dis.hDC);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
      // The height comes from ItemHeight, so heights measured per item and the common height both
      // reach Qt this way.
      return QSize(10, l_->ItemHeight(index.row()));
    }

   private:
    ListWidget* l_;
  };

  void keyPressEvent(QKeyEvent* e) override {
    // With no current entry End goes to the last one, as a list box does;
    // the item view would go to the first.
    if (!currentIndex().isValid() && count() > 0 && e->key() == Qt::Key_End) {
      // Only this one key is taken over; a list with a current entry, or an empty one, leaves End
      // to the item view.
      setCurrentRow(count() - 1);
      return;
    }
    QListWidget::keyPressEvent(e);
  }

  Window* w_;
  // Zero until SetHeight is called; Height then derives a value from the font or the first row.
  int itemHeight_ = 0;
};

ListWidget* List(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ListBox ? static_cast<ListWidget*>(w->widget.data()) : nullptr;
}

// ---- edit field --------------------------------------------------------------------
class EditWidget : public QLineEdit {
 public:
  explicit EditWidget(Window* w) : w_(w) {
    setFrame((w->exStyle & WS_EX_CLIENTEDGE) != 0 || (w->style & WS_BORDER) != 0);
    setReadOnly((w->style & ES_READONLY) != 0);
    if (w->style & ES_PASSWORD) setEchoMode(QLineEdit::Password);
    if (w->style & ES_CENTER) setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    if (w->style & ES_RIGHT) setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The pattern also matches an empty text, so the user can clear the field.
    if (w->style & ES_NUMBER)
      setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    // textChanged fires for typing and for a text set by the program, so the parent gets EN_CHANGE
    // in both cases.
    connect(this, &QLineEdit::textChanged, this, [this] {
      if (Window* p = LiveParent(w_))
        Send(p, WM_COMMAND, MAKEWPARAM(static_cast<int>(w_->id), EN_CHANGE), reinterpret_cast<LPARAM>(w_->handle));
    });
  }

 private:
  Window* w_;
};

// A multi-line edit field (ES_MULTILINE): lines kept as they are given,
// wrapped at the window's width unless ES_AUTOHSCROLL asks for a scroll
// bar instead.
class MultiLineEditWidget : public QPlainTextEdit {
 public:
  explicit MultiLineEditWidget(Window* w) : w_(w) {
    const bool frame = (w->exStyle & WS_EX_CLIENTEDGE) != 0 || (w->style & WS_BORDER) != 0;
    setFrameStyle(frame ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    setReadOnly((w->style & ES_READONLY) != 0);
    // A read-only field still shows its caret and selects from the keyboard.
    if (isReadOnly()) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With wrapping at the widget's width the breaks are only a matter of display; the text that
    // ControlText reads back does not contain them.
    setLineWrapMode((w->style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      if (Window* p = LiveParent(w_))
        Send(p, WM_COMMAND, MAKEWPARAM(static_cast<int>(w_->id), EN_CHANGE), reinterpret_cast<LPARAM>(w_->handle));
    });
  }

 private:
  Window* w_;
};

// ---- combo box -----------------------------------------------------------------------
class ComboWidget : public QComboBox {
 public:
  explicit ComboWidget(Window* w) : w_(w) {
    // The low two bits are the type of the box. Other types than CBS_DROPDOWN get no field to type
    // in.
    bool editable = (w->style & 0x3) == CBS_DROPDOWN;
    setEditable(editable);
    // The edit field takes what is typed as it is typed: no completion
    // from the list (which would turn "TRUE" into the entry "True").
    if (editable) setCompleter(nullptr);
    // Nor does the field choose the item its text names when it loses the
    // focus: the current item stays what the user or the program chose.
    if (editable && lineEdit()) QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    // CBN_SELCHANGE only when the user's choice is another item (in an
    // editable box, another text): choosing the shown item again changes
    // nothing.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
      // The comparison must come before Begin, which overwrites the remembered values. If the box
      // showed item 2 and the user picks item 2 again, the indexes are equal and nothing is sent.
      bool changed = currentIndex() != indexBefore_ && (!isEditable() || currentText() != textBefore_);
      // The new choice becomes the starting point of the next one, also when several keys follow
      // each other in the closed box.
      Begin();
      if (changed) Notify(CBN_SELCHANGE);
    });
  }
  // What the box showed when the user's action began.
  void Begin() {
    indexBefore_ = currentIndex();
    textBefore_ = currentText();
  }
  void Notify(WORD code) {
    if (Window* p = LiveParent(w_))
      Send(p, WM_COMMAND, MAKEWPARAM(static_cast<int>(w_->id), code), reinterpret_cast<LPARAM>(w_->handle));
  }
  // The handle of the edit field inside the box, filled in at WM_CREATE; it stays null for a box
  // without a field.
  HWND edit = nullptr;
  bool dropped = false;
  int droppedWidth = 0;  // the least width of the dropped list

  void showPopup() override {
    // Set before the parent is told, so GetDroppedState already answers TRUE inside its
    // CBN_DROPDOWN handler.
    dropped = true;
    Begin();
    // The parent is told before the list appears and can still fill it.
    Notify(CBN_DROPDOWN);
    QComboBox::showPopup();
    // An editable box's list starts at the item its text names.
    if (isEditable() && currentIndex() < 0 && view()) {
      // The text must match exactly, including case; without a match the list opens with no item
      // marked.
      int named = findText(currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
      if (named >= 0) view()->setCurrentIndex(model()->index(named, modelColumn(), rootModelIndex()));
    }
    // The list's frame is as wide as the box; a wider dropped width widens
    // it to the right, from the box's left edge.
    QWidget* frame = view() ? view()->window() : nullptr;
    // The comparison with window() keeps the box's own top-level window from being resized when
    // the view has no separate frame.
    if (frame && frame != window() && frame->width() < droppedWidth) frame->resize(droppedWidth, frame->height());
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // Qt may call hidePopup for a list that is not open. The flag lets CBN_CLOSEUP go out once for
    // each CBN_DROPDOWN.
    if (dropped) {
      dropped = false;
      Notify(CBN_CLOSEUP);
    }
  }

 protected:
  // The keys and the wheel choose from the closed box.
  void keyPressEvent(QKeyEvent* e) override {
    // While the list is open, the values taken at its opening must stay: moving through the open
    // list is one action, judged against where it began.
    if (!dropped) Begin();
    QComboBox::keyPressEvent(e);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (!dropped) Begin();
    QComboBox::wheelEvent(e);
  }

 private:
  Window* w_;
  int indexBefore_ = -1;
  QString textBefore_;
};

ComboWidget* Combo(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ComboBox ? static_cast<ComboWidget*>(w->widget.data()) : nullptr;
}

// ---- list view --------------------------------------------------------------------------
class ListViewWidget : public QTreeWidget, public ViewColors {
 public:
  explicit ListViewWidget(Window* w) : w_(w) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setFrameShape((w->exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
    setSelectionMode((w->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    // The list starts without columns. Rows may be inserted before the first column, and their
    // text then waits in cell 0.
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setItemDelegate(new Delegate(this));
    viewport()->setAutoFillBackground(false);
    StyleChanged();
    // Only the rows a change names are looked at again: a list of many
    // rows tells a new selection at the cost of the rows it touches.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& on, const QItemSelection& off) {
              // The same row can turn up several times here, as newly selected and deselected
              // ranges are put together; StatesChanged removes the doubles.
              std::vector<int> rows;
              for (const QItemSelection* sel : {&on, &off})
                for (const QItemSelectionRange& r : *sel)
                  for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
              StatesChanged(rows);
            });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& was) {
              std::vector<int> rows;
              // The row that gets the focus and the one that loses it are both looked at. Either
              // index can be invalid, for example when there was no current row.
              for (const QModelIndex* i : {&now, &was})
                if (i->isValid() && !i->parent().isValid()) rows.push_back(i->row());
              StatesChanged(rows);
            });
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
      // SetColumns resizes sections itself and raises this flag, so that rebuilding the columns is
      // not reported as a change by the user.
      if (quiet) return;
      NMHEADER nm{};
      nm.hdr.code = HDN_ITEMCHANGED;
      nm.iItem = section;
      NotifyParent(w_, nm.hdr);
    });
    // The user's scrolling reaches the list's procedure before it happens.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { Scrolling(WM_VSCROLL, action, verticalScrollBar()); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { Scrolling(WM_HSCROLL, action, horizontalScrollBar()); });
  }
  // Translates Qt's scroll action into a scroll code. Qt emits actionTriggered when the slider
  // position is already the new one but the value is still the old, so the message carries the
  // place the list is about to scroll to.
  void Scrolling(UINT msg, int action, QScrollBar* bar) {
    WORD code = SB_ENDSCROLL;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
      case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
      case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
      case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
      case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
      case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
      default: return;
    }
    Send(w_, msg, MAKEWPARAM(code, bar->sliderPosition()), 0);
  }
  // The header as a window of its own, made with the list.
  HWND HeaderWindow() {
    // The header is adopted at the first call, or again if its window is gone; otherwise the same
    // handle is returned.
    if (!Find(headerWindow)) headerWindow = AdoptWidget(header(), WindowKind::Header, w_->handle, HDS_BUTTONS, 0);
    return headerWindow;
  }
  DWORD listEx = 0;
  HWND headerWindow = nullptr;
  void StyleChanged() { setHeaderHidden((w_->style & LVS_NOCOLUMNHEADER) != 0); }
  UINT StateOf(int row) const {
    QTreeWidgetItem* it = topLevelItem(row);
    // A row that does not exist has no state; GetItemState relies on this for an index out of
    // range.
    if (!it) return 0;
    return (it->isSelected() ? UINT{LVIS_SELECTED} : 0u) | (it == currentItem() ? UINT{LVIS_FOCUSED} : 0u);
  }
  // Tells the parent of the rows whose state changed since last time:
  // every row, or only those named.
  void StatesChanged() {
    // Rows not known yet start at 0, so those that are already selected or focused are told.
    states_.resize(static_cast<std::size_t>(topLevelItemCount()), 0);
    for (int i = 0; i < topLevelItemCount(); ++i) TellState(i);
  }
  void StatesChanged(std::vector<int> rows) {
    // If the counts differ, the rows have changed without states_ being adjusted, and the indexes
    // cannot be trusted to mean the same rows. The full pass brings both together.
    if (states_.size() != static_cast<std::size_t>(topLevelItemCount())) return StatesChanged();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int i : rows) {
      // The parent may change the rows while it hears of one.
      if (states_.size() != static_cast<std::size_t>(topLevelItemCount())) return;
      if (i >= 0 && i < topLevelItemCount()) TellState(i);
    }
  }
  void TellState(int i) {
    UINT now = StateOf(i);
    UINT was = states_[static_cast<std::size_t>(i)];
    if (now == was) return;
    // The new state is stored before the parent hears of it. If its handler changes the selection,
    // the nested call compares with this state and does not tell the same change twice.
    states_[static_cast<std::size_t>(i)] = now;
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.iItem = i;
    nm.uNewState = now;
    nm.uOldState = was;
    nm.uChanged = LVIF_STATE;
    nm.lParam = static_cast<LPARAM>(topLevelItem(i)->data(0, kDataRole).toLongLong());
    NotifyParent(w_, nm.hdr);
  }
  // Takes over the present states without telling the parent; used when rows were cleared or the
  // count does not fit.
  void RowsChanged() {
    states_.assign(static_cast<std::size_t>(topLevelItemCount()), 0);
    for (int i = 0; i < topLevelItemCount(); ++i) states_[static_cast<std::size_t>(i)] = StateOf(i);
  }
  // One row came or went: the states of the others stay as they were.
  void RowInserted(int row) {
    // One row more than is remembered is the normal case: 5 states and now 6 rows. With any other
    // difference the position alone is not enough, and the states are taken anew.
    if (states_.size() + 1 != static_cast<std::size_t>(topLevelItemCount())) return RowsChanged();
    states_.insert(states_.begin() + row, StateOf(row));
  }
  void RowRemoved(int row) {
    // The item is already gone when this is called, so one state more than there are rows is
    // expected.
    if (states_.size() != static_cast<std::size_t>(topLevelItemCount()) + 1) return RowsChanged();
    states_.erase(states_.begin() + row);
  }
  // A viewport rectangle in the list's client coordinates (below the header).
  QRect ToClient(QRect r) const { return r.translated(viewport()->geometry().topLeft()); }
  QPoint ToViewport(QPoint p) const { return p - viewport()->geometry().topLeft(); }
  void Layout() {
    executeDelayedItemsLayout();
    updateGeometries();
  }

  // Sets the columns anew from their texts, formats and widths (columns
  // come and go only as a whole); the cells follow their columns.
  void SetColumns(const std::vector<QString>& heads, const std::vector<int>& widths, int inserted, int removed) {
    quiet = true;
    int n = static_cast<int>(heads.size());
    for (int i = 0; i < topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = topLevelItem(i);
      std::vector<QString> cells;
      for (int c = 0; c < columnCount(); ++c) cells.push_back(it->text(c));
      // The last column going leaves the rows their own texts.
      if (removed >= 0 && removed < static_cast<int>(cells.size()) && n > 0) cells.erase(cells.begin() + removed);
      // The new column gets an empty cell: cells a and b with inserted 1 become a, empty, b. The
      // minimum keeps the position inside rows with fewer cells.
      if (inserted >= 0) cells.insert(cells.begin() + std::min<std::size_t>(static_cast<std::size_t>(inserted), cells.size()), QString());
      // At least one cell remains even without columns, so a row's first text survives until a
      // column comes back.
      cells.resize(static_cast<std::size_t>(std::max(n, 1)));
      for (int c = 0; c < static_cast<int>(cells.size()); ++c) it->setText(c, cells[static_cast<std::size_t>(c)]);
    }
    setColumnCount(n);
    for (int c = 0; c < n; ++c) {
      headerItem()->setText(c, heads[static_cast<std::size_t>(c)]);
      // Interactive lets the user drag the widths; it is set for each column, since the header has
      // just been rebuilt.
      header()->setSectionResizeMode(c, QHeaderView::Interactive);
      setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    }
    quiet = false;
  }
  // The header item is where the titles are kept, so InsertColumn and DeleteColumn read them from
  // here, change the list and give it back to SetColumns.
  std::vector<QString> Heads() const {
    std::vector<QString> h;
    for (int c = 0; c < columnCount(); ++c) h.push_back(headerItem()->text(c));
    return h;
  }
  std::vector<int> Widths() const {
    std::vector<int> w;
    for (int c = 0; c < columnCount(); ++c) w.push_back(columnWidth(c));
    return w;
  }

  // One alignment per column, by column index. SetColumns does not touch it: InsertColumn and
  // DeleteColumn adjust it right after.
  std::vector<int> formats;
  bool quiet = false;

  // Every row is as high as the list's font asks, with or without rows
  // (the grid of an empty list shows the rows to come), and holds a
  // row's check box.
  int RowHeight() const {
    // A font 15 pixels high asks for 19, a check box of 13 for 15, so the row is 19 high. The
    // delegate and PaintGrid both use this value, which keeps the lines on the edges of the rows.
    return std::max(QFontMetrics(font()).height() + 4,
                    style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this) + 2);
  }

 protected:
  // Without LVS_EX_FULLROWSELECT only a row's first cell takes a click that
  // selects it; a press in another cell selects nothing.
  bool OutsideFirstCell(QMouseEvent* e) const {
    if (listEx & LVS_EX_FULLROWSELECT) return false;
    QModelIndex at = indexAt(e->position().toPoint());
    // A point below the last row has no valid index and is left to the view, which treats it as a
    // click on empty ground.
    return at.isValid() && at.column() > 0;
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (OutsideFirstCell(e)) {
      // The list takes the focus although nothing is selected, as a click into it should. The view
      // does not see the press, so its selection stays.
      setFocus(Qt::MouseFocusReason);
      e->accept();
      return;
    }
    QTreeWidget::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (OutsideFirstCell(e)) {
      e->accept();
      return;
    }
    QTreeWidget::mouseDoubleClickEvent(e);
  }
  void paintEvent(QPaintEvent* e) override {
    NMLVCUSTOMDRAW cd{};
    // PrePaint fills the background and asks the parent once for the whole list; the answer
    // decides whether PaintCell asks for rows.
    prepaint_ = PrePaint(w_, viewport(), e->rect(), *this, cd.nmcd);
    // The answers per row hold for one painting, since the parent may colour a row differently the
    // next time.
    rowAnswer_.clear();
    QTreeWidget::paintEvent(e);
    // The grid comes last because the cells fill their whole rectangle and would cover it.
    if (listEx & LVS_EX_GRIDLINES) PaintGrid(e->rect());
  }
  // Lines between the cells: below every row (also where no rows are yet,
  // at the rows' height) and at the right edge of every column.
  void PaintGrid(const QRect& dirty) {
    QPainter p(viewport());
    p.setClipRect(dirty);
    p.setPen(ToQColor(GetSysColor(COLOR_BTNFACE)).darker(110));
    int h = RowHeight();
    // The first row's top is negative in a scrolled list and so carries the scroll position. With
    // a top of -30 and rows of 19 the lines fall on -12, 7 and 26.
    int y = topLevelItemCount() ? visualItemRect(topLevelItem(0)).top() : 0;
    int right = 0;
    for (int c = 0; c < columnCount(); ++c) {
      // The line lies on the last pixel of the column: a column at 0 with width 100 is closed at x
      // 99.
      int x = header()->sectionViewportPosition(c) + header()->sectionSize(c) - 1;
      right = std::max(right, x);
      p.drawLine(x, 0, x, viewport()->height());
    }
    // A step of zero or less would keep the loop below from reaching the bottom.
    if (h <= 0) return;
    for (int row = y + h - 1; row < viewport()->height(); row += h) p.drawLine(0, row, std::max(right, 0), row);
  }

 private:
  class Delegate : public QStyledItemDelegate {
   public:
    explicit Delegate(ListViewWidget* l) : QStyledItemDelegate(l), l_(l) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      l_->PaintCell(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      // The height is the list's own, so that rows and grid lines have the same step whatever the
      // style would suggest.
      return QSize(QStyledItemDelegate::sizeHint(option, index).width(), l_->RowHeight());
    }

   private:
    ListViewWidget* l_;
  };

  LRESULT Notify(QPainter* painter, DWORD stage, int row, int column, const QRect& r, NMLVCUSTOMDRAW& cd) const {
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = PainterDC(painter, w_->font);
    // Qt's rectangles are relative to the viewport; the parent expects them relative to the list
    // with its header.
    QRect c = ToClient(r);
    cd.nmcd.rc = RECT{c.left(), c.top(), c.right() + 1, c.bottom() + 1};
    cd.nmcd.dwItemSpec = static_cast<std::uintptr_t>(row);
    cd.nmcd.uItemState = (StateOf(row) & LVIS_SELECTED) ? UINT{CDIS_SELECTED} : 0u;
    cd.nmcd.lItemlParam = static_cast<LPARAM>(topLevelItem(row)->data(0, kDataRole).toLongLong());
    cd.iSubItem = column;
    // The parent draws in client coordinates.
    painter->save();
    // The painter is shifted the opposite way, so what the parent draws at client y 20 under a
    // header of 20 lands at viewport y 0. The save and restore around it keep the cell's own
    // drawing unshifted.
    painter->translate(-viewport()->geometry().topLeft());
    LRESULT answer = NotifyParent(const_cast<Window*>(w_), cd.nmcd.hdr);
    painter->restore();
    FreeDC(cd.nmcd.hdc);
    return answer;
  }

  void PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int row = index.row();
    int column = index.column();
    // The selection shows over the whole row only with LVS_EX_FULLROWSELECT,
    // else over the row's first cell.
    bool selected = (StateOf(row) & LVIS_SELECTED) != 0 && (column == 0 || (listEx & LVS_EX_FULLROWSELECT));
    NMLVCUSTOMDRAW cd{};
    cd.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : TextColor();
    cd.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : BkColor();
    if (prepaint_ & CDRF_NOTIFYITEMDRAW) {
      auto it = rowAnswer_.find(row);
      // Qt paints cell by cell, but the parent is to be asked about a row once. The first cell
      // drawn of a row asks, and the others find the answer in rowAnswer_.
      if (it == rowAnswer_.end()) {
        QRect bounds = option.rect;
        // The rectangle is stretched to the left edge, since the question concerns the row and not
        // this cell.
        bounds.setLeft(0);
        it = rowAnswer_.emplace(row, Notify(painter, CDDS_ITEMPREPAINT, row, 0, bounds, cd)).first;
      }
      // The parent draws the row itself; this ends the painting of each of its cells.
      if (it->second & CDRF_SKIPDEFAULT) return;
      if (it->second & CDRF_NOTIFYSUBITEMDRAW) {
        // The parent may change the colours for this one cell in cd; they are used just below.
        LRESULT a = Notify(painter, CDDS_ITEMPREPAINT | CDDS_SUBITEM, row, column, option.rect, cd);
        if (a & CDRF_SKIPDEFAULT) return;
      }
    }
    painter->save();
    painter->fillRect(option.rect, ToQColor(cd.clrTextBk));
    painter->setPen(ToQColor(cd.clrText));
    painter->setFont(font());
    // A column without a stored format, such as one with no entry in formats, is aligned to the
    // left.
    int format = column < static_cast<int>(formats.size()) ? formats[static_cast<std::size_t>(column)] : LVCFMT_LEFT;
    int align = format == LVCFMT_CENTER ? Qt::AlignHCenter : format == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
    // The text goes into the rectangle that DrawRowCheck returns, not into the whole cell.
    QRect text = DrawRowCheck(painter, option, index, const_cast<ListViewWidget*>(this));
    // Text that is too wide ends in an ellipsis. The width used for shortening leaves out the
    // margin on both sides, the same as the drawing rectangle.
    painter->drawText(text.adjusted(kLabelMargin, 0, -kLabelMargin, 0), align | Qt::AlignVCenter,
                      QFontMetrics(font()).elidedText(index.data().toString(), Qt::ElideRight,
                                                      text.width() - 2 * kLabelMargin));
    painter->restore();
  }

  Window* w_;
  std::vector<UINT> states_;
  LRESULT prepaint_ = CDRF_DODEFAULT;
  // Mutable because the delegate paints through const methods.
  mutable std::map<int, LRESULT> rowAnswer_;
};

ListViewWidget* ListView(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ListView ? static_cast<ListViewWidget*>(w->widget.data()) : nullptr;
}

// The one-line field of an edit window (null for a multi-line one).
QLineEdit* Edit(HWND h) {
  // The kind alone is not enough here: both edit classes share it, so the widget's real type is
  // asked with qobject_cast.
  Window* w = Find(h);
  return w && w->kind == WindowKind::Edit ? qobject_cast<QLineEdit*>(w->widget.data()) : nullptr;
}

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QWidget* CreateEditWidget(Window* w) {
  if (w->style & ES_MULTILINE) return new MultiLineEditWidget(w);
  return new EditWidget(w);
}

QWidget* CreateComboWidget(Window* w) { return new ComboWidget(w); }

QWidget* CreateListViewWidget(Window* w) { return new ListViewWidget(w); }

// Tells a tree's parent of a key without involving the view, so the tree itself does not react to
// it. Other kinds of window are left alone.
void ControlKeyDown(Window* w, UINT vk) {
  if (w->kind != WindowKind::TreeView) return;
  NMTVKEYDOWN kd{};
  kd.hdr.code = TVN_KEYDOWN;
  kd.wVKey = static_cast<WORD>(vk);
  NotifyParent(w, kd.hdr);
}

// Applies style bits that Qt keeps as widget properties. Styles such as TVS_HASBUTTONS are read at
// drawing time and need nothing here.
void ControlStyleChanged(Window* w) {
  if (w->kind == WindowKind::ListView) static_cast<ListViewWidget*>(w->widget.data())->StyleChanged();
  if (w->kind == WindowKind::Header)
    static_cast<QHeaderView*>(w->widget.data())->setSectionsClickable((w->style & HDS_BUTTONS) != 0);
  if (w->kind == WindowKind::TreeView) static_cast<TreeWidget*>(w->widget.data())->FrameFromStyle();
}

// Either pointer may be null. A given text is set before the text is read, so a call with both
// returns what the control made of it. False means that the window's kind keeps its text
// elsewhere.
bool ControlText(Window* w, std::u16string* get, const std::u16string* set) {
  if (w->kind == WindowKind::ComboBox) {
    // The edit field's text, or the text of the item chosen in a pick list.
    auto* c = static_cast<ComboWidget*>(w->widget.data());
    if (set) {
      // In a pick list a text can only choose an item. The search ignores case, so "true" finds
      // "True"; without a match no item stays chosen.
      if (c->isEditable())
        c->setEditText(ToQ(*set));
      else
        c->setCurrentIndex(c->findText(ToQ(*set), Qt::MatchFixedString));
    }
    if (get) {
      QString t = c->currentText();
      // The characters are copied while t is still alive, as utf16() points into the string
      // itself.
      get->assign(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
    }
    return true;
  }
  if (w->kind != WindowKind::Edit) return false;
  if (auto* m = qobject_cast<QPlainTextEdit*>(w->widget.data())) {
    if (set) m->setPlainText(ToQ(*set));
    if (get) {
      QString t = m->toPlainText();
      get->assign(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
    }
    return true;
  }
  // An edit window that is not the multi-line kind holds a QLineEdit. That includes the field of a
  // combo box, which is no EditWidget, so the cast goes to the base class.
  auto* e = static_cast<QLineEdit*>(w->widget.data());
  if (set) e->setText(ToQ(*set));
  if (get) {
    QString t = e->text();
    get->assign(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
  }
  return true;
}

QWidget* CreateTreeWidget(Window* w) { return new TreeWidget(w); }

QWidget* CreateListWidget(Window* w) { return new ListWidget(w); }

// The default handling of messages by the controls. True means handled, with result as the answer;
// false leaves the message to the caller.
bool ControlDefault(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_CREATE:
      if (w->kind == WindowKind::ListView) static_cast<ListViewWidget*>(w->widget.data())->HeaderWindow();
      // The owner is asked for the item height when the window is created, before the program has
      // inserted items.
      if (w->kind == WindowKind::ListBox) static_cast<ListWidget*>(w->widget.data())->Measure();
      if (w->kind == WindowKind::ComboBox) {
        auto* c = static_cast<ComboWidget*>(w->widget.data());
        // A pick list has no field and skips this. The field becomes a window of its own under the
        // box, so that the program can reach it by a handle.
        if (QLineEdit* field = c->lineEdit()) {
          c->edit = AdoptWidget(field, WindowKind::Edit, w->handle, ES_AUTOHSCROLL, 1001);
          // What the user types into the field: CBN_EDITCHANGE.
          QObject::connect(field, &QLineEdit::textEdited, c, [c] { c->Notify(CBN_EDITCHANGE); });
        }
      }
      return true;
    case WM_SETFONT:
      // The font is remembered as well as set, because the contexts handed to the parent are made
      // with w->font.
      w->font = reinterpret_cast<HFONT>(wParam);
      w->widget->setFont(FontOf(w->font));
      // An owner-drawn list measures its items again with the font it now
      // uses: the height it measured before belongs to the old font.
      if (w->kind == WindowKind::ListBox) static_cast<ListWidget*>(w->widget.data())->Measure();
      // lParam tells whether the control is to be redrawn at once.
      if (lParam) w->widget->update();
      return true;
    case WM_PAINT:
      // The tree is the one control here that can be asked to paint into a given context; wParam
      // carries it and may be null.
      if (w->kind != WindowKind::TreeView) return false;
      static_cast<TreeWidget*>(w->widget.data())->PaintMessage(reinterpret_cast<HDC>(wParam));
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

HTREEITEM CTreeViewCtrl::InsertItem(const char16_t* text, HTREEITEM parent, HTREEITEM after) {
  // LPSTR_TEXTCALLBACK is a marker, not a text, so it has to be compared as a pointer before
  // anything reads characters from it. A null text counts as empty.
  if (text != LPSTR_TEXTCALLBACK) return InsertItem(std::u16string_view(text ? text : u""), parent, after);
  TreeWidget* t = Tree(m_hWnd);
  HTREEITEM h = t ? t->Insert(u"", parent, after) : nullptr;
  // The item is entered without a text; this mark makes TextOf ask the parent whenever the text is
  // needed.
  if (h) t->Item(h)->setData(0, kCallbackRole, true);
  return h;
}

BOOL CTreeViewCtrl::DeleteAllItems() {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return FALSE;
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
  // Both an unknown item and an item whose data was not set answer 0.
  return it ? static_cast<LPARAM>(it->data(0, kDataRole).toLongLong()) : 0;
}

std::u16string CTreeViewCtrl::GetItemText(HTREEITEM item) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return {};
  // For a callback item this sends TVN_GETDISPINFO to the parent.
  QString s = t->TextOf(it);
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

HTREEITEM CTreeViewCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return nullptr;
  QTreeWidgetItem* it = item ? t->Item(item) : nullptr;
  // A dead handle has no neighbours. The root and the caret do not depend on the item, so they are
  // answered all the same.
  if (item && !it && code != TVGN_ROOT && code != TVGN_CARET) return nullptr;
  QTreeWidgetItem* r = nullptr;
  switch (code) {
    case TVGN_ROOT:
      r = t->topLevelItemCount() ? t->topLevelItem(0) : nullptr;
      break;
    case TVGN_CARET:
      // The current item counts as the caret only while it is selected, matching what PaintItem
      // highlights.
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
      // Siblings are found by position: for the item at 2 of 3 TVGN_NEXT looks at 3, which is out
      // of range and gives null, and TVGN_PREVIOUS gives the item at 1.
      int j = code == TVGN_NEXT ? i + 1 : i - 1;
      int n = p ? p->childCount() : t->topLevelItemCount();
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
    // Both are cleared, since the current item and the selection are separate things in Qt.
    t->setCurrentItem(nullptr);
    t->clearSelection();
    return TRUE;
  }
  QTreeWidgetItem* it = t->Item(item);
  if (!it) return FALSE;
  // The ancestors are opened so that the selected row can be seen; each one that really opens is
  // reported to the parent through ItemExpand.
  for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) p->setExpanded(true);
  t->setCurrentItem(it);
  // The item has to be current and selected, because the highlight and TVGN_CARET ask for both.
  it->setSelected(true);
  return TRUE;
}

BOOL CTreeViewCtrl::Expand(HTREEITEM item, UINT code) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  // A code other than TVE_EXPAND and TVE_TOGGLE closes the item.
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
  // A row inside a closed branch has no place to scroll to, so the branches above it are opened
  // first.
  for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) p->setExpanded(true);
  // Only the rows scroll: the horizontal position stays.
  int h = t->horizontalScrollBar()->value();
  t->scrollToItem(it, QAbstractItemView::EnsureVisible);
  t->horizontalScrollBar()->setValue(h);
  return TRUE;
}

BOOL CTreeViewCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  // An item under a closed ancestor has no row, so there is no rectangle; one that is merely
  // scrolled away still gets one, with coordinates outside the viewport.
  if (!it || !rect || !t->Visible(it)) return FALSE;
  t->Layout();
  QRect r = textOnly ? t->LabelRect(it) : t->visualItemRect(it);
  if (!r.isValid()) return FALSE;
  // Without textOnly the row spans the whole width of the viewport, including the indentation that
  // Qt leaves out.
  if (!textOnly) r = QRect(0, r.top(), t->viewport()->width(), r.height());
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

HTREEITEM CTreeViewCtrl::HitTest(POINT pt, UINT* flags) const {
  // The answer for a miss is written first, so each early return leaves the flags defined.
  if (flags) *flags = TVHT_NOWHERE;
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return nullptr;
  t->Layout();
  QPoint p(pt.x, pt.y);
  QTreeWidgetItem* it = t->itemAt(p);
  if (!it) return nullptr;
  if (flags) {
    QRect row = t->visualItemRect(it);
    // The parts are tried from the most specific on. With a row starting at 40 and an indentation
    // of 20, x from 20 to 39 is the button of an item with children, smaller values are
    // indentation, and what lies right of the label is TVHT_ONITEMRIGHT.
    if (t->StateRect(it).contains(p))
      *flags = TVHT_ONITEMSTATEICON;
    else if (t->LabelRect(it).contains(p))
      *flags = TVHT_ONITEMLABEL;
    else if (p.x() < row.left())
      *flags = it->childCount() && p.x() >= row.left() - t->indentation() ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    else
      *flags = TVHT_ONITEMRIGHT;
  }
  return t->H(it);
}

HIMAGELIST CTreeViewCtrl::SetImageList(HIMAGELIST list, int type) {
  TreeWidget* t = Tree(m_hWnd);
  // Only the state images are supported; another type changes nothing and returns null.
  if (!t || type != TVSIL_STATE) return nullptr;
  HIMAGELIST old = t->stateImages;
  t->stateImages = list;
  // The images influence the width and height of the rows, so a repaint alone is not enough.
  t->doItemsLayout();
  t->viewport()->update();
  return old;
}

BOOL CTreeViewCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  if (mask & TVIS_STATEIMAGEMASK) {
    UINT old = it->data(0, kStateRole).toUInt();
    // Only the image bits are exchanged: an old 0x1000 with state 0x2000 becomes 0x2000, and bits
    // outside the mask stay.
    it->setData(0, kStateRole, (old & ~TVIS_STATEIMAGEMASK) | (state & TVIS_STATEIMAGEMASK));
  }
  if (mask & TVIS_EXPANDED) it->setExpanded((state & TVIS_EXPANDED) != 0);
  if (mask & TVIS_SELECTED) {
    // Selecting goes through SelectItem, which also makes the item current and opens its
    // ancestors; deselecting leaves the current item where it is.
    if (state & TVIS_SELECTED) SelectItem(item); else it->setSelected(false);
  }
  return TRUE;
}

UINT CTreeViewCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return 0;
  // Only the image number is stored. Expansion and selection are asked from the item, so they
  // cannot disagree with what the tree shows.
  UINT state = it->data(0, kStateRole).toUInt() & TVIS_STATEIMAGEMASK;
  if (it->isExpanded()) state |= TVIS_EXPANDED;
  if (it->isSelected()) state |= TVIS_SELECTED;
  return state & mask;
}

UINT CTreeViewCtrl::GetCount() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return 0;
  UINT n = 0;
  // The iterator goes through the whole tree, closed branches included.
  for (QTreeWidgetItemIterator it(t); *it; ++it) ++n;
  return n;
}

UINT CTreeViewCtrl::GetVisibleCount() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return 0;
  QTreeWidgetItem* first = t->topLevelItemCount() ? t->topLevelItem(0) : nullptr;
  int h = first ? t->visualItemRect(first).height() : 0;
  // Counts the rows that fit completely: a viewport of 100 with rows of 18 gives 5. An empty tree
  // has no row to measure and answers 0.
  return h > 0 ? static_cast<UINT>(t->viewport()->height() / h) : 0;
}

HTREEITEM CTreeViewCtrl::GetFirstVisibleItem() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return nullptr;
  QTreeWidgetItem* it = t->itemAt(QPoint(1, 1));
  return it ? t->H(it) : nullptr;
}

COLORREF CTreeViewCtrl::SetTextColor(COLORREF color) {
  TreeWidget* t = Tree(m_hWnd);
  // The returned colour is the one that was set, possibly CLR_DEFAULT, and can be passed back
  // later to restore it. GetTextColor gives the colour really used.
  return t ? SwapColor(t, t->text, color) : CLR_NONE;
}

COLORREF CTreeViewCtrl::SetBkColor(COLORREF color) {
  TreeWidget* t = Tree(m_hWnd);
  return t ? SwapColor(t, t->bk, color) : CLR_NONE;
}

COLORREF CTreeViewCtrl::GetTextColor() const {
  TreeWidget* t = Tree(m_hWnd);
  return t ? t->TextColor() : CLR_NONE;
}

COLORREF CTreeViewCtrl::GetBkColor() const {
  TreeWidget* t = Tree(m_hWnd);
  return t ? t->BkColor() : CLR_NONE;
}

BOOL CTreeViewCtrl::DeleteItem(HTREEITEM item) {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return FALSE;
  // The root is not an item of its own; deleting it means emptying the tree, without notifications
  // of selection changes.
  if (item == TVI_ROOT) return DeleteAllItems();
  QTreeWidgetItem* it = t->Item(item);
  if (!it) return FALSE;
  t->Delete(it);
  return TRUE;
}

BOOL CTreeViewCtrl::SetItemText(HTREEITEM item, std::u16string_view text) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  // The item stops being a callback item; with the mark still set TextOf would go on asking the
  // parent and ignore the new text.
  it->setData(0, kCallbackRole, false);
  it->setText(0, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  return TRUE;
}

BOOL CTreeViewCtrl::SetItemHasChildren(HTREEITEM item, BOOL hasChildren) {
  TreeWidget* t = Tree(m_hWnd);
  QTreeWidgetItem* it = t ? t->Item(item) : nullptr;
  if (!it) return FALSE;
  // Lets an item show an expand button before it has children, so that the parent can insert them
  // when it hears of the expansion.
  it->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                          : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  return TRUE;
}

int CTreeViewCtrl::SetItemHeight(int height) {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return -1;
  // The old height is the effective one, so it is a usable number even if no height was set
  // before.
  int old = GetItemHeight();
  // Zero or less returns to the height that follows from the font and the images.
  t->itemHeight = height > 0 ? height : 0;
  t->doItemsLayout();
  t->viewport()->update();
  return old;
}

int CTreeViewCtrl::GetItemHeight() const {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return -1;
  if (t->itemHeight > 0) return t->itemHeight;
  int cx = 0, cy = 0;
  ImageList_GetIconSize(t->stateImages, &cx, &cy);
  return std::max(QFontMetrics(t->font()).height() + 2, cy);
}

int CTreeViewCtrl::SetIndent(int indent) {
  TreeWidget* t = Tree(m_hWnd);
  if (!t) return -1;
  int old = t->indentation();
  t->setIndentation(std::max(indent, 0));
  return old;
}

int CTreeViewCtrl::GetIndent() const {
  TreeWidget* t = Tree(m_hWnd);
  return t ? t->indentation() : -1;
}

// ---- scroll bars ------------------------------------------------------------------
namespace {
QScrollBar* Bar(HWND hWnd, int bar) {
  Window* w = Find(hWnd);
  auto* area = w ? qobject_cast<QAbstractScrollArea*>(w->widget.data()) : nullptr;
  if (!area) return nullptr;
  // A tree lays out its items late; without this the range could still be that of the items before
  // the last change.
  if (w->kind == lr::ui::WindowKind::TreeView) static_cast<TreeWidget*>(area)->Layout();
  // Null for a bar that is neither SB_HORZ nor SB_VERT; the callers then fail or return 0.
  return bar == SB_HORZ ? area->horizontalScrollBar() : bar == SB_VERT ? area->verticalScrollBar() : nullptr;
}
}  // namespace

BOOL GetScrollInfo(HWND hWnd, int bar, SCROLLINFO* info) {
  QScrollBar* b = Bar(hWnd, bar);
  if (!b || !info) return FALSE;
  // The platform's range covers the whole content: the last position plus
  // one page.
  int page = b->pageStep();
  if (info->fMask & SIF_RANGE) {
    info->nMin = b->minimum();
    // Qt's maximum is the last position the bar can take. With positions 0 to 80 and a page of 20,
    // nMax is 80 + 20 - 1 = 99.
    info->nMax = b->maximum() + page - 1;
  }
  if (info->fMask & SIF_PAGE) info->nPage = static_cast<UINT>(page);
  if (info->fMask & SIF_POS) info->nPos = b->value();
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b->sliderPosition();
  return TRUE;
}

int GetScrollPos(HWND hWnd, int bar) {
  QScrollBar* b = Bar(hWnd, bar);
  return b ? b->value() : 0;
}

int SetScrollPos(HWND hWnd, int bar, int pos, BOOL) {
  QScrollBar* b = Bar(hWnd, bar);
  if (!b) return 0;
  int old = b->value();
  // Qt keeps the value within the bar's range, so a position too large ends at the last one. In a
  // tree the move is also reported as a scroll message.
  b->setValue(pos);
  return old;
}

// ---- CListBox ---------------------------------------------------------------------
int CListBox::AddString(std::u16string_view text) { return InsertString(-1, text); }

int CListBox::InsertString(int index, std::u16string_view text) {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  // -1 and positions past the end both append, which is how AddString works.
  if (index < 0 || index > l->count()) index = l->count();
  auto* it = new QListWidgetItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  it->setData(kDataRole, QVariant::fromValue<qulonglong>(0));
  l->insertItem(index, it);
  // Measured after the insertion because the item's data and height are stored in the item itself.
  l->MeasureItem(index);
  return index;
}

int CListBox::DeleteString(int index) {
  ListWidget* l = List(m_hWnd);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  // takeItem removes the item from the list and hands it over, so it has to be deleted here.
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
  // The failure value is LB_ERR converted to an unsigned number, so a stored value with the same
  // bits looks like a failure.
  if (!l || index < 0 || index >= l->count()) return static_cast<std::uintptr_t>(LB_ERR);
  return static_cast<std::uintptr_t>(l->item(index)->data(kDataRole).toULongLong());
}

int CListBox::GetCurSel() const {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  QListWidgetItem* it = l->currentItem();
  // An item can be current without being selected; the list then has no selection to report.
  return it && it->isSelected() ? l->row(it) : LB_ERR;
}

int CListBox::SetCurSel(int index) {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  // An index out of range, -1 among them, clears the selection and still returns LB_ERR.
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

int CListBox::GetItemHeight(int index) const {
  ListWidget* l = List(m_hWnd);
  return l ? l->ItemHeight(index) : LB_ERR;
}

int CListBox::SetItemHeight(int, int height) {
  ListWidget* l = List(m_hWnd);
  // Heights from 1 to 255 are accepted; the index is not used, since the height applies to the
  // list as a whole.
  if (!l || height <= 0 || height > 255) return LB_ERR;
  l->SetHeight(height);
  return 0;
}

int CListBox::GetItemRect(int index, RECT* rect) const {
  ListWidget* l = List(m_hWnd);
  if (!l || !rect || index < 0 || index >= l->count()) return LB_ERR;
  // Items inserted just before may not have a position yet, so the layout is brought up to date
  // first.
  l->Layout();
  QRect r = l->visualItemRect(l->item(index));
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return 0;
}

int CListBox::GetTopIndex() const {
  ListWidget* l = List(m_hWnd);
  if (!l) return LB_ERR;
  QListWidgetItem* it = l->itemAt(QPoint(1, 1));
  return it ? l->row(it) : 0;
}

UINT CListBox::ItemFromPoint(POINT pt, BOOL& outside) const {
  outside = TRUE;
  ListWidget* l = List(m_hWnd);
  // An empty list is answered here, which also keeps the clamp at the end from getting an upper
  // bound of -1.
  if (!l || l->count() == 0) return 0;
  l->Layout();
  QListWidgetItem* it = l->itemAt(QPoint(pt.x, pt.y));
  if (it && pt.x >= 0 && pt.x < l->viewport()->width()) {
    outside = FALSE;
    return static_cast<UINT>(l->row(it));
  }
  int h = l->Height();
  // Off the items the nearest row is estimated from the height: with row 4 on top, rows of 16 and
  // y 50 it is 4 + 50 / 16 = 7. The clamp then limits it to the last item, and outside stays TRUE.
  int row = h > 0 ? GetTopIndex() + std::max<LONG>(pt.y, 0) / h : 0;
  return static_cast<UINT>(std::clamp(row, 0, l->count() - 1));
}

// ---- CEdit ------------------------------------------------------------------------------
void CEdit::SetSel(int start, int end) {
  QLineEdit* e = Edit(m_hWnd);
  if (!e) return;
  if (start < 0) {  // no selection; the caret stays
    e->deselect();
    return;
  }
  int len = static_cast<int>(e->text().size());
  // A negative end means the end of the text, so 0 and -1 select everything.
  if (end < 0 || end > len) end = len;
  start = std::clamp(start, 0, len);
  // An end before the start gives a negative length, which QLineEdit takes as a selection to the
  // left of the start.
  e->setSelection(start, end - start);
}

void CEdit::GetSel(int& start, int& end) const {
  start = end = 0;
  QLineEdit* e = Edit(m_hWnd);
  if (!e) return;
  if (e->hasSelectedText()) {
    start = e->selectionStart();
    end = e->selectionEnd();
  } else {
    // Without a selection both values are the position of the caret.
    start = end = e->cursorPosition();
  }
}

void CEdit::ReplaceSel(std::u16string_view text) {
  // insert replaces the selected text, or puts the new text at the caret when nothing is selected.
  if (QLineEdit* e = Edit(m_hWnd)) e->insert(ToQ(text));
}

void CEdit::LimitText(int chars) {
  // Zero or less removes the program's limit and returns to 32767, the length QLineEdit allows by
  // default.
  if (QLineEdit* e = Edit(m_hWnd)) e->setMaxLength(chars > 0 ? chars : 32767);
}

// ---- CComboBox ----------------------------------------------------------------------------
int CComboBox::AddString(std::u16string_view text) {
  ComboWidget* c = Combo(m_hWnd);
  if (!c) return CB_ERR;
  // Remembered before the insertion, because Qt may make the first item of an empty box the
  // current one.
  int current = c->currentIndex();
  int at = c->count();
  // CBS_SORT: in text order (case-insensitive), after equal texts.
  if (Window* w = Find(m_hWnd); w && (w->style & CBS_SORT)) {
    QString t = ToQ(text);
    // The search stops at the first entry that sorts after the text: with "apple" and "Pear"
    // present, "pear" compares equal to the second and goes to position 2.
    at = 0;
    while (at < c->count() && QString::compare(c->itemText(at), t, Qt::CaseInsensitive) <= 0) ++at;
  }
  c->insertItem(at, ToQ(text), QVariant::fromValue<qulonglong>(0));
  // Adding never selects: the first item would be made current by Qt.
  if (current < 0) c->setCurrentIndex(-1);
  return at;
}

int CComboBox::GetCount() const {
  ComboWidget* c = Combo(m_hWnd);
  return c ? c->count() : CB_ERR;
}

int CComboBox::GetLBText(int index, std::u16string& text) const {
  ComboWidget* c = Combo(m_hWnd);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  QString t = c->itemText(index);
  text.assign(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
  return static_cast<int>(text.size());
}

int CComboBox::SetItemData(int index, std::uintptr_t data) {
  ComboWidget* c = Combo(m_hWnd);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  c->setItemData(index, QVariant::fromValue<qulonglong>(data));
  return 0;
}

std::uintptr_t CComboBox::GetItemData(int index) const {
  ComboWidget* c = Combo(m_hWnd);
  if (!c || index < 0 || index >= c->count()) return static_cast<std::uintptr_t>(CB_ERR);
  return static_cast<std::uintptr_t>(c->itemData(index).toULongLong());
}

int CComboBox::GetCurSel() const {
  ComboWidget* c = Combo(m_hWnd);
  // Qt's value for no current item is -1; it is mapped to CB_ERR here.
  return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
  ComboWidget* c = Combo(m_hWnd);
  if (!c) return CB_ERR;
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return CB_ERR;
  }
  // This does not emit activated, so the parent gets no CBN_SELCHANGE for a choice made by the
  // program.
  c->setCurrentIndex(index);
  return index;
}

void CComboBox::ShowDropDown(BOOL show) {
  ComboWidget* c = Combo(m_hWnd);
  if (!c) return;
  if (show)
    c->showPopup();
  else
    c->hidePopup();
}

BOOL CComboBox::GetDroppedState() const {
  ComboWidget* c = Combo(m_hWnd);
  // Answers from the flag and not from the popup's visibility, so it is already TRUE while
  // CBN_DROPDOWN is being handled.
  return c && c->dropped;
}

int CComboBox::SetDroppedWidth(int width) {
  ComboWidget* c = Combo(m_hWnd);
  if (!c || width < 0) return CB_ERR;
  // Only stored; the list takes the width the next time it drops.
  c->droppedWidth = width;
  return width;
}

int CComboBox::GetDroppedWidth() const {
  ComboWidget* c = Combo(m_hWnd);
  // The list is at least as wide as the box, so the larger of the two widths is the real one.
  return c ? std::max(c->droppedWidth, c->width()) : CB_ERR;
}

BOOL CComboBox::GetDroppedControlRect(RECT* rect) const {
  ComboWidget* c = Combo(m_hWnd);
  QWidget* frame = c && c->dropped && c->view() ? c->view()->window() : nullptr;
  if (!rect || !frame || !frame->isVisible()) return FALSE;
  // The list's frame is a window of its own, so its geometry is in screen coordinates.
  QRect g = frame->geometry();
  *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  return TRUE;
}

HWND CComboBox::GetEditHandle() const {
  ComboWidget* c = Combo(m_hWnd);
  // The field may have been destroyed since it was adopted, so the handle is checked before it is
  // given out.
  return c && ::IsWindow(c->edit) ? c->edit : nullptr;
}

// ---- CListViewCtrl ------------------------------------------------------------------------
int CListViewCtrl::InsertColumn(int column, std::u16string_view text, int format, int width) {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || column < 0) return -1;
  // A position past the end appends the column.
  column = std::min(column, l->columnCount());
  std::vector<QString> heads = l->Heads();
  std::vector<int> widths = l->Widths();
  heads.insert(heads.begin() + column, ToQ(text));
  widths.insert(widths.begin() + column, std::max(width, 0));
  // A first column takes the rows' texts as they are.
  l->SetColumns(heads, widths, l->columnCount() == 0 ? -1 : column, -1);
  // Kept in step with the columns by inserting at the same position, so the alignments to the
  // right move along.
  l->formats.insert(l->formats.begin() + column, format);
  return column;
}

BOOL CListViewCtrl::DeleteColumn(int column) {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || column < 0 || column >= l->columnCount()) return FALSE;
  std::vector<QString> heads = l->Heads();
  std::vector<int> widths = l->Widths();
  heads.erase(heads.begin() + column);
  widths.erase(widths.begin() + column);
  l->SetColumns(heads, widths, -1, column);
  // The alignment goes with its column; otherwise the columns to the right would take over the
  // wrong ones.
  l->formats.erase(l->formats.begin() + column);
  return TRUE;
}

int CListViewCtrl::GetColumnCount() const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->columnCount() : 0;
}

BOOL CListViewCtrl::SetColumnWidth(int column, int width) {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || column < 0 || column >= l->columnCount()) return FALSE;
  // quiet is not set here, so a width that really changes is reported to the parent as
  // HDN_ITEMCHANGED.
  l->setColumnWidth(column, std::max(width, 0));
  return TRUE;
}

int CListViewCtrl::GetColumnWidth(int column) const {
  ListViewWidget* l = ListView(m_hWnd);
  return l && column >= 0 && column < l->columnCount() ? l->columnWidth(column) : 0;
}

int CListViewCtrl::InsertItem(int item, std::u16string_view text) {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || item < 0) return -1;
  item = std::min(item, l->topLevelItemCount());
  auto* it = new QTreeWidgetItem;
  it->setText(0, ToQ(text));
  it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
  l->insertTopLevelItem(item, it);
  // Comes after the insertion, because RowInserted compares the number of remembered states with
  // the rows now present.
  l->RowInserted(item);
  return item;
}

BOOL CListViewCtrl::SetItemText(int item, int subItem, std::u16string_view text) {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  // Cell 0 can be written even when the list has no columns yet.
  if (!it || subItem < 0 || subItem >= std::max(l->columnCount(), 1)) return FALSE;
  it->setText(subItem, ToQ(text));
  return TRUE;
}

std::u16string CListViewCtrl::GetItemText(int item, int subItem) const {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  if (!it) return {};
  QString t = it->text(subItem);
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
}

BOOL CListViewCtrl::SetItemData(int item, LPARAM data) {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  if (!it) return FALSE;
  it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
  return TRUE;
}

LPARAM CListViewCtrl::GetItemData(int item) const {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  return it ? static_cast<LPARAM>(it->data(0, kDataRole).toLongLong()) : 0;
}

BOOL CListViewCtrl::DeleteItem(int item) {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  if (!it) return FALSE;
  // Deleting the item takes it out of the list; RowRemoved then drops its remembered state, so the
  // rows below keep theirs.
  delete it;
  l->RowRemoved(item);
  return TRUE;
}

BOOL CListViewCtrl::DeleteAllItems() {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l) return FALSE;
  l->clear();
  // Sets the remembered states to the now empty list.
  l->RowsChanged();
  return TRUE;
}

int CListViewCtrl::GetItemCount() const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->topLevelItemCount() : 0;
}

BOOL CListViewCtrl::SetItemState(int item, UINT state, UINT mask) {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  if (!it) return FALSE;
  // NoUpdate in this branch moves the focus without touching the selection, since the two bits are
  // set independently. Taking the focus away has an effect only if this row has it.
  if (mask & LVIS_FOCUSED) {
    if (state & LVIS_FOCUSED)
      l->selectionModel()->setCurrentIndex(l->indexFromItem(it), QItemSelectionModel::NoUpdate);
    else if (l->currentItem() == it)
      l->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  if (mask & LVIS_SELECTED) {
    // In a list with a single selection the old row is cleared first, so that the new one is the
    // only one left.
    if ((state & LVIS_SELECTED) && l->selectionMode() == QAbstractItemView::SingleSelection) l->clearSelection();
    it->setSelected((state & LVIS_SELECTED) != 0);
  }
  return TRUE;
}

UINT CListViewCtrl::GetItemState(int item, UINT mask) const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->StateOf(item) & mask : 0;
}

int CListViewCtrl::GetNextItem(int start, UINT flags) const {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l) return -1;
  // The selected or focused rows are known to the view: no walk over every
  // row of a long list.
  if (flags & (LVNI_SELECTED | LVNI_FOCUSED)) {
    std::vector<int> rows;
    // With both flags the candidates are the selected rows, and the test below keeps the one that
    // also has the focus.
    if (flags & LVNI_SELECTED) {
      for (const QModelIndex& i : l->selectionModel()->selectedRows()) rows.push_back(i.row());
    } else if (l->currentIndex().isValid()) {
      rows.push_back(l->currentIndex().row());
    }
    // The selection model does not promise an order, while the caller expects the next row
    // downwards.
    std::sort(rows.begin(), rows.end());
    for (int i : rows) {
      UINT s = l->StateOf(i);
      bool ok = (!(flags & LVNI_SELECTED) || (s & LVIS_SELECTED)) && (!(flags & LVNI_FOCUSED) || (s & LVIS_FOCUSED));
      if (i > start && ok) return i;
    }
    return -1;
  }
  // Reached only without a state flag, so this simply gives the row after start; -1 as start
  // begins at row 0.
  for (int i = std::max(start + 1, 0); i < l->topLevelItemCount(); ++i) {
    UINT s = l->StateOf(i);
    bool ok = (!(flags & LVNI_SELECTED) || (s & LVIS_SELECTED)) && (!(flags & LVNI_FOCUSED) || (s & LVIS_FOCUSED));
    if (ok) return i;
  }
  return -1;
}

BOOL CListViewCtrl::EnsureVisible(int item) {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  if (!it) return FALSE;
  l->scrollToItem(it);
  return TRUE;
}

BOOL CListViewCtrl::GetSubItemRect(int item, int subItem, int, RECT* rect) const {
  ListViewWidget* l = ListView(m_hWnd);
  QTreeWidgetItem* it = l ? l->topLevelItem(item) : nullptr;
  if (!it || !rect || subItem < 0 || subItem >= l->columnCount()) return FALSE;
  l->Layout();
  // The visual rectangle is relative to the viewport; ToClient adds the height of the header.
  QRect r = l->ToClient(l->visualRect(l->indexFromItem(it, subItem)));
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

BOOL CListViewCtrl::GetItemRect(int item, RECT* rect, int code) const {
  if (!GetSubItemRect(item, 0, code, rect)) return FALSE;
  // The bounds reach from the left edge of the first cell to the right edge of the last column.
  // Other codes get the first cell alone.
  if (code == LVIR_BOUNDS) {
    ListViewWidget* l = ListView(m_hWnd);
    RECT last{};
    if (l->columnCount() > 1 && GetSubItemRect(item, l->columnCount() - 1, code, &last)) rect->right = last.right;
  }
  return TRUE;
}

int CListViewCtrl::SubItemHitTest(LVHITTESTINFO* info) const {
  ListViewWidget* l = ListView(m_hWnd);
  if (!info) return -1;
  // The result is preset to a miss before the list is looked up, so a dead window leaves defined
  // values too.
  info->flags = LVHT_NOWHERE;
  info->iItem = -1;
  info->iSubItem = 0;
  if (!l) return -1;
  l->Layout();
  QPoint p = l->ToViewport(QPoint(info->pt.x, info->pt.y));
  QTreeWidgetItem* it = l->itemAt(p);
  // A negative y after the conversion means that the point lies over the header.
  if (!it || p.y() < 0) return -1;
  info->iItem = l->indexOfTopLevelItem(it);
  // Right of the last column there is no section: iItem then names the row, but the flags say
  // LVHT_NOWHERE and the return value is -1.
  int column = l->header()->logicalIndexAt(p.x());
  info->iSubItem = column < 0 ? 0 : column;
  info->flags = column < 0 ? LVHT_NOWHERE : LVHT_ONITEMLABEL;
  return column < 0 ? -1 : info->iItem;
}

COLORREF CListViewCtrl::SetBkColor(COLORREF color) {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? SwapColor(l, l->bk, color) : CLR_NONE;
}

COLORREF CListViewCtrl::SetTextColor(COLORREF color) {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? SwapColor(l, l->text, color) : CLR_NONE;
}

COLORREF CListViewCtrl::GetBkColor() const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->BkColor() : CLR_NONE;
}

COLORREF CListViewCtrl::GetTextColor() const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->TextColor() : CLR_NONE;
}

DWORD CListViewCtrl::SetExtendedListViewStyle(DWORD exStyle, DWORD mask) {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l) return 0;
  DWORD old = l->listEx;
  // A mask of 0 stands for all bits, so the whole style is replaced. With an old style of 0x21, a
  // mask of 0x20 and a new style of 0 only that bit goes, leaving 0x01.
  DWORD bits = mask ? mask : ~DWORD{0};
  l->listEx = (old & ~bits) | (exStyle & bits);
  l->viewport()->update();
  return old;
}

DWORD CListViewCtrl::GetExtendedListViewStyle() const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->listEx : 0;
}

HWND CListViewCtrl::GetHeader() const {
  ListViewWidget* l = ListView(m_hWnd);
  return l ? l->HeaderWindow() : nullptr;
}

int CListViewCtrl::FindItem(const LVFINDINFO* find, int start) const {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || !find) return -1;
  QString text = (find->flags & LVFI_STRING) && find->psz ? QString::fromUtf16(find->psz) : QString();
  // The search begins after start, so passing the last hit finds the next one and -1 searches from
  // the top.
  for (int i = std::max(start + 1, 0); i < l->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = l->topLevelItem(i);
    if ((find->flags & LVFI_PARAM) && static_cast<LPARAM>(it->data(0, kDataRole).toLongLong()) != find->lParam) continue;
    if ((find->flags & LVFI_STRING) && it->text(0) != text) continue;
    // With both flags a row has to pass both tests above; with neither there is nothing to look
    // for and the search ends with -1.
    if (find->flags & (LVFI_PARAM | LVFI_STRING)) return i;
  }
  return -1;
}

BOOL CListViewCtrl::RedrawItems(int first, int last) {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || first < 0 || last < first) return FALSE;
  l->Layout();
  QRect r;
  // The rows are joined into one rectangle over the full width and repainted together; a last
  // index past the end is cut off.
  for (int i = first; i <= last && i < l->topLevelItemCount(); ++i) {
    QRect row = l->visualItemRect(l->topLevelItem(i));
    row.setLeft(0);
    row.setRight(l->viewport()->width());
    r = r.united(row);
  }
  if (!r.isEmpty()) l->viewport()->update(r);
  return TRUE;
}

int CListViewCtrl::GetTopIndex() const {
  ListViewWidget* l = ListView(m_hWnd);
  if (!l || l->topLevelItemCount() == 0) return 0;
  l->Layout();
  // The row at the viewport's top left corner, one pixel in; without a row there the answer is 0.
  QTreeWidgetItem* it = l->itemAt(QPoint(1, 1));
  return it ? l->indexOfTopLevelItem(it) : 0;
}

// ---- CHeaderCtrl -------------------------------------------------------------------------
namespace {
// The header's window is made by the list view in HeaderWindow, and this cast rests on the kind it
// was given there.
QHeaderView* HeaderOf(HWND h) {
  Window* w = Find(h);
  return w && w->kind == lr::ui::WindowKind::Header ? static_cast<QHeaderView*>(w->widget.data()) : nullptr;
}
}  // namespace

int CHeaderCtrl::GetItemCount() const {
  QHeaderView* h = HeaderOf(m_hWnd);
  return h ? h->count() : -1;
}

std::u16string CHeaderCtrl::GetItemText(int index) const {
  QHeaderView* h = HeaderOf(m_hWnd);
  // Titles come from the model behind the header, so they are the texts that SetColumns put into
  // the header item.
  if (!h || index < 0 || index >= h->count() || !h->model()) return {};
  QString t = h->model()->headerData(index, Qt::Horizontal).toString();
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
}

BOOL CHeaderCtrl::GetItemRect(int index, RECT* rect) const {
  QHeaderView* h = HeaderOf(m_hWnd);
  if (!h || !rect || index < 0 || index >= h->count()) return FALSE;
  // The position already accounts for horizontal scrolling, so x can be negative. The rectangle is
  // relative to the header, hence the top of 0.
  int x = h->sectionViewportPosition(index);
  *rect = RECT{x, 0, x + h->sectionSize(index), h->height()};
  return TRUE;
}
