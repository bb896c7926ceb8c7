// Buttons (push buttons over QPushButton, check boxes, radio buttons, group
// boxes), static text and toolbars over QToolBar; buttons and toolbars tell
// their parent what was pressed with WM_COMMAND.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QResizeEvent>
#include <type_traits>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <vector>

#include "internal.h"
#include "res/res.h"
#include "ui/controls.h"

namespace lr::ui::detail {
namespace {

// The id goes into the low word of wParam and the code into the high word; lParam carries the
// handle of w. For a toolbar button the id is the button's command while the handle is the
// toolbar's. Without a live parent the press is dropped.
void Command(Window* w, int id, WORD code) {
  if (Window* p = LiveParent(w))
    Send(p, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(w->handle));
}

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The push button, check box, radio button and group box of the button
// kind, by the style's type. An automatic check box or radio button changes
// its own state when clicked; the others leave that to their parent.
template <class Base>
class StateButton : public Base {
 public:
  // The widget keeps the Window pointer and reads its style, text and id again on later clicks and
  // resizes, so the Window has to outlive it.
  explicit StateButton(Window* w) : w_(w) {
    this->setText(ToQ(w->text));
    DWORD type = w->style & BS_TYPEMASK;
    // With an automatic type Qt has already changed the state when clicked is emitted, so a parent
    // that asks with BM_GETCHECK inside BN_CLICKED gets the new one. With BS_CHECKBOX it gets the
    // old one and sets the new state itself.
    automatic_ = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
    // Radio buttons exclude each other by their group, which the dialog sets.
    if constexpr (std::is_same_v<Base, QRadioButton>) this->setAutoExclusive(false);
    // ButtonDefault accepts BST_INDETERMINATE only for a box that is tristate, so this choice
    // decides what BM_SETCHECK can set later.
    if constexpr (std::is_same_v<Base, QCheckBox>)
      this->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    // BS_LEFTTEXT: the text left of the box.
    if (w->style & BS_LEFTTEXT) this->setLayoutDirection(Qt::RightToLeft);
    // The signal is clicked, not toggled: a state set by the program is no press and must not
    // reach the parent as BN_CLICKED.
    QObject::connect(this, &QAbstractButton::clicked, this,
                     [this] { Command(w_, static_cast<int>(w_->id), BN_CLICKED); });
  }

 protected:
  // BS_MULTILINE: the text wraps at words within the button's width.
  void resizeEvent(QResizeEvent* e) override {
    Base::resizeEvent(e);
    if (!(w_->style & BS_MULTILINE)) return;
    QStyleOptionButton option;
    option.initFrom(this);
    // The space in front of the text is the indicator, the style's label spacing and 2 pixels.
    // With a 13 pixel indicator and a spacing of 6, a button 120 wide leaves 120 - 21 = 99 pixels
    // for the text.
    int indicator = this->style()->pixelMetric(std::is_same_v<Base, QRadioButton> ? QStyle::PM_ExclusiveIndicatorWidth
                                                                                  : QStyle::PM_IndicatorWidth,
                                               &option, this) +
                    this->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this) + 2;
    // At least 10 pixels are assumed, so a button narrower than its indicator does not wrap at a
    // negative width.
    int room = std::max(this->width() - indicator, 10);
    QFontMetrics fm(this->font());
    QStringList lines;
    QString line;
    // The words come from the window's text, not from the widget's, which may already hold the
    // line breaks of an earlier width. Runs of spaces shrink to one, since empty parts are
    // skipped.
    for (const QString& word : ToQ(w_->text).split(u' ', Qt::SkipEmptyParts)) {
      QString tried = line.isEmpty() ? word : line + u' ' + word;
      // The test for an empty line lets a word wider than the room stand alone on its line instead
      // of pushing out an empty line before it.
      if (!line.isEmpty() && fm.horizontalAdvance(tried) > room) {
        lines << line;
        line = word;
      } else {
        line = tried;
      }
    }
    // The loop stores a line when the next word overflows it, so the last one is still pending
    // here.
    if (!line.isEmpty()) lines << line;
    this->setText(lines.join(u'\n'));
  }

  // A click changes the state of the automatic kinds only (the group of a
  // radio button also clears its previous one this way).
  void nextCheckState() override {
    // Qt calls this on a click before it emits clicked. Leaving it without effect keeps the shown
    // state until the parent sends BM_SETCHECK.
    if (automatic_) Base::nextCheckState();
  }

 private:
  Window* w_;
  bool automatic_ = false;
};

class PushButtonWidget : public QPushButton {
 public:
  explicit PushButtonWidget(Window* w) : w_(w) {
    setText(ToQ(w->text));
    setDefault((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    // In a QDialog Qt turns autoDefault on for push buttons, and the focused one would then take
    // over the default. Here the default follows BS_DEFPUSHBUTTON alone.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Command(w_, static_cast<int>(w_->id), BN_CLICKED); });
  }

 private:
  Window* w_;
};

class StaticWidget : public QLabel {
 public:
  explicit StaticWidget(Window* w) {
    DWORD type = w->style & SS_TYPEMASK;
    // A type other than SS_CENTER and SS_RIGHT falls back to left alignment.
    setAlignment((type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                 Qt::AlignTop);
    setWordWrap(true);
    SetText(w);
  }
  void SetText(Window* w) {
    // "&x" marks a mnemonic, which a label without a buddy does not show.
    QString t = ToQ(w->text);
    if (!(w->style & SS_NOPREFIX)) {
      QString shown;
      for (qsizetype i = 0; i < t.size(); ++i) {
        // The mark is skipped and the character after it is taken as it is: "Save && e&xit" shows
        // as "Save & exit". A lone "&" at the very end has nothing to mark and stays.
        if (t[i] == u'&' && i + 1 < t.size()) ++i;
        shown += t[i];
      }
      t = shown;
    }
    setText(t);
  }
};

// A group box is of the button kind too, but QGroupBox is no QAbstractButton, so it gives null
// here. ShowOwnText relies on that to reach its title branch.
QAbstractButton* AsButton(Window* w) {
  return w && w->kind == WindowKind::Button ? qobject_cast<QAbstractButton*>(w->widget.data()) : nullptr;
}

class ToolBarWidget : public QToolBar {
 public:
  explicit ToolBarWidget(Window* w) : w_(w) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  // The first match wins when two buttons share an id. Separators are stored under -1 and so do
  // not answer to a command id.
  QAction* Find(int id) const {
    for (const Button& b : buttons)
      if (b.id == id && b.action) return b.action;
    return nullptr;
  }
  void Add(const TBBUTTON& tb) {
    Button b;
    b.id = tb.idCommand;
    if (tb.fsStyle & BTNS_SEP) {
      b.action = addSeparator();
      b.id = -1;
    } else {
      b.action = addAction(QString());
      // The icon is fetched at this moment, so the image list has to be set before the buttons are
      // added; SetImageList alone does not change the buttons already there.
      if (const QImage* img = ImageListImage(images, tb.iBitmap)) {
        b.action->setIcon(QIcon(QPixmap::fromImage(*img)));
        // The icon size belongs to the whole bar: the image added last decides it.
        setIconSize(img->size());
      }
      if (tb.iString) b.action->setToolTip(QString::fromUtf16(reinterpret_cast<const char16_t*>(tb.iString)));
      b.action->setCheckable((tb.fsStyle & BTNS_CHECK) != 0);
      b.action->setChecked((tb.fsState & TBSTATE_CHECKED) != 0);
      b.action->setEnabled((tb.fsState & TBSTATE_ENABLED) != 0);
      int id = tb.idCommand;
      b.ownTip = tb.iString != 0;
      // A QAction emits triggered for the user's press but not for setChecked, so CheckButton
      // sends no WM_COMMAND. The id is captured by value because b is a local that goes away.
      connect(b.action, &QAction::triggered, this, [this, id] { Command(w_, id, BN_CLICKED); });
      // The tool button receives the tooltip event, not the bar, so the bar has to filter it to
      // ask for the text in time.
      if (QWidget* bw = widgetForAction(b.action)) bw->installEventFilter(this);
    }
    // Separators are stored as well, so the indexes of GetItemRect and GetButtonId and the count
    // of GetButtonCount include them.
    buttons.push_back(b);
  }

  // The tip of a button: its own text, else the parent's answer.
  QString Tip(int id) {
    for (const Button& b : buttons) {
      if (b.id != id || !b.action) continue;
      if (b.ownTip) return b.action->toolTip();
      Window* p = LiveParent(w_);
      if (!p) return {};
      NMTTDISPINFOW info;
      info.hdr.hwndFrom = w_->handle;
      info.hdr.idFrom = static_cast<std::uintptr_t>(id);
      info.hdr.code = TTN_NEEDTEXTW;
      // The tooltip's request names the button, not the toolbar.
      Send(p, WM_NOTIFY, static_cast<WPARAM>(w_->id), reinterpret_cast<LPARAM>(&info.hdr));
      // The parent can answer with a string resource: a pointer value that is really a small
      // number, such as 105, names string 105 of hinst. It must not be read as an address, hence
      // this test before the next one.
      if (info.hinst && info.lpszText && IS_INTRESOURCE(info.lpszText)) {
        auto n = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText));
        std::optional<std::u16string> t = lr::res::LoadString(info.hinst, n);
        return t ? ToQ(*t) : QString();
      }
      if (info.lpszText && !IS_INTRESOURCE(info.lpszText)) return QString::fromUtf16(info.lpszText);
      // The last place of the buffer is forced to zero, so a parent that filled it completely
      // still gives a text that ends.
      info.szText[79] = 0;
      return QString::fromUtf16(info.szText);
    }
    return {};
  }

 protected:
  // The tip is refreshed just before Qt shows it, so the parent can change its answer between two
  // hovers. The event then goes on to QToolBar, as the filter does not consume it.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::ToolTip)
      for (const Button& b : buttons)
        if (b.action && !b.ownTip && widgetForAction(b.action) == obj) b.action->setToolTip(Tip(b.id));
    return QToolBar::eventFilter(obj, e);
  }
 public:

  struct Button {
    int id = 0;
    // The action belongs to the toolbar that created it; this is a plain reference.
    QAction* action = nullptr;
    bool ownTip = false;
  };
  std::vector<Button> buttons;
  // The bar holds the handle without freeing it; SetImageList hands the previous one back to its
  // caller.
  HIMAGELIST images = nullptr;

 private:
  Window* w_;
};

// The check of the kind is what makes the cast valid: CreateToolBarWidget makes a ToolBarWidget
// for such a window. An unknown handle or another kind gives null, which the CToolBarCtrl methods
// turn into their failure value.
ToolBarWidget* Bar(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ToolBar ? static_cast<ToolBarWidget*>(w->widget.data()) : nullptr;
}

}  // namespace

QWidget* CreateButtonWidget(Window* w) {
  switch (w->style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return new StateButton<QCheckBox>(w);
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return new StateButton<QRadioButton>(w);
    case BS_GROUPBOX: {
      auto* box = new QGroupBox(ToQ(w->text));
      // A group box only frames the controls laid over it.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      return box;
    }
    default: return new PushButtonWidget(w);
  }
}

QWidget* CreateStaticWidget(Window* w) { return new StaticWidget(w); }

void ShowOwnText(Window* w) {
  if (w->kind == WindowKind::Static) {
    static_cast<StaticWidget*>(w->widget.data())->SetText(w);
  } else if (auto* b = AsButton(w)) {
    b->setText(ToQ(w->text));
  } else if (auto* g = qobject_cast<QGroupBox*>(w->widget.data())) {
    g->setTitle(ToQ(w->text));
  }
}

// Returns false for what it does not handle, so the caller can go on with the message. Push
// buttons end here at once because they are not checkable.
bool ButtonDefault(Window* w, UINT msg, WPARAM wParam, LRESULT& result) {
  QAbstractButton* b = AsButton(w);
  if (!b || !b->isCheckable()) return false;
  auto* box = qobject_cast<QCheckBox*>(b);
  if (msg == BM_GETCHECK) {
    Qt::CheckState state = box ? box->checkState() : b->isChecked() ? Qt::Checked : Qt::Unchecked;
    result = state == Qt::Checked ? BST_CHECKED : state == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
    return true;
  }
  if (msg == BM_SETCHECK) {
    // The state set by the program: no BN_CLICKED.
    QSignalBlocker quiet(b);
    // An indeterminate state asked of a box with two states becomes unchecked.
    if (box)
      box->setCheckState(wParam == BST_CHECKED ? Qt::Checked
                         : wParam == BST_INDETERMINATE && box->isTristate() ? Qt::PartiallyChecked
                                                                             : Qt::Unchecked);
    else if (QButtonGroup* g = b->group(); g && g->exclusive() && wParam != BST_CHECKED) {
      // An exclusive group lets its checked button go only so.
      g->setExclusive(false);
      b->setChecked(false);
      // Exclusiveness comes back right away, so the next click on a radio button still clears the
      // others of its group.
      g->setExclusive(true);
    } else {
      b->setChecked(wParam == BST_CHECKED);
    }
    result = 0;
    return true;
  }
  return false;
}
QWidget* CreateToolBarWidget(Window* w) { return new ToolBarWidget(w); }

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

int CButton::GetCheck() const { return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK)); }
void CButton::SetCheck(int check) { ::SendMessage(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check)); }

HIMAGELIST CToolBarCtrl::SetImageList(HIMAGELIST list) {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b) return nullptr;
  HIMAGELIST old = b->images;
  b->images = list;
  return old;
}

HIMAGELIST CToolBarCtrl::GetImageList() const {
  ToolBarWidget* b = Bar(m_hWnd);
  return b ? b->images : nullptr;
}

// No buttons and a null array is a valid call and succeeds; a null array with a positive count
// fails before anything is added.
BOOL CToolBarCtrl::AddButtons(int count, const TBBUTTON* buttons) {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || count < 0 || (count > 0 && !buttons)) return FALSE;
  for (int i = 0; i < count; ++i) b->Add(buttons[i]);
  return TRUE;
}

int CToolBarCtrl::GetButtonCount() const {
  ToolBarWidget* b = Bar(m_hWnd);
  return b ? static_cast<int>(b->buttons.size()) : 0;
}

BOOL CToolBarCtrl::EnableButton(int id, BOOL enable) {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  if (!a) return FALSE;
  a->setEnabled(enable != FALSE);
  return TRUE;
}

// Fails for a button made without BTNS_CHECK, which has no checked state to set.
BOOL CToolBarCtrl::CheckButton(int id, BOOL check) {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  if (!a || !a->isCheckable()) return FALSE;
  a->setChecked(check != FALSE);
  return TRUE;
}

BOOL CToolBarCtrl::IsButtonEnabled(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  return a && a->isEnabled();
}

BOOL CToolBarCtrl::IsButtonChecked(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  return a && a->isChecked();
}

BOOL CToolBarCtrl::GetItemRect(int index, RECT* rect) const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || !rect || index < 0 || index >= static_cast<int>(b->buttons.size())) return FALSE;
  // QRect's right and bottom are the last pixels inside, RECT's are one past them. A button at x
  // 10 that is 24 wide has right() 33 and gets 34 in the RECT.
  QRect r = b->actionGeometry(b->buttons[static_cast<std::size_t>(index)].action);
  if (!r.isValid()) return FALSE;
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

std::u16string CToolBarCtrl::GetButtonTip(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || !b->Find(id)) return {};
  // For a button without a text of its own this sends the parent a WM_NOTIFY, just as hovering
  // does.
  QString t = b->Tip(id);
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
}

BOOL CToolBarCtrl::HideButton(int id, BOOL hide) {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  if (!a) return FALSE;
  // A hidden button keeps its place in buttons, so the indexes of the others do not move.
  a->setVisible(hide == FALSE);
  return TRUE;
}

BOOL CToolBarCtrl::IsButtonHidden(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  // An unknown id answers FALSE, the same as a visible button.
  return a && !a->isVisible();
}

DWORD CToolBarCtrl::GetButtonSize() const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b) return 0;
  QSize s;
  for (const auto& btn : b->buttons)
    if (QWidget* w = btn.action ? b->widgetForAction(btn.action) : nullptr) {
      s = w->sizeHint();
      break;
    }
  // A QSize starts out invalid (-1 by -1) and so tells whether the loop found a widget.
  if (!s.isValid()) {
    // No button yet: a button around an image of the toolbar's icon size.
    QToolButton probe;
    probe.setIconSize(b->iconSize());
    probe.setAutoRaise(true);
    s = probe.sizeHint();
  }
  // The width is the low word and the height the high word: 24 by 22 gives 0x00160018.
  return static_cast<DWORD>((s.width() & 0xffff) | ((s.height() & 0xffff) << 16));
}

int CToolBarCtrl::GetButtonId(int index) const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || index < 0 || index >= static_cast<int>(b->buttons.size())) return 0;
  // A separator answers -1, while an index out of range answers 0.
  return b->buttons[static_cast<std::size_t>(index)].id;
}
