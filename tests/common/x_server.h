// A real X server for the tests that look at what the screen shows: the
// program starts its own Xvfb on a free display (-displayfd, so that
// several can run at once) with the openbox window manager, and runs its
// tests on Qt's xcb platform. A missing server fails every test with the
// reason; none passes by skipping.
//
//   int main(int argc, char** argv) { return lrtest::RunTestsUnderXServer(argc, argv); }
//   TEST(...) { ASSERT_TRUE(lrtest::XServerError().empty()) << lrtest::XServerError(); ... }
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/input.h"
#include "ui/window.h"
#include "ui_windows.h"

namespace lrtest {

namespace xserver {

inline std::string g_serverError;  // why there is no X server, when there is none
inline pid_t g_server = -1;
inline pid_t g_manager = -1;  // the window manager that frames the windows

inline pid_t Spawn(const char* program, const std::vector<const char*>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    execvp(program, argv.data());
    _exit(127);
  }
  return pid;
}

// Starts Xvfb on a free display; the display's name, or empty with the reason.
inline std::string StartServer() {
  int fds[2];
  if (pipe(fds) != 0) return g_serverError = "no pipe", "";
  g_server = fork();
  if (g_server < 0) return g_serverError = "no fork", "";
  if (g_server == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    g_serverError = "Xvfb did not start (is it installed? scripts/setup installs it)";
    return "";
  }
  return ":" + number;
}

// Starts the window manager and waits until it manages the screen (its
// start-up command has run): a window mapped before that is never framed.
inline pid_t StartWindowManager() {
  char dir[] = "/tmp/lr-openbox-XXXXXX";
  if (mkdtemp(dir) == nullptr) return Spawn("openbox", {"--sm-disable"});
  const std::string ready = std::string(dir) + "/ready";
  const std::string command = "touch " + ready;
  pid_t pid = Spawn("openbox", {"--sm-disable", "--startup", command.c_str()});
  for (int waited = 0; waited < 10000 && access(ready.c_str(), F_OK) != 0; waited += 10) usleep(10000);
  unlink(ready.c_str());
  rmdir(dir);
  return pid;
}

}  // namespace xserver

// Why there is no X server (empty when there is one).
inline const std::string& XServerError() { return xserver::g_serverError; }

// The window's rectangle once the window manager has framed it and the
// window is drawn; *framed tells whether it was framed in time (a loaded
// machine may take a while to start the window manager and frame a window).
inline RECT FramedRect(HWND h, bool* framed) {
  RECT frame{};
  *framed = lr::ui::input::ProcessEventsUntil(
      [&] {
        RECT client{};
        GetWindowRect(h, &frame);
        GetClientRect(h, &client);
        return RectHeight(frame) > RectHeight(client);
      },
      30000);
  lr::ui::input::ProcessEventsUntil([] { return false; }, 300);
  GetWindowRect(h, &frame);
  return frame;
}

// The whole main of a test program under its own X server.
inline int RunTestsUnderXServer(int argc, char** argv) {
  using namespace xserver;
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  std::string display = StartServer();
  int result = 1;
  if (display.empty()) {
    result = RUN_ALL_TESTS();  // fails with the reason
  } else {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    g_manager = StartWindowManager();
    lr::ui::Application app(argc, argv);
    {
      // The tests start once the window manager frames windows: a window
      // mapped while it is still starting may stay without a frame.
      ClickCounter probe;
      HWND p = probe.Create(nullptr, RECT{0, 0, 200, 100}, u"Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
      bool framed = false;
      if (p) FramedRect(p, &framed);
    }
    result = RUN_ALL_TESTS();
  }
  if (g_manager > 0) {
    kill(g_manager, SIGTERM);
    waitpid(g_manager, nullptr, 0);
  }
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
  }
  return result;
}

}  // namespace lrtest
