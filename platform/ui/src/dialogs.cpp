// Dialogs from dialog templates over QDialog, their modal runs as nested
// loops of the layer, message boxes over QMessageBox and the file dialogs
// over QFileDialog.
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <map>
#include <vector>

#include "internal.h"
#include "ui/gdi.h"

namespace lr::ui::detail {
namespace {

// Converts by length, so a view into a longer text works without a terminating zero.
QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
// size() counts UTF-16 units, so both halves of a surrogate pair are kept.
std::u16string FromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// What the layer keeps of a dialog besides its window record.
struct DialogState {
  // The first template item with WS_TABSTOP, or null without one. SendInitDialog offers it to the
  // handler and focuses it when the answer is nonzero.
  HWND firstTabStop = nullptr;
  // Set by RunModal before WM_INITDIALOG goes out. DialogDefault ends only dialogs that have it,
  // and EndDialog hides only those that do not.
  bool modal = false;
  bool running = false;
  // May be set before any loop exists, by an EndDialog inside the WM_INITDIALOG handler; RunModal
  // then never shows the dialog.
  bool ended = false;
  // Kept at full width here, because the loop is handed only an int cut from it; RunModal reads
  // its answer from this field.
  INT_PTR result = IDCANCEL;
  // Points to a loop on RunModal's stack, so it is valid only during that call and is set back to
  // null as soon as Run returns.
  MessageLoop* loop = nullptr;
};
// A std::map keeps its entries in place when others are added, so a reference to one state
// survives the creation of further dialogs until its own entry is erased.
std::map<HWND, DialogState>& Dialogs() {
  static std::map<HWND, DialogState> d;
  return d;
}
// Null once the dialog's widget is destroyed. Look the state up again after sending a message or
// running a loop, since either may have destroyed the dialog.
DialogState* StateOf(HWND h) {
  auto it = Dialogs().find(h);
  return it == Dialogs().end() ? nullptr : &it->second;
}

// The modal windows running now, innermost last.
std::vector<HWND>& ModalStack() {
  // Modal runs nest: a message box opened from a dialog stands behind that dialog here, and
  // searches from the back find it first.
  static std::vector<HWND> s;
  return s;
}
// Keeps a handle on the stack for exactly one scope, so that each way out of a modal run takes it
// off. A copy would take it off twice, hence no copying.
struct ModalEntry {
  explicit ModalEntry(HWND h) : h_(h) { ModalStack().push_back(h); }
  ~ModalEntry() {
    auto& s = ModalStack();
    // Removes by value instead of popping the back, so it does not depend on the handle being the
    // last one.
    s.erase(std::remove(s.begin(), s.end(), h_), s.end());
  }
  ModalEntry(const ModalEntry&) = delete;
  ModalEntry& operator=(const ModalEntry&) = delete;
  HWND h_;
};

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(Window* w) : handle_(w->handle) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // The background is the style's; the dialog's map may draw over it.
    if (Window* w = Find(handle_)) {
      LRESULT r = 0;
      // The answer is dropped, since a Qt paint event has no use for one.
      RunTargets(w, WM_PAINT, 0, 0, r);
    }
  }
  // Keys reach the dialog as messages (Return, Escape: the layer's dialog
  // keys); QDialog's own handling would end it behind the layer's back.
  void keyPressEvent(QKeyEvent* e) override { e->ignore(); }

 private:
  // A handle instead of a pointer to the record: each paint looks it up again and does nothing if
  // the record has gone.
  HWND handle_;
};

// The font of a template: the system's dialog font for the faces of the
// original platform's dialogs, else the face named.
HFONT TemplateFont(const res::DialogTemplate& t) {
  static const char16_t* const kSystemFaces[] = {u"MS Sans Serif", u"MS Shell Dlg", u"MS Shell Dlg 2",
                                                 u"Microsoft Sans Serif", u"Tahoma", u"Segoe UI"};
  // Zeroed, so the face name starts out empty and whatever is copied into it later stays
  // terminated.
  LOGFONT lf{};
  // Points to pixels at 96 dpi, rounded to nearest: 8 points give (768 + 36) / 72 = 11. The minus
  // sign marks it as the height of the characters, not of the line cell.
  lf.lfHeight = -((static_cast<LONG>(t.pointSize) * 96 + 36) / 72);
  lf.lfWeight = FW_NORMAL;
  // A system face leaves lfFaceName empty, and MakeFont then takes its own default family.
  bool system = t.fontFace.empty() ||
                std::any_of(std::begin(kSystemFaces), std::end(kSystemFaces), [&](const char16_t* f) {
                  return QString::compare(ToQ(t.fontFace), ToQ(f), Qt::CaseInsensitive) == 0;
                });
  if (!system) {
    // One element is left over for the terminating zero; longer names are cut.
    std::size_t n = std::min<std::size_t>(t.fontFace.size(), LF_FACESIZE - 1);
    std::copy_n(t.fontFace.begin(), n, lf.lfFaceName);
  }
  // The caller owns the font. DialogSize deletes it at once, CreateDialogWindow when the dialog's
  // widget is destroyed.
  return CreateFontIndirect(&lf);
}

// The base units of a font: the average width of the letters and the
// height of a line, as dialog units are measured.
QSize BaseUnits(HFONT font) {
  QFontMetrics fm(FontOf(font));
  int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The text has 52 letters, so width / 26 is twice the average, and adding one before halving
  // rounds it. A width of 340 gives 13, then 14 / 2 = 7.
  return QSize((width / 26 + 1) / 2, fm.height());
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// With a base of 7 by 13, an item of 50 by 14 units becomes 352 / 4 = 88 by 186 / 8 = 23 pixels.
// Position and size are rounded separately, so equal sizes in units stay equal in pixels wherever
// the item lies.
RECT ToPixels(QSize units, short x, short y, short cx, short cy) {
  auto px = [&](int v, int base, int div) { return (v * base + div / 2) / div; };
  int left = px(x, units.width(), 4), top = px(y, units.height(), 8);
  return RECT{left, top, left + px(cx, units.width(), 4), top + px(cy, units.height(), 8)};
}

// The match is exact, lower case included. An unknown kind becomes Generic, so it does not by
// itself make the dialog fail.
WindowKind KindOf(const std::string& kind) {
  if (kind == "static") return WindowKind::Static;
  if (kind == "button") return WindowKind::Button;
  if (kind == "edit") return WindowKind::Edit;
  if (kind == "combobox") return WindowKind::ComboBox;
  if (kind == "listbox") return WindowKind::ListBox;
  if (kind == "listview") return WindowKind::ListView;
  if (kind == "treeview") return WindowKind::TreeView;
  if (kind == "datetime") return WindowKind::DateTimePicker;
  if (kind == "toolbar") return WindowKind::ToolBar;
  return WindowKind::Generic;
}

// The layer's windows own their objects; a plain child of a template has
// nobody's message map.
QWidget* WidgetOf(HWND h) {
  Window* w = Find(h);
  return w ? w->widget.data() : nullptr;
}

// Shows a widget of the window system's own modally, owned by owner, and
// runs a loop of the layer until it is done; its result.
int RunForeignModal(QDialog* dialog) {
  // Becomes null if the dialog is deleted while the loop runs, which makes the check after the
  // loop possible.
  QPointer<QDialog> guard(dialog);
  int result = QDialog::Rejected;
  MessageLoop loop(nullptr);
  QObject::connect(dialog, &QDialog::finished, dialog, [&](int r) {
    // Stored here because the value returned by loop.Run() is not used.
    result = r;
    loop.End(r);
  });
  // Qt applies the modality when the window is shown, so it is set before show(). exec() is not
  // used, because it would run Qt's own loop instead of the layer's.
  dialog->setWindowModality(Qt::ApplicationModal);
  // Qt places the dialog itself (over its owner, kept on the screen).
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  loop.Run();
  // Still visible means that finished has not come and the loop stopped for another reason.
  if (guard && guard->isVisible()) {
    // Ended by a quit request: the dialog closes as cancelled.
    QObject::disconnect(guard, &QDialog::finished, nullptr, nullptr);
    // reject() emits finished, so the connection is cut first; otherwise the slot would end a loop
    // that has already stopped.
    guard->reject();
    result = QDialog::Rejected;
  }
  return result;
}

// An owner may be a control inside a window; window() goes up to the top-level widget. An owner
// that is not found gives a dialog without one.
QWidget* OwnerWidget(HWND owner) {
  QWidget* o = WidgetOf(owner);
  return o ? o->window() : nullptr;
}

}  // namespace

QWidget* CreateDialogWidget(Window* w, QWidget* parent) {
  auto* d = new DialogWidget(w);
  if (parent) {
    // Qt::Widget takes the window flag off the QDialog, so it is embedded in its parent instead of
    // floating as a window.
    d->setParent(parent, Qt::Widget);
    // A child widget otherwise lets its parent's background show through.
    d->setAutoFillBackground(true);
  }
  return d;
}

// Returns true when the message is dealt with here. The result is 0 in all cases.
bool DialogDefault(Window* w, UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
  result = 0;
  // Sent as a command instead of ending the dialog directly, so that the dialog's own IDCANCEL
  // handler can act on a close as it does on the button.
  if (msg == WM_CLOSE) {
    // Closing a dialog by its frame is its Cancel.
    Send(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
  }
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    DialogState* s = StateOf(w->handle);
    // The button's id becomes the dialog's result. In a modeless dialog the command counts as
    // handled but ends nothing.
    if (s && s->modal) EndDialog(w->handle, LOWORD(wParam));
    return true;
  }
  return false;
}

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

namespace lr::ui {

// Works out the client size of a template without making a window, by the same steps as
// CreateDialogWindow, so the two agree. The frame is not included.
SIZE DialogSize(const res::DialogTemplate& t) {
  if (!HasWindowSystem()) return SIZE{0, 0};
  HFONT font = TemplateFont(t);
  RECT r = ToPixels(BaseUnits(font), 0, 0, t.cx, t.cy);
  DeleteObject(font);
  return SIZE{RectWidth(r), RectHeight(r)};
}

HWND CreateDialogWindow(MessageTarget* target, const res::DialogTemplate& t, HWND parent) {
  if (!HasWindowSystem()) return nullptr;
  // The style decides what parent means: the containing window for a child dialog, the owner for
  // any other.
  bool child = (t.style & WS_CHILD) != 0;
  // A child cannot exist without its container, while a pop-up may go without an owner.
  if (child && !Find(parent)) return nullptr;
  HFONT font = TemplateFont(t);
  QSize units = BaseUnits(font);
  RECT client = ToPixels(units, 0, 0, t.cx, t.cy);
  // The dialog stays hidden while it is filled; InitDialog or RunModal shows it later.
  DWORD style = t.style & ~DWORD{WS_VISIBLE};
  // A pop-up is made without a parent here and gets its owner and window flags together further
  // down.
  HWND h = CreateWindowFor(target, WindowKind::Dialog, child ? parent : nullptr, client, t.caption.c_str(), style,
                           t.exStyle, 0);
  Window* w = Find(h);
  if (!w) return nullptr;
  // MapDialogRect needs the same units later, after the template is gone.
  w->dialogUnits = units;
  auto* dialog = static_cast<QDialog*>(w->widget.data());
  // Must exist before the items are made, since the first tab stop is recorded in it.
  Dialogs()[h] = DialogState{};
  // The dialog's font goes with it.
  QObject::connect(dialog, &QObject::destroyed, [h, font] {
    // The handle and the font are captured by value, because this runs long after the creating
    // function has returned. The failure path below relies on it too.
    Dialogs().erase(h);
    DeleteObject(font);
  });
  if (!child) {
    // CustomizeWindowHint switches off Qt's default title bar buttons, so close and help appear
    // only if the template asks for them.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((t.style & DS_CONTEXTHELP) || (t.exStyle & WS_EX_CONTEXTHELP)) flags |= Qt::WindowContextHelpButtonHint;
    dialog->setParent(OwnerWidget(parent), flags);
    dialog->setWindowTitle(ToQ(t.caption));
    // Without a sizing frame the user must not resize the dialog, so its smallest and largest
    // sizes are both the client size.
    if (!(t.style & WS_THICKFRAME)) dialog->setFixedSize(RectWidth(client), RectHeight(client));
  }
  // The dialog and its items share this one font, so it must not be deleted before them.
  SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // The children in tab order; radio buttons of one group exclude each other.
  QButtonGroup* group = nullptr;
  // True at the start, so the first radio button opens a group even without WS_GROUP.
  bool firstOfGroup = true;
  DialogState& state = Dialogs()[h];
  for (const res::DialogItem& item : t.items) {
    if (item.style & WS_GROUP) firstOfGroup = true;
    RECT r = ToPixels(units, item.x, item.y, item.cx, item.cy);
    WindowKind kind = KindOf(item.kind);
    // Cut to 16 bits, the width of the id in the low word of WM_COMMAND: an id of -1 becomes
    // 65535.
    UINT id = static_cast<UINT>(static_cast<WORD>(item.id));
    // Made hidden whatever the template says, and shown at the end of the round when font, size
    // and state are set.
    HWND c = CreateWindowFor(nullptr, kind, h, r, item.text.c_str(), item.style & ~DWORD{WS_VISIBLE}, item.exStyle, id);
    Window* cw = Find(c);
    if (!cw) {
      // One item that cannot be made fails the whole dialog. Destroying it also releases the font
      // and the state.
      DestroyWindow(h);
      return nullptr;
    }
    SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (kind == WindowKind::ComboBox) {
      // The template's height includes the dropped list; the box is a line,
      // and the list shows as many items as the rest holds (three at least).
      auto* combo = static_cast<QComboBox*>(cw->widget.data());
      int box = combo->sizeHint().height();
      combo->resize(combo->width(), box);
      // At least 1, as the next line divides by it.
      int item = std::max(QFontMetrics(combo->font()).height() + 2, 1);
      // For a template height of 100 pixels, a box of 24 and lines of 19, (100 - 24) / 19 = 4
      // items show. A height of 50 gives 1, raised to 3.
      combo->setMaxVisibleItems(std::max(3, (RectHeight(r) - box) / item));
    }
    if (kind == WindowKind::Button && (item.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      // Radio buttons A (WS_GROUP), B, C (WS_GROUP), D form the sets A, B and C, D. The test for a
      // null group covers a first radio button that comes after other controls.
      if (firstOfGroup || !group) {
        // Parented to the dialog, which deletes it.
        group = new QButtonGroup(dialog);
        group->setExclusive(true);
      }
      group->addButton(static_cast<QAbstractButton*>(cw->widget.data()));
    }
    if (item.style & WS_DISABLED) cw->widget->setEnabled(false);
    // The Tab key passes over the control, but a click can still focus it.
    if (!(item.style & WS_TABSTOP)) cw->widget->setFocusPolicy(Qt::ClickFocus);
    if ((item.style & WS_TABSTOP) && !state.firstTabStop) state.firstTabStop = c;
    if (item.style & WS_VISIBLE) cw->widget->show();
    firstOfGroup = false;
  }
  // Tab order: the order of the template.
  QWidget* previous = nullptr;
  for (Window* c : ChildrenOf(h)) {
    if (!(c->style & WS_TABSTOP)) continue;
    // Links neighbours pair by pair, OK to Cancel and then Cancel to Apply, so it runs only when
    // all the widgets exist.
    if (previous) QWidget::setTabOrder(previous, c->widget);
    previous = c->widget;
  }
  return h;
}

namespace {

void SendInitDialog(HWND h, LPARAM init) {
  DialogState* s = StateOf(h);
  // Copied out before the message is sent, because the handler may destroy the dialog and its
  // state.
  HWND first = s ? s->firstTabStop : nullptr;
  // A nonzero answer asks for the default focus; zero means that the handler has placed the focus
  // itself.
  LRESULT focus = SendMessage(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  if (!IsWindow(h)) return;
  if (focus && first && IsWindow(first)) {
    // The reason matters: an edit line focused as if by Tab selects its whole text.
    if (Window* w = Find(first)) w->widget->setFocus(Qt::TabFocusReason);
  }
}

}  // namespace

// The start of a modeless dialog. The handler runs before the window shows, so its changes are not
// seen happening, and it may destroy the dialog, hence the second check.
void InitDialog(HWND h, LPARAM init, bool show) {
  SendInitDialog(h, init);
  if (show && IsWindow(h)) ShowWindow(h, SW_SHOW);
}

namespace {

// The dialog shows over the window it was made owned by.
INT_PTR RunModal(HWND h, LPARAM init, bool destroy) {
  Window* w = Find(h);
  DialogState* s = StateOf(h);
  // -1 tells a dialog that could not run from one closed by a button.
  if (!w || !s) return -1;
  // Comes before WM_INITDIALOG, so that an EndDialog in the handler just records its result.
  s->modal = true;
  auto* dialog = static_cast<QDialog*>(w->widget.data());
  dialog->setWindowModality(Qt::ApplicationModal);
  SendInitDialog(h, init);
  // The handler may have destroyed the dialog, so the old pointer must not be used again.
  s = StateOf(h);
  INT_PTR result = s ? s->result : INT_PTR{IDCANCEL};
  // A dialog already ended or destroyed in its handler never appears and gets no loop.
  if (s && !s->ended && IsWindow(h)) {
    ModalEntry entry(h);
    MessageLoop loop(nullptr);
    // From here on EndDialog can stop the loop.
    s->loop = &loop;
    s->running = true;
    // Qt places a dialog that was never moved: over its owner's window (on
    // the screen without one), frame and all inside the screen's work area.
    dialog->setAttribute(Qt::WA_Moved, false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    // Does not return until EndDialog stops the loop or a quit request does.
    loop.Run();
    // Null if the dialog was destroyed while running; the result read before the loop then stands.
    if ((s = StateOf(h))) {
      s->loop = nullptr;
      s->running = false;
      // A loop stopped without EndDialog counts as Cancel.
      result = s->ended ? s->result : INT_PTR{IDCANCEL};
    }
  } else if (s) {
    result = s->result;
  }
  if (IsWindow(h)) {
    ShowWindow(h, SW_HIDE);
    // TabbedFrame::Run passes false, because the frame keeps its window until its destructor.
    if (destroy) DestroyWindow(h);
  }
  return result;
}

}  // namespace

// The second parameter is ignored: the owner was settled when the window was made. The window is
// destroyed on return, so the handle is dead afterwards.
INT_PTR RunModalDialog(HWND h, HWND, LPARAM init) { return RunModal(h, init, true); }

std::vector<std::u16string> FontFamilies() {
  std::vector<std::u16string> out;
  if (!HasWindowSystem()) return out;
  for (const QString& f : QFontDatabase::families()) out.push_back(FromQ(f));
  return out;
}

// Searches from the innermost modal window outwards for an exact caption. Message boxes and file
// dialogs are found as well, since they put themselves on the stack.
HWND FindModalWindow(std::u16string_view caption) {
  auto& stack = ModalStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (IsWindow(*it) && GetWindowText(*it) == caption) return *it;
  return nullptr;
}

// A handle stays on the stack until its modal run unwinds, even if its window is already
// destroyed; such handles are skipped.
HWND ActiveModalWindow() {
  auto& stack = ModalStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (IsWindow(*it)) return *it;
  return nullptr;
}

namespace {

std::optional<std::u16string> RunFileDialog(HWND owner, const FileDialogOptions& o, bool save) {
  if (!HasWindowSystem()) return std::nullopt;
  QFileDialog dialog(OwnerWidget(owner));
  // Qt's own dialog is an ordinary widget, which the layer can adopt and run in its loop. The
  // option comes first, as Qt wants it set before the other properties.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving may name a file that does not exist yet; opening may not.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !o.overwritePrompt);
  QString title = ToQ(o.title);
  if (title.isEmpty()) title = save ? QStringLiteral("Save As") : QStringLiteral("Open");
  dialog.setWindowTitle(title);
  QStringList filters;
  for (const FileFilter& f : o.filters) {
    QString patterns = ToQ(f.patterns);
    // Qt separates patterns by spaces inside parentheses: the name Text with *.txt;*.log becomes
    // Text (*.txt *.log).
    patterns.replace(u';', u' ');
    filters << ToQ(f.name) + QStringLiteral(" (") + patterns + u')';
  }
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // Added by Qt when the user types a name without a suffix.
  if (!o.defaultExtension.empty()) dialog.setDefaultSuffix(ToQ(o.defaultExtension));
  if (!o.fileName.empty()) dialog.selectFile(ToQ(o.fileName));
  // Gives the Qt dialog a handle, which the modal stack and the searches by caption need.
  HWND h = AdoptForeignWidget(&dialog, WindowKind::Dialog, nullptr, 0, FromQ(title));
  ModalEntry entry(h);
  int r = RunForeignModal(&dialog);
  // A cancelled dialog and an empty selection give the same empty answer, and first() is never
  // called on an empty list.
  if (r != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromQ(dialog.selectedFiles().first());
}

}  // namespace

std::optional<std::u16string> GetOpenFileName(HWND owner, const FileDialogOptions& options) {
  return RunFileDialog(owner, options, false);
}

std::optional<std::u16string> GetSaveFileName(HWND owner, const FileDialogOptions& options) {
  return RunFileDialog(owner, options, true);
}

}  // namespace lr::ui

// ---- the dialog functions --------------------------------------------------------
BOOL EndDialog(HWND hDlg, INT_PTR result) {
  // Ending never destroys the window. With a loop running it stops the loop; in a modal dialog
  // still initialising it just leaves the result for RunModal; a modeless dialog is hidden.
  DialogState* s = StateOf(hDlg);
  if (!s) return FALSE;
  s->result = result;
  s->ended = true;
  if (s->loop) {
    s->loop->End(static_cast<int>(result));
  } else if (!s->modal) {
    ShowWindow(hDlg, SW_HIDE);
  }
  return TRUE;
}

std::u16string GetDlgItemText(HWND hDlg, int id) { return GetWindowText(GetDlgItem(hDlg, id)); }

BOOL SetDlgItemText(HWND hDlg, int id, const char16_t* text) { return SetWindowText(GetDlgItem(hDlg, id), text); }

// The flag behind translated tells a real 0 from a failure. The whole text must be a number apart
// from spaces around it: " 42 " gives 42, "12a" fails.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(hDlg, id);
  if (!item) return 0;
  bool ok = false;
  QString t = ToQ(GetWindowText(item)).trimmed();
  long long v = t.toLongLong(&ok);
  // Checked in 64 bits, before the value is narrowed. "-5" fails when unsigned and comes back as
  // 0xFFFFFFFB when signed.
  if (!ok || (!isSigned && v < 0) || v > 0xFFFFFFFFll || v < -0x80000000ll) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
  // The same bits read two ways: 0xFFFFFFFF is written as -1 when signed and as 4294967295 when
  // not.
  QString t = isSigned ? QString::number(static_cast<int>(value)) : QString::number(value);
  return SetDlgItemText(hDlg, id, FromQ(t).c_str());
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND item = GetDlgItem(hDlg, id);
  if (!item) return FALSE;
  SendMessage(item, BM_SETCHECK, check);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK)) : 0u;
}

BOOL CheckRadioButton(HWND hDlg, int first, int last, int check) {
  if (!IsWindow(hDlg) || first > last) return FALSE;
  // Clear the others first: an exclusive group lets one go only then.
  for (int id = first; id <= last; ++id)
    if (id != check) CheckDlgButton(hDlg, id, BST_UNCHECKED);
  if (check >= first && check <= last) CheckDlgButton(hDlg, check, BST_CHECKED);
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND hDlg, RECT* rect) {
  Window* w = Find(hDlg);
  // The units are empty for windows that CreateDialogWindow did not make, and there is nothing to
  // convert with.
  if (!w || !rect || w->dialogUnits.isEmpty()) return FALSE;
  *rect = ToPixels(w->dialogUnits, static_cast<short>(rect->left), static_cast<short>(rect->top),
                   static_cast<short>(rect->right - rect->left), static_cast<short>(rect->bottom - rect->top));
  // The size is converted, not the far corner, just as for template items. With a base of 7 by 13,
  // the rectangle 7, 7, 57, 21 becomes 12, 11, 100, 34. The values must fit in 16 bits.
  return TRUE;
}

// ---- the message box --------------------------------------------------------------
int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
  // 0 is none of the button ids, so a caller can tell that no box was shown.
  if (!lr::ui::HasWindowSystem()) return 0;
  QMessageBox box(OwnerWidget(owner));
  box.setText(ToQ(text ? text : u""));
  box.setWindowTitle(ToQ(caption ? caption : u""));
  // The icon lies in bits 4 to 7 of type and the button set in bits 0 to 3, so each is masked out
  // on its own.
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  // Ties Qt's button to the id the caller gets back. The order counts, since the default button is
  // chosen by position.
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (type & 0xF) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  // A second default needs a second button; a box with just OK keeps its first.
  std::size_t def = (type & MB_DEFBUTTON2) && choices.size() > 1 ? 1 : 0;
  box.setDefaultButton(choices[def].button);
  // Escape: Cancel where there is one, else the only button, else No.
  QMessageBox::StandardButton escape = choices.size() == 1 ? choices[0].button
                                       : (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel
                                                                         : QMessageBox::No;
  // The choice is one of the buttons in each set above, so the last loop of this function finds
  // its id.
  box.setEscapeButton(escape);
  // The box and its buttons are windows while it runs.
  HWND h = AdoptForeignWidget(&box, lr::ui::WindowKind::Dialog, nullptr, 0, caption ? caption : u"");
  for (const Choice& c : choices)
    if (QAbstractButton* b = box.button(c.button))
      AdoptForeignWidget(b, lr::ui::WindowKind::Button, h, static_cast<UINT>(c.id), FromQ(b->text()));
  ModalEntry entry(h);
  // The returned code is ignored; the clicked button is asked for below instead.
  RunForeignModal(&box);
  QAbstractButton* clicked = box.clickedButton();
  for (const Choice& c : choices)
    if (clicked && clicked == box.button(c.button)) return c.id;
  // Closed without a button (a quit request): its Escape answer.
  for (const Choice& c : choices)
    if (c.button == escape) return c.id;
  return IDCANCEL;
}

// ---- the frame of property pages ------------------------------------------------
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include "ui/propsheet.h"

namespace lr::ui {

// The message map of the frame: turns its button commands into the callbacks of the outer object.
struct TabbedFrame::Impl final : MessageTarget {
  // Filled in by AttachHandle, not by Create; null means that there is no window.
  HWND frame = nullptr;
  HWND owner = nullptr;
  // Becomes null by itself when the window takes the tabs down, so users test it first.
  QPointer<QTabWidget> tabs;
  // In the order of the tabs, so a tab's index is also the page's index here.
  std::vector<HWND> pages;
  TabbedFrame* outer = nullptr;

  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM, LRESULT& result) override {
    result = 0;
    if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
      case IDOK:
        // The callback runs before the dialog ends, while the pages still show what the user
        // entered.
        if (outer->onOK) outer->onOK();
        EndDialog(hWnd, IDOK);
        return TRUE;
      case IDCANCEL:
        EndDialog(hWnd, IDCANCEL);
        return TRUE;
      case kApply:
        // Apply leaves the dialog open.
        if (outer->onApply) outer->onApply();
        return TRUE;
      default:
        return FALSE;
    }
  }
  void AttachHandle(HWND h) override { frame = h; }
};

// The map and the tab signal both hold this address, so the object must stay where it was built.
TabbedFrame::TabbedFrame() : impl_(std::make_unique<Impl>()) { impl_->outer = this; }

TabbedFrame::~TabbedFrame() {
  // The window may outlive this object (its widget goes later): the tabs
  // must not call back into it while they are taken down.
  if (impl_->tabs) QObject::disconnect(impl_->tabs, nullptr, nullptr, nullptr);
  if (impl_->frame) {
    // Detached first, so that messages sent during the destruction do not reach the map, which is
    // about to go.
    DetachTarget(impl_->frame);
    DestroyWindow(impl_->frame);
  }
}

HWND TabbedFrame::Create(HWND owner, const std::u16string& caption, SIZE pageSize,
                         const std::vector<std::u16string>& titles) {
  // One object makes one window.
  if (impl_->frame) return nullptr;
  impl_->owner = owner;
  // The buttons of a template; the tabs and the sizes follow in pixels.
  res::DialogTemplate t;
  // Provisional; the fixed size set at the end replaces it.
  t.cx = 100;
  t.cy = 50;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = caption;
  auto button = [&](int id, const char16_t* text, DWORD style) {
    res::DialogItem item;
    item.id = id;
    item.kind = "button";
    item.cx = 50;
    item.cy = 14;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
    item.text = text;
    t.items.push_back(item);
  };
  button(IDOK, u"OK", BS_DEFPUSHBUTTON);
  button(IDCANCEL, u"Cancel", BS_PUSHBUTTON);
  button(kApply, u"&Apply", BS_PUSHBUTTON);
  HWND h = CreateDialogWindow(impl_.get(), t, owner);
  detail::Window* w = Find(h);
  if (!w) return nullptr;
  auto* dialog = static_cast<QDialog*>(w->widget.data());
  impl_->tabs = new QTabWidget(dialog);
  // The tab widget is made directly in Qt and gets no WM_SETFONT, so the font is handed over here.
  impl_->tabs->setFont(FontOf(w->font));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    HWND page = CreateWindowFor(nullptr, WindowKind::Dialog, h, RECT{0, 0, pageSize.cx, pageSize.cy}, nullptr,
                                WS_CHILD | WS_VISIBLE, 0, 0);
    detail::Window* pw = Find(page);
    if (!pw) return nullptr;
    pw->widget->setMinimumSize(std::max<int>(pageSize.cx, 1), std::max<int>(pageSize.cy, 1));
    // Moves the page's widget from the frame into the tabs; the page keeps its handle.
    impl_->tabs->addTab(pw->widget, ToQ(titles[i]));
    impl_->pages.push_back(page);
  }
  // Connected after the tabs are added, because adding the first one already changes the current
  // index. Run reports the first page itself.
  QObject::connect(impl_->tabs, &QTabWidget::currentChanged, impl_->tabs, [this](int index) {
    if (index >= 0 && onPageShown) onPageShown(index);
  });
  // Pixels: the margins and buttons of the system's dialogs.
  QSize units = w->dialogUnits;
  // 7 units around the edge and 4 between buttons: with a base width of 7 that is 51 / 4 = 12 and
  // 30 / 4 = 7 pixels.
  int margin = (7 * units.width() + 2) / 4;
  int gap = (4 * units.width() + 2) / 4;
  // The tabs' frame around a page, under the row of tabs.
  int fw = impl_->tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, impl_->tabs) + 1;
  QSize bar = impl_->tabs->tabBar()->sizeHint();
  // At least as wide as the row of tabs, so that narrow pages do not cut off the titles.
  QSize tabSize(std::max<int>(static_cast<int>(pageSize.cx) + 2 * fw, bar.width()),
                bar.height() + static_cast<int>(pageSize.cy) + 2 * fw);
  RECT b;
  // The three buttons share one size, so OK is measured for all of them.
  GetWindowRect(GetDlgItem(h, IDOK), &b);
  int bw = RectWidth(b), bh = RectHeight(b);
  // Either the tabs or the buttons decide. Tabs of 304 need 304 + 24 = 328; buttons of 88 need 264
  // + 14 + 24 = 302, so the width is 328.
  int width = std::max(tabSize.width() + 2 * margin, 3 * bw + 2 * gap + 2 * margin);
  int height = margin + tabSize.height() + margin + bh + margin;
  impl_->tabs->setGeometry(margin, margin, width - 2 * margin, tabSize.height());
  int x = width - margin - bw;
  // Placed from the right edge leftwards: at a width of 328, Apply goes to 228, Cancel to 133 and
  // OK to 38.
  for (int id : {int{kApply}, int{IDCANCEL}, int{IDOK}}) {
    SetWindowPos(GetDlgItem(h, id), nullptr, x, height - margin - bh, bw, bh, SWP_NOZORDER);
    x -= bw + gap;
  }
  dialog->setFixedSize(width, height);
  // Apply stays disabled until the caller enables it.
  SetApplyEnabled(false);
  return h;
}

HWND TabbedFrame::Window() const { return impl_->frame; }

HWND TabbedFrame::PageWindow(int index) const {
  return index >= 0 && index < static_cast<int>(impl_->pages.size()) ? impl_->pages[static_cast<std::size_t>(index)]
                                                                      : nullptr;
}

int TabbedFrame::CurrentPage() const { return impl_->tabs ? impl_->tabs->currentIndex() : -1; }

void TabbedFrame::SelectPage(int index) {
  if (impl_->tabs) impl_->tabs->setCurrentIndex(index);
}

void TabbedFrame::SetApplyEnabled(bool enabled) { EnableWindow(GetDlgItem(impl_->frame, kApply), enabled); }

bool TabbedFrame::ApplyEnabled() const { return IsWindowEnabled(GetDlgItem(impl_->frame, kApply)) != FALSE; }

int TabbedFrame::Run() {
  HWND h = impl_->frame;
  if (!h) return IDCANCEL;
  // The tab signal reports changes only, so the page shown first is announced here.
  if (!impl_->pages.empty() && onPageShown) onPageShown(CurrentPage());
  INT_PTR r = RunModal(h, 0, false);
  // A failed run, -1, counts as Cancel too.
  return r == IDOK ? IDOK : IDCANCEL;
}

}  // namespace lr::ui
