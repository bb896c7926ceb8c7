// The programs under a real X server: each starts its own Xvfb (and, in the
// program built with LR_XCB_WINDOW_MANAGER, openbox on it) and runs its
// tests on Qt's xcb platform; a server that does not start fails them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>

#include "../common/ui_windows.h"
#include "com/dl.h"
#include "../common/x_server.h"
#include "ui/app.h"
#include "ui/input.h"
#include "xcb_support.h"

// The program's resources (the test dialog) belong to its module.
LR_DEFINE_MODULE_ANCHOR();

namespace in = lr::ui::input;

namespace {
std::string g_error;
bool g_managed = false;
}  // namespace

namespace xcbtest {

const std::string& ServerError() { return g_error; }
bool Managed() { return g_managed; }

RECT FramedRect(HWND h, bool* framed) {
  RECT frame{};
  *framed = in::ProcessEventsUntil(
      [&] {
        RECT client{};
        GetWindowRect(h, &frame);
        GetClientRect(h, &client);
        return RectHeight(frame) > RectHeight(client);
      },
      30000);
  in::ProcessEventsUntil([] { return false; }, 300);
  GetWindowRect(h, &frame);
  return frame;
}

}  // namespace xcbtest

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  lrtest::XServer server(LR_XCB_WINDOW_MANAGER != 0);
  g_error = server.error();
  g_managed = server.managed();
  if (server.display().empty() || !g_error.empty()) return RUN_ALL_TESTS();  // each fails with the reason
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  lr::ui::Application app(argc, argv);
  if (g_managed) {
    // The tests start once the window manager frames windows: a window
    // mapped while it is still starting may stay without a frame.
    lrtest::ClickCounter probe;
    HWND p = probe.Create(nullptr, RECT{0, 0, 200, 100}, u"Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    bool framed = false;
    if (p) xcbtest::FramedRect(p, &framed);
  }
  return RUN_ALL_TESTS();
}
