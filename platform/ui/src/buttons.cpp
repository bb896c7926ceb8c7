// Push buttons over QPushButton and toolbars over QToolBar; both tell their
// parent what was pressed with WM_COMMAND.
#include <QAction>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <vector>

#include "internal.h"
#include "ui/controls.h"

namespace lr::ui::detail {
namespace {

// Packs id and code into wParam the way a WM_COMMAND handler unpacks them, with the control's
// handle in lParam. MAKEWPARAM keeps 16 bits of each, so id 0x12345 would arrive as 0x2345.
// Without a live parent nothing is sent.
void Command(Window* w, int id, WORD code) {
  if (Window* p = LiveParent(w))
    Send(p, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(w->handle));
}

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

class ButtonWidget : public QPushButton {
 public:
  explicit ButtonWidget(Window* w) : w_(w) {
    setText(ToQ(w->text));
    // The low four bits of the style hold one button type, not separate flags, so they are masked
    // out and compared as a whole.
    setDefault((w->style & 0xF) == BS_DEFPUSHBUTTON);
    // The id is read from the window at the moment of the click, so a press reports whatever id
    // the window has then.
    connect(this, &QPushButton::clicked, this, [this] { Command(w_, static_cast<int>(w_->id), BN_CLICKED); });
  }

 private:
  Window* w_;
};

class ToolBarWidget : public QToolBar {
 public:
  explicit ToolBarWidget(Window* w) : w_(w) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  // A linear search by command id; when ids repeat, the first button added wins. Null means that
  // no entry has the id.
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
      // A separator still takes a place in the list, so that positions and the button count
      // include it, but it gives up its command id so that a lookup for that id cannot land on it.
      b.id = -1;
    } else {
      b.action = addAction(QString());
      if (const QImage* img = ImageListImage(images, tb.iBitmap)) {
        b.action->setIcon(QIcon(QPixmap::fromImage(*img)));
        // The icon size belongs to the whole bar, so the image added last decides it for all
        // buttons.
        setIconSize(img->size());
      }
      if (tb.iString) b.action->setToolTip(QString::fromUtf16(reinterpret_cast<const char16_t*>(tb.iString)));
      // Checkable comes before checked, because the checked state only counts for a checkable
      // action.
      b.action->setCheckable((tb.fsStyle & BTNS_CHECK) != 0);
      b.action->setChecked((tb.fsState & TBSTATE_CHECKED) != 0);
      b.action->setEnabled((tb.fsState & TBSTATE_ENABLED) != 0);
      int id = tb.idCommand;
      // The id is captured by value, as tb belongs to the caller. The signal is triggered and not
      // toggled, so a change made through CheckButton sends no command.
      connect(b.action, &QAction::triggered, this, [this, id] { Command(w_, id, BN_CLICKED); });
    }
    buttons.push_back(b);
  }

  struct Button {
    int id = 0;
    QAction* action = nullptr;
  };
  std::vector<Button> buttons;
  // Borrowed from the caller and not freed here. Add reads it for each new button.
  HIMAGELIST images = nullptr;

 private:
  Window* w_;
};

// The kind check is what makes the cast valid; a handle of another kind of window gives null,
// which the CToolBarCtrl methods turn into their failure value.
ToolBarWidget* Bar(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ToolBar ? static_cast<ToolBarWidget*>(w->widget.data()) : nullptr;
}

}  // namespace

QWidget* CreateButtonWidget(Window* w) { return new ButtonWidget(w); }
QWidget* CreateToolBarWidget(Window* w) { return new ToolBarWidget(w); }

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

// Returns the state before the call, as "was disabled": disabling an enabled button returns FALSE,
// enabling a disabled one returns TRUE.
BOOL CButton::EnableWindow(BOOL enable) {
  Window* w = Find(m_hWnd);
  if (!w) return FALSE;
  BOOL was = !w->widget->isEnabled();
  w->widget->setEnabled(enable != FALSE);
  return was;
}

BOOL CButton::IsWindowEnabled() const {
  Window* w = Find(m_hWnd);
  return w && w->widget->isEnabled();
}

// Buttons already on the bar keep their icons; the new list serves later AddButtons calls only.
// The old list goes back to the caller.
HIMAGELIST CToolBarCtrl::SetImageList(HIMAGELIST list) {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b) return nullptr;
  HIMAGELIST old = b->images;
  b->images = list;
  return old;
}

BOOL CToolBarCtrl::AddButtons(int count, const TBBUTTON* buttons) {
  ToolBarWidget* b = Bar(m_hWnd);
  // A count of zero succeeds even with a null array.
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

BOOL CToolBarCtrl::CheckButton(int id, BOOL check) {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  // A plain push button is refused rather than silently left unchecked.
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

// Takes a position, not a command id, and separators count as positions.
BOOL CToolBarCtrl::GetItemRect(int index, RECT* rect) const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || !rect || index < 0 || index >= static_cast<int>(b->buttons.size())) return FALSE;
  QRect r = b->actionGeometry(b->buttons[static_cast<std::size_t>(index)].action);
  // QRect's right and bottom are the last pixels inside, while RECT's lie one past them, hence the
  // + 1 below: left 0 and width 24 give right() 23 and a RECT right of 24.
  if (!r.isValid()) return FALSE;
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

std::u16string CToolBarCtrl::GetButtonTip(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  if (!a) return {};
  QString t = a->toolTip();
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
}
