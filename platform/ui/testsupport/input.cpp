// Input for tests through the real event path: events made as the window
// system makes them and delivered by the application object, so that the
// layer's filter, hooks and loops see them as they see a user's input.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <cstdlib>
#include <QPixmap>
#include <QProcess>
#include <QtEndian>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "internal.h"
#include "ui/gdi.h"
#include "ui/input.h"

namespace lr::ui::input {
namespace {

using detail::Find;
using detail::Window;

// A key without an entry here comes out as Key_unknown, and SendKey still sends it, so a missing
// mapping shows up as an event with an unknown key and not as a lost one.
Qt::Key QtKey(UINT vk) {
  switch (vk) {
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SPACE: return Qt::Key_Space;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ADD:
    case VK_OEM_PLUS: return Qt::Key_Plus;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return Qt::Key_Minus;
    default: break;
  }
  // Both key sets number the function keys in a row, so the offset carries over: VK_F1 + 4 gives
  // Key_F5. The range ends after 24 keys.
  if (vk >= VK_F1 && vk < VK_F1 + 24) return static_cast<Qt::Key>(Qt::Key_F1 + static_cast<int>(vk - VK_F1));
  // For capital letters and digits the virtual key code and Qt's key code are both the ASCII code,
  // so a cast is enough: 'A' is 0x41 in both.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<Qt::Key>(vk);
  return Qt::Key_unknown;
}

// The text that a key event carries next to its key code. It is empty for keys that write nothing,
// such as the arrows, and for everything pressed with Control or Alt.
QString KeyText(UINT vk, UINT modifiers) {
  if (modifiers & (kControl | kAlt)) return {};
  // Virtual key codes name the capital letter, and 32 leads to the small one: 'A' (65) gives "a"
  // (97), and with Shift stays "A".
  if (vk >= 'A' && vk <= 'Z') return QString(QChar(static_cast<char16_t>((modifiers & kShift) ? vk : vk + 32)));
  if (vk >= '0' && vk <= '9') return QString(QChar(static_cast<char16_t>(vk)));
  if (vk == VK_SPACE) return QStringLiteral(" ");
  if (vk == VK_RETURN) return QStringLiteral("\r");
  if (vk == VK_ESCAPE) return QString(QChar(0x1b));
  if (vk == VK_ADD || vk == VK_OEM_PLUS) return QStringLiteral("+");
  if (vk == VK_SUBTRACT || vk == VK_OEM_MINUS) return QStringLiteral("-");
  return {};
}

// Callers that leave out vk get the plain modifiers, because 0 matches neither keypad key.
Qt::KeyboardModifiers Mods(UINT m, UINT vk = 0) {
  Qt::KeyboardModifiers r;
  // The keypad's plus and minus are keys of the keypad.
  if (vk == VK_ADD || vk == VK_SUBTRACT) r |= Qt::KeypadModifier;
  if (m & kShift) r |= Qt::ShiftModifier;
  if (m & kControl) r |= Qt::ControlModifier;
  if (m & kAlt) r |= Qt::AltModifier;
  return r;
}

Qt::MouseButton QtButton(Button b) {
  return b == Button::Right ? Qt::RightButton : b == Button::Middle ? Qt::MiddleButton : Qt::LeftButton;
}

// Sends the press, the release or both straight to a widget, without waiting in the event queue:
// the handlers have run when this returns. An unknown window is passed over silently.
void SendKey(HWND hWnd, UINT vk, UINT modifiers, bool press, bool release) {
  Window* w = Find(hWnd);
  if (!w) return;
  QWidget* target = w->widget;
  // While a control's list or calendar is dropped down the keyboard is the
  // dropped window's, as the window system gives it.
  if (QWidget* popup = QApplication::activePopupWidget(); popup && !popup->isAncestorOf(target) && popup != target)
    target = popup->focusWidget() ? popup->focusWidget() : popup;
  Qt::Key key = QtKey(vk);
  QString text = KeyText(vk, modifiers);
  if (press) {
    QKeyEvent e(QEvent::KeyPress, key, Mods(modifiers, vk), text);
    QCoreApplication::sendEvent(target, &e);
  }
  // The press may have closed the window (Escape or Return in a dialog), so the handle is looked
  // up again, and the release is dropped when it no longer leads to a window.
  if (release && Find(hWnd)) {
    QKeyEvent e(QEvent::KeyRelease, key, Mods(modifiers, vk), text);
    QCoreApplication::sendEvent(target, &e);
  }
}

// The widget at the client point of the window, and the point in it.
QWidget* At(HWND hWnd, POINT pt, QPoint& local) {
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  // pt counts from the client area and childAt from the widget's corner, so the nc margins are
  // added: with margins 4 and 24 the point (10, 10) becomes (14, 34).
  QPoint p(pt.x + w->nc.left(), pt.y + w->nc.top());
  QWidget* c = w->widget->childAt(p);
  // childAt gives null where no visible child lies; the window's own widget takes the event then.
  QWidget* target = c ? c : w->widget.data();
  local = target->mapFrom(w->widget, p);
  return target;
}

// The widget that got the last press, shared by MouseDown, MouseUp, Click and MouseDrag. It turns
// null by itself when the widget is destroyed, so each of them tests it before use. There is one
// such slot, so a second MouseDown replaces the first.
QPointer<QWidget> g_pressed;
// Where that press was, in screen coordinates. They still hold if the widget moves while it
// handles the press.
QPoint g_pressedGlobal;

}  // namespace

void KeyClick(HWND hWnd, UINT vk, UINT modifiers) { SendKey(hWnd, vk, modifiers, true, true); }
// Leaves the key pressed: no release follows from here.
void KeyDown(HWND hWnd, UINT vk, UINT modifiers) { SendKey(hWnd, vk, modifiers, true, false); }

void MouseDown(HWND hWnd, POINT pt, Button button) {
  QPoint local;
  QWidget* t = At(hWnd, pt, local);
  if (!t) return;
  // Both values are stored before the press is delivered, because its handler may run an event
  // loop of its own, and a MouseDrag or MouseUp called from there must find them.
  g_pressed = t;
  g_pressedGlobal = t->mapToGlobal(local);
  QTest::mousePress(t, QtButton(button), Qt::NoModifier, local);
}

// The window and point only tell where the pointer is. The release may reach a widget of another
// window, and its local point may be negative or beyond the widget's size when the pointer has
// left it.
void MouseUp(HWND hWnd, POINT pt, Button button) {
  // The release goes where the press went, as with the pointer grab.
  QPoint local;
  QWidget* t = At(hWnd, pt, local);
  if (!t) return;
  QPoint global = t->mapToGlobal(local);
  // Without a recorded press, or when the pressed widget is gone, the widget under the point gets
  // the release.
  QWidget* target = g_pressed ? g_pressed.data() : t;
  QTest::mouseRelease(target, QtButton(button), Qt::NoModifier, target->mapFromGlobal(global));
  g_pressed = nullptr;
}

// The release uses the recorded widget and screen point and does not look up pt again as MouseUp
// would, since the press may have changed what lies there. If the press destroyed the widget or
// already led to a MouseUp, no release is sent.
void Click(HWND hWnd, POINT pt, Button button) {
  MouseDown(hWnd, pt, button);
  if (g_pressed) {
    QWidget* target = g_pressed;
    QTest::mouseRelease(target, QtButton(button), Qt::NoModifier, target->mapFromGlobal(g_pressedGlobal));
    g_pressed = nullptr;
  }
}

void DoubleClick(HWND hWnd, POINT pt) {
  Click(hWnd, pt);
  QPoint local;
  // The first click may have rebuilt or closed the window, so the widget is looked up anew.
  QWidget* t = At(hWnd, pt, local);
  if (!t) return;
  QTest::mouseDClick(t, Qt::LeftButton, Qt::NoModifier, local);
}

// Moves the pointer with the left button held, whichever button MouseDown was given. Does nothing
// before a press. The point is mapped through the window's widget without a child lookup, so it
// may lie outside the window.
void MouseDrag(HWND hWnd, POINT pt) {
  if (!g_pressed) return;
  Window* w = Find(hWnd);
  if (!w) return;
  QPoint global = w->widget->mapToGlobal(QPoint(pt.x + w->nc.left(), pt.y + w->nc.top()));
  QWidget* target = g_pressed;
  QMouseEvent e(QEvent::MouseMove, target->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
}

// A move with no button held. It goes to the widget under the point, even while a press is
// recorded; MouseDrag is the one that follows the press.
void MouseMove(HWND hWnd, POINT pt) {
  QPoint local;
  QWidget* t = At(hWnd, pt, local);
  if (!t) return;
  QMouseEvent e(QEvent::MouseMove, local, t->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t, &e);
}

void ClickScreen(POINT screenPt) {
  HWND h = WindowFromPoint(screenPt);
  if (!h) return;
  POINT p = screenPt;
  ScreenToClient(h, &p);
  Click(h, p);
}

// delta becomes the vertical angle in eighths of a degree, so 120 is one notch of a common wheel
// (15 degrees) and a positive value turns away from the user. The pixel distance stays empty.
void Wheel(HWND hWnd, POINT pt, int delta) {
  QPoint local;
  QWidget* t = At(hWnd, pt, local);
  if (!t) return;
  QPoint global = t->mapToGlobal(local);
  QWheelEvent e(local, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(t, &e);
}

// Only the state change event is sent, to the application object; no window is activated or
// deactivated here.
void SwitchApplication(bool active) {
  QApplicationStateChangeEvent e(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
  QCoreApplication::sendEvent(qApp, &e);
}

// Runs fn from the event loop, so it can act inside a call that blocks in a modal loop: set it up
// first, then make the call. With qApp as the context, fn is dropped if the application object
// goes away first.
void RunSoon(std::function<void()> fn, int delayMs) {
  QTimer::singleShot(delayMs, qApp, std::move(fn));
}

// Returns true at once, with no event handled, when done already holds. The time is checked
// between rounds only, so a slow handler can stretch the wait beyond timeoutMs.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // The condition is asked once more, since it may have come true after the loop's test.
    if (t.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void TypeText(HWND hWnd, std::u16string_view text) {
  Window* w = Find(hWnd);
  if (!w) return;
  for (char16_t c : text) {
    // The focus is read for each character, because one character may move it to another field.
    // Focus outside this window, or none, sends the character to the window's own widget.
    QWidget* target = QApplication::focusWidget();
    if (!target || !w->widget->isAncestorOf(target)) target = w->widget;
    QString t(QChar(static_cast<char16_t>(c)));
    // The character travels in the text alone, with no key code, so handlers that look at the key
    // do not react. A character outside the BMP arrives as two events, one for each surrogate.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, t);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, t);
    QCoreApplication::sendEvent(target, &release);
  }
}

// Works on the dialog that Qt draws itself, whose name field is found by its object name. TRUE
// means that the name was entered and Return pressed, not that the dialog took it.
BOOL AnswerFileDialog(HWND hWnd, std::u16string_view path) {
  Window* w = Find(hWnd);
  auto* dialog = w ? qobject_cast<QFileDialog*>(w->widget.data()) : nullptr;
  if (!dialog) return FALSE;
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!field) return FALSE;
  field->setFocus(Qt::OtherFocusReason);
  // A string view need not end in a NUL, so the length is passed along.
  field->setText(QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size())));
  QTest::keyClick(field, Qt::Key_Return);
  return TRUE;
}

BOOL ClickTab(HWND hWnd, int index) {
  Window* w = Find(hWnd);
  auto* tabs = w ? w->widget->findChild<QTabWidget*>() : nullptr;
  if (!tabs || index < 0 || index >= tabs->count()) return FALSE;
  QTabBar* bar = tabs->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  // The current page is read back, so a click that did not switch to the tab, such as one on a
  // disabled tab, gives FALSE.
  return tabs->currentIndex() == index ? TRUE : FALSE;
}

HBITMAP GrabWindow(HWND hWnd) {
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  // grab draws the widget into a picture of its own, so what covers the window on the screen does
  // not matter.
  return detail::BitmapFromImage(w->widget->grab().toImage());
}

BOOL GrabScreenToPng(const RECT& r, const char* path) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !path) return FALSE;
  // Window 0 stands for the whole screen, so this picture holds whatever is visible there, other
  // windows included.
  QPixmap shot = screen->grabWindow(0, r.left, r.top, RectWidth(r), RectHeight(r));
  return !shot.isNull() && shot.save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

namespace {

// The share of the pixels of two pictures of one size that are alike.
double Alike(const QImage& own, const QImage& shown) {
  qint64 alike = 0;
  for (int y = 0; y < own.height(); ++y) {
    // Rows are read as 32-bit pixels, and the size of own is used for both, so the caller must
    // pass two RGB32 images of equal size.
    const QRgb* a = reinterpret_cast<const QRgb*>(own.constScanLine(y));
    const QRgb* b = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    for (int x = 0; x < own.width(); ++x) {
      // Values 200 and 208 count as alike, 200 and 209 do not; all three channels must pass.
      auto near = [](int p, int q) { return std::abs(p - q) <= 8; };
      if (near(qRed(a[x]), qRed(b[x])) && near(qGreen(a[x]), qGreen(b[x])) && near(qBlue(a[x]), qBlue(b[x]))) ++alike;
    }
  }
  // The caller has turned away null images, so the area is not zero.
  return static_cast<double>(alike) / (static_cast<double>(own.width()) * own.height());
}

// The part r of the X screen as the screen dump tool xwd takes it (it reads
// window by window with each window's colormap); a null image when xwd does
// not run or its dump cannot be read.
QImage DumpedScreen(const QRect& r) {
  QProcess xwd;
  xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
  if (!xwd.waitForFinished(20000) || xwd.exitStatus() != QProcess::NormalExit || xwd.exitCode() != 0) return {};
  const QByteArray dump = xwd.readAllStandardOutput();
  // The dump's header: 25 big-endian 32-bit fields, then the colour entries
  // (12 bytes each), then the rows.
  if (dump.size() < 100) return {};
  // Field i starts at byte 4 * i. The last one read, 19, ends at byte 80, within the 100 bytes
  // checked above.
  auto field = [&](int i) { return qFromBigEndian<quint32>(dump.constData() + 4 * i); };
  const quint32 headerSize = field(0), depth = field(3), width = field(4), height = field(5), byteOrder = field(7),
                bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                blueMask = field(16), colours = field(19);
  // A dump of windows of several colormaps packs 24-bit pixels into rows
  // that keep the length of 32-bit ones.
  const quint32 pixelBytes = bitsPerPixel / 8;
  // A mask of zero must be refused here: the search for its lowest bit in channel would never end.
  if (field(2) != 2 || depth < 15 || (bitsPerPixel != 24 && bitsPerPixel != 32) || !redMask || !greenMask || !blueMask) return {};
  // For example, a header of 104 bytes and 256 colours put the first row at 104 + 3072 = 3176.
  const qint64 start = static_cast<qint64>(headerSize) + 12LL * colours;
  // With all rows inside the dump and each row long enough for its pixels, the loops below need no
  // bounds checks. The sum is made in 64 bits, so large header values do not wrap.
  if (start + static_cast<qint64>(bytesPerLine) * height > dump.size() || bytesPerLine < pixelBytes * width) return {};
  // Moves the masked bits down and scales them to 0..255. With the mask 0x3FF00000 the shift is 20
  // and max 1023, so a value of 512 gives 512 * 255 / 1023 = 127.
  auto channel = [](quint32 pixel, quint32 mask) {
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    quint32 max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
  };
  // The image keeps the size of r; what lies beyond the screen stays black and so counts against
  // the window in the comparison.
  const QRect inside = r.intersected(QRect(0, 0, static_cast<int>(width), static_cast<int>(height)));
  QImage image(r.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const char* row = dump.constData() + start + static_cast<qint64>(bytesPerLine) * y;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y - r.top()));
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const auto* b = reinterpret_cast<const uchar*>(row + pixelBytes * x);
      quint32 p = 0;
      // Puts the pixel together from its lowest byte up. With byteOrder 0 the bytes 33 22 11 (hex)
      // give 0x112233; otherwise the bytes are taken from the last to the first, and 11 22 33
      // gives the same.
      for (quint32 i = 0; i < pixelBytes; ++i) p |= static_cast<quint32>(b[byteOrder ? pixelBytes - 1 - i : i]) << (8 * i);
      out[x - r.left()] = qRgb(channel(p, redMask), channel(p, greenMask), channel(p, blueMask));
    }
  }
  return image;
}

// The fraction of the widget's own drawing that the screen shows alike
// where the widget lies (a channel may differ by a little: the screen's
// depth may round colours). On an X display the screen is read twice, as
// the window system gives it and as its screen dump shows it, and the worse
// of the two counts.
double ScreenShows(QWidget* widget, const char* screenPng, const char* windowPng) {
  QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  if (!screen) return 0;
  // Both pictures are brought to one pixel format, which Alike relies on.
  QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPoint at = widget->mapToGlobal(QPoint(0, 0));
  QImage shown = screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32);
  // The pictures are saved before any comparison, so they are there to look at when the result is
  // 0.
  if (screenPng) shown.save(QString::fromUtf8(screenPng), "PNG");
  if (windowPng) own.save(QString::fromUtf8(windowPng), "PNG");
  if (own.isNull() || own.size() != shown.size()) return 0;
  double alike = Alike(own, shown);
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    QImage dumped = DumpedScreen(QRect(at, widget->size()));
    // The dump gets a file beside the other: "a.png" leads to "a-xwd.png".
    if (screenPng) dumped.save(QString::fromUtf8(screenPng).replace(QStringLiteral(".png"), QStringLiteral("-xwd.png")), "PNG");
    // A dump that failed is a null image of another size and counts as 0, which makes the whole
    // result 0.
    alike = std::min(alike, dumped.size() == own.size() ? Alike(own, dumped) : 0.0);
  }
  return alike;
}

}  // namespace

// An unknown or hidden window gives 0, the same as one of which the screen shows nothing.
double ScreenShowsWindow(HWND hWnd, const char* screenPng, const char* windowPng) {
  Window* w = Find(hWnd);
  if (!w || !w->widget->isVisible()) return 0;
  return ScreenShows(w->widget, screenPng, windowPng);
}

namespace {

// The popup of the window system's own that shows now, the newest first.
QWidget* SystemPopup() {
  const QWidgetList tops = QApplication::topLevelWidgets();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    QWidget* t = *it;
    Qt::WindowType type = t->windowType();
    // Popups that FromObject knows are left out.
    if (t->isVisible() && !detail::FromObject(t) && (type == Qt::Popup || type == Qt::ToolTip)) return t;
  }
  return nullptr;
}

}  // namespace

// -1 says that no such popup is open, which keeps it apart from 0, a popup that the screen does
// not show.
double ScreenShowsSystemPopup(const char* screenPng, const char* windowPng) {
  QWidget* popup = SystemPopup();
  return popup ? ScreenShows(popup, screenPng, windowPng) : -1;
}

// TRUE means that a popup was found and got the input; whether it has closed is not checked.
BOOL DismissSystemPopup() {
  QWidget* popup = SystemPopup();
  if (!popup) return FALSE;
  if (popup->windowType() == Qt::ToolTip) {
    // A tip goes at the next press of a button.
    QTest::mouseClick(popup, Qt::LeftButton);
    return TRUE;
  }
  QWidget* target = popup->focusWidget() ? popup->focusWidget() : popup;
  QTest::keyClick(target, Qt::Key_Escape);
  return TRUE;
}

void RestPointer(HWND hWnd, POINT pt) {
  QPoint local;
  QWidget* t = At(hWnd, pt, local);
  if (!t) return;
  // Sends the tooltip request itself, so there is no wait for the delay that a resting pointer
  // normally needs.
  QHelpEvent e(QEvent::ToolTip, local, t->mapToGlobal(local));
  QCoreApplication::sendEvent(t, &e);
}

// Saves the widget's own drawing, as GrabWindow takes it, and not the screen as GrabScreenToPng
// does.
BOOL GrabToPng(HWND hWnd, const char* path) {
  Window* w = Find(hWnd);
  if (!w || !path) return FALSE;
  return w->widget->grab().save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

}  // namespace lr::ui::input
