// What the layer does for windows on an X display.
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <xcb/xcb.h>

#include "internal.h"

namespace lr::ui::detail {

// Qt gives every window a colormap of its own, also for the screen's default
// visual. The X screen dump (xwd, and what reads the screen as it does) then
// shows a window that lies wholly inside another window of that colormap as
// a black rectangle: every dialog and popup over the main window. A window
// of the default visual needs no colormap of its own, so it takes the
// screen's default one before it is mapped.
void UseScreenColormap(QWidget* top) {
  static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  if (!x11 || !top->isWindow() || !top->testAttribute(Qt::WA_WState_Created)) return;
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = native ? native->connection() : nullptr;
  QWindow* window = top->windowHandle();
  if (!c || !window) return;
  auto id = static_cast<xcb_window_t>(window->winId());
  xcb_get_window_attributes_cookie_t ac = xcb_get_window_attributes(c, id);
  xcb_get_geometry_cookie_t gc = xcb_get_geometry(c, id);
  xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, ac, nullptr);
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, gc, nullptr);
  if (a && g) {
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
      const xcb_screen_t* s = it.data;
      if (s->root != g->root) continue;
      if (a->visual == s->root_visual && a->colormap != s->default_colormap) {
        uint32_t colormap = s->default_colormap;
        xcb_change_window_attributes(c, id, XCB_CW_COLORMAP, &colormap);
        xcb_flush(c);
      }
      break;
    }
  }
  std::free(a);
  std::free(g);
}

}  // namespace lr::ui::detail
