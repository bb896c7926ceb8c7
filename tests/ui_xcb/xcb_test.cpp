// A dialog and a message box under a real X server (Xvfb) on Qt's xcb
// platform: the real window path, driven through the input functions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "com/dl.h"
#include "ole/propframe.h"
#include "ui/app.h"
#include "ui/olefont.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/window.h"
#include "../common/ui_windows.h"

LR_DEFINE_MODULE_ANCHOR();

namespace in = lr::ui::input;

namespace {

std::string g_serverError;  // why there is no X server, when there is none
pid_t g_server = -1;
pid_t g_manager = -1;  // the window manager that frames the windows

pid_t Spawn(const char* program, const std::vector<const char*>& args) {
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
std::string StartServer() {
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
pid_t StartWindowManager() {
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

// The window's rectangle once the window manager has framed it and the
// window is drawn; *framed tells whether it was framed in time (a loaded
// machine may take a while to start the window manager and frame a window).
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

class EveryKindDlg : public CDialogImpl<EveryKindDlg> {
 public:
  enum { IDD = 300 };
  std::u16string name;
  BEGIN_MSG_MAP(EveryKindDlg)
    COMMAND_ID_HANDLER(IDOK, OnOK)
  END_MSG_MAP()
  LRESULT OnOK(WORD, WORD id, HWND, BOOL&) {
    name = GetDlgItemText(101);
    EndDialog(id);
    return 0;
  }
};

using Owner = lrtest::ClickCounter;

}  // namespace

TEST(RealWindows, ADialogRunsModallyUnderAnXServer) {
  ASSERT_TRUE(g_serverError.empty()) << g_serverError;
  Owner owner;
  HWND o = owner.Create(nullptr, RECT{20, 20, 520, 420}, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(o);
  in::ProcessEventsUntil([&] { return IsWindowVisible(o) != FALSE; }, 30000);
  EveryKindDlg dlg;
  bool blocked = false, shown = false;
  int answer = 0;
  in::RunSoon([&] {
    HWND box = nullptr;
    in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(u"Every kind")) && IsWindowVisible(box); }, 30000);
    ASSERT_NE(box, nullptr);
    shown = true;
    in::ProcessEventsUntil([] { return false; }, 200);
    in::Click(o, POINT{30, 30});
    blocked = owner.clicks == 0;
    HWND edit = GetDlgItem(box, 101);
    SetFocus(edit);
    in::KeyClick(edit, 'X', in::kShift);
    EXPECT_TRUE(in::GrabToPng(box, lrtest::Artifact("xcb-dialog.png").c_str()));
    // The window manager's frame and caption around the client area.
    bool framed = false;
    RECT frame = FramedRect(box, &framed);
    EXPECT_TRUE(framed) << "no window manager framed the dialog (openbox, installed by scripts/setup)";
    EXPECT_TRUE(in::GrabScreenToPng(frame, lrtest::Artifact("xcb-dialog-framed.png").c_str()));
    in::RunSoon([&] {
      HWND m = nullptr;
      in::ProcessEventsUntil([&] { return (m = lr::ui::FindModalWindow(u"Under X")) && IsWindowVisible(m); }, 30000);
      ASSERT_NE(m, nullptr);
      bool boxFramed = false;
      RECT boxFrame = FramedRect(m, &boxFramed);
      EXPECT_TRUE(boxFramed);
      EXPECT_TRUE(in::GrabScreenToPng(boxFrame, lrtest::Artifact("xcb-messagebox-framed.png").c_str()));
      in::KeyClick(m, VK_ESCAPE);
    });
    answer = MessageBox(box, u"A message box from the dialog.", u"Under X", MB_OKCANCEL | MB_ICONINFORMATION);
    in::KeyClick(edit, VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(o), IDOK);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(blocked);
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(dlg.name, u"X");
  in::Click(o, POINT{30, 30});
  EXPECT_EQ(owner.clicks, 1);
}

// The property frame with the stock pages (over a font object, which has
// neither font nor colour properties of its own) in its window manager's frame.
TEST(RealWindows, ThePropertyFrameHasTabsInARealFrame) {
  ASSERT_TRUE(g_serverError.empty()) << g_serverError;
  FONTDESC desc;
  CComPtr<IUnknown> font;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IUnknown, reinterpret_cast<void**>(&font)), S_OK);
  bool framed = false;
  in::RunSoon([&] {
    HWND f = nullptr;
    in::ProcessEventsUntil([&] { return (f = lr::ui::FindModalWindow(u"Font1 Properties")) && IsWindowVisible(f); }, 30000);
    ASSERT_NE(f, nullptr);
    RECT frame = FramedRect(f, &framed);
    EXPECT_TRUE(in::GrabScreenToPng(frame, lrtest::Artifact("xcb-propframe-framed.png").c_str()));
    in::KeyClick(f, VK_ESCAPE);
  });
  const CLSID pages[] = {CLSID_StockColorPage, CLSID_StockFontPage};
  IUnknown* objects[] = {font.p};
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Font1", 1, objects, 2, pages, 0, 0, nullptr), S_OK);
  EXPECT_TRUE(framed);
}

int main(int argc, char** argv) {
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
      Owner probe;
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
