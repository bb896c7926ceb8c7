// Push buttons over QPushButton and toolbars over QToolBar; both tell their
// parent what was pressed with WM_COMMAND.
#include <QAction>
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

void Command(Window* w, int id, WORD code) {
  if (Window* p = LiveParent(w))
    Send(p, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(w->handle));
}

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

class ButtonWidget : public QPushButton {
 public:
  explicit ButtonWidget(Window* w) : w_(w) {
    setText(ToQ(w->text));
    setDefault((w->style & 0xF) == BS_DEFPUSHBUTTON);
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
      if (const QImage* img = ImageListImage(images, tb.iBitmap)) {
        b.action->setIcon(QIcon(QPixmap::fromImage(*img)));
        setIconSize(img->size());
      }
      if (tb.iString) b.action->setToolTip(QString::fromUtf16(reinterpret_cast<const char16_t*>(tb.iString)));
      b.action->setCheckable((tb.fsStyle & BTNS_CHECK) != 0);
      b.action->setChecked((tb.fsState & TBSTATE_CHECKED) != 0);
      b.action->setEnabled((tb.fsState & TBSTATE_ENABLED) != 0);
      int id = tb.idCommand;
      b.ownTip = tb.iString != 0;
      connect(b.action, &QAction::triggered, this, [this, id] { Command(w_, id, BN_CLICKED); });
      if (QWidget* bw = widgetForAction(b.action)) bw->installEventFilter(this);
    }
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
      if (info.hinst && info.lpszText && IS_INTRESOURCE(info.lpszText)) {
        auto n = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText));
        std::optional<std::u16string> t = lr::res::LoadString(info.hinst, n);
        return t ? ToQ(*t) : QString();
      }
      if (info.lpszText && !IS_INTRESOURCE(info.lpszText)) return QString::fromUtf16(info.lpszText);
      info.szText[79] = 0;
      return QString::fromUtf16(info.szText);
    }
    return {};
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::ToolTip)
      for (const Button& b : buttons)
        if (b.action && !b.ownTip && widgetForAction(b.action) == obj) b.action->setToolTip(Tip(b.id));
    return QToolBar::eventFilter(obj, e);
  }
 public:

  struct Button {
    int id = 0;
    QAction* action = nullptr;
    bool ownTip = false;
  };
  std::vector<Button> buttons;
  HIMAGELIST images = nullptr;

 private:
  Window* w_;
};

ToolBarWidget* Bar(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::ToolBar ? static_cast<ToolBarWidget*>(w->widget.data()) : nullptr;
}

}  // namespace

QWidget* CreateButtonWidget(Window* w) { return new ButtonWidget(w); }
QWidget* CreateToolBarWidget(Window* w) { return new ToolBarWidget(w); }

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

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
  QRect r = b->actionGeometry(b->buttons[static_cast<std::size_t>(index)].action);
  if (!r.isValid()) return FALSE;
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

std::u16string CToolBarCtrl::GetButtonTip(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || !b->Find(id)) return {};
  QString t = b->Tip(id);
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
}

BOOL CToolBarCtrl::HideButton(int id, BOOL hide) {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
  if (!a) return FALSE;
  a->setVisible(hide == FALSE);
  return TRUE;
}

BOOL CToolBarCtrl::IsButtonHidden(int id) const {
  ToolBarWidget* b = Bar(m_hWnd);
  QAction* a = b ? b->Find(id) : nullptr;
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
  if (!s.isValid()) {
    // No button yet: a button around an image of the toolbar's icon size.
    QToolButton probe;
    probe.setIconSize(b->iconSize());
    probe.setAutoRaise(true);
    s = probe.sizeHint();
  }
  return static_cast<DWORD>((s.width() & 0xffff) | ((s.height() & 0xffff) << 16));
}

int CToolBarCtrl::GetButtonId(int index) const {
  ToolBarWidget* b = Bar(m_hWnd);
  if (!b || index < 0 || index >= static_cast<int>(b->buttons.size())) return 0;
  return b->buttons[static_cast<std::size_t>(index)].id;
}
