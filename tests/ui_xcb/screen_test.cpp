// What the X server shows of every kind of top-level window that a click
// in a window of the main loop opens: the screen (a grab of the root
// window) must show what the window draws, pixel for pixel inside its
// frame. A window can draw itself right in its own grab while the screen
// shows a black rectangle where it lies. The same tests run with the
// window manager and without one; the pictures of both go to the build's
// test artifacts (xcb-wm-*.png, xcb-bare-*.png).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../common/ui_windows.h"
#include "ole/propframe.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/imagelist.h"
#include "ui/input.h"
#include "ui/olefont.h"
#include "ui/placement.h"
#include "ui/window.h"
#include "xcb_support.h"

namespace in = lr::ui::input;

namespace {

constexpr UINT kOpen = 10;       // the launcher's button
constexpr UINT kTool = 301;      // its toolbar's button
constexpr double kAlike = 0.98;  // the share of pixels the screen must show alike

std::string Picture(const std::string& name, const char* what) {
  return lrtest::Artifact(std::string(xcbtest::Managed() ? "xcb-wm-" : "xcb-bare-") + name + "-" + what + ".png")
      .string();
}

// Waits until the screen shows what the window draws (or the time is up),
// keeps both pictures and checks them.
void ExpectOnScreen(const std::function<double(const char*, const char*)>& shows, const std::string& name) {
  double alike = 0;
  in::ProcessEventsUntil([&] { return (alike = shows(nullptr, nullptr)) >= kAlike; }, 10000);
  alike = shows(Picture(name, "screen").c_str(), Picture(name, "window").c_str());
  EXPECT_GE(alike, kAlike) << name << ": the screen shows " << alike * 100
                           << "% of the window's own drawing alike (see " << Picture(name, "screen") << ")";
}

// The window shows whole (its frame inside the screen) and painted.
void ExpectWindowOnScreen(HWND h, const std::string& name) {
  ASSERT_TRUE(IsWindowVisible(h)) << name << " does not show";
  ExpectOnScreen([h](const char* s, const char* w) { return in::ScreenShowsWindow(h, s, w); }, name);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= GetSystemMetrics(SM_CXSCREEN) &&
              r.bottom <= GetSystemMetrics(SM_CYSCREEN))
      << name << " lies at " << r.left << "," << r.top << " to " << r.right << "," << r.bottom
      << ", not inside the screen";
}

void ExpectSystemPopupOnScreen(const std::string& name) {
  ASSERT_TRUE(in::ProcessEventsUntil([] { return in::ScreenShowsSystemPopup() >= 0; }, 10000))
      << name << " does not show";
  ExpectOnScreen([](const char* s, const char* w) { return in::ScreenShowsSystemPopup(s, w); }, name);
}

// Ends the main loop when it goes (an assertion that returns early included).
struct QuitAtEnd {
  ~QuitAtEnd() { PostQuitMessage(0); }
};

// A popup frame (a child window of the desktop that takes no activation,
// with the sizing border the layer draws) holding a tree or a list, as the
// selectors and the drop-down lists have it.
class PopupFrame : public CWindowImpl<PopupFrame> {
 public:
  CTreeViewCtrl tree;
  CListBox list;
  BEGIN_MSG_MAP(PopupFrame)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()
  HWND Make(DWORD border, bool withTree) {
    if (!Create(GetDesktopWindow(), RECT{}, nullptr, WS_CHILD | WS_CLIPCHILDREN | border, WS_EX_TOOLWINDOW))
      return nullptr;
    if (withTree) {
      tree.Create(m_hWnd, RECT{}, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT);
      for (const char16_t* t : {u"[categories]", u"name", u"price", u"active"}) tree.InsertItem(t, TVI_ROOT, TVI_LAST);
    } else {
      list.Create(m_hWnd, RECT{}, WS_CHILD | WS_VISIBLE | LBS_NOTIFY);
      for (const char16_t* t : {u"ascending", u"descending", u"none"}) list.AddString(t);
      list.SetCurSel(2);
    }
    return m_hWnd;
  }
  HWND child() const { return tree.m_hWnd ? tree.m_hWnd : list.m_hWnd; }

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    RECT rc{};
    GetClientRect(&rc);
    if (HWND c = child()) ::MoveWindow(c, 0, 0, rc.right, rc.bottom, TRUE);
    return 0;
  }
};

// A window of the main loop: a button whose click runs onClick, a date
// picker with its drop-down calendar and a toolbar whose button has a tip;
// the drop-down list is made once, hidden, as a combo box makes its list.
class Launcher : public CWindowImpl<Launcher> {
 public:
  std::function<void()> onClick;
  CButton button;
  CDateTimePickerCtrl date;
  CToolBarCtrl toolbar;
  PopupFrame dropDown;
  CImageList images;

  BEGIN_MSG_MAP(Launcher)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    COMMAND_ID_HANDLER(kOpen, OnOpen)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    button.Create(m_hWnd, RECT{10, 40, 170, 70}, u"Open", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, kOpen);
    date.Create(m_hWnd, RECT{10, 90, 210, 116}, WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT);
    toolbar.Create(m_hWnd, RECT{0, 0, 400, 30}, WS_CHILD | WS_VISIBLE);
    HBITMAP strip = CreateCompatibleBitmap(nullptr, 16, 16);
    images.CreateFromBitmap(strip, 16, CLR_NONE);  // the list keeps a copy
    DeleteObject(strip);
    toolbar.SetImageList(images);
    TBBUTTON b;
    b.idCommand = kTool;
    b.iString = reinterpret_cast<std::intptr_t>(u"Add condition for selected field");
    toolbar.AddButtons(1, &b);
    dropDown.Make(WS_BORDER, false);
    return 0;
  }
  LRESULT OnOpen(WORD, WORD, HWND, BOOL&) {
    if (onClick) onClick();
    return 0;
  }
};

class OnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xcbtest::ServerError().empty()) << xcbtest::ServerError();
    ASSERT_TRUE(launcher.Create(nullptr, RECT{40, 40, 520, 400}, u"Launcher", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // The main window itself paints first.
    ExpectWindowOnScreen(launcher, "launcher");
  }
  void TearDown() override {
    if (launcher.IsWindow()) launcher.DestroyWindow();
  }
  // Runs the main loop; first runs in it, and whatever ends the test posts
  // the quit.
  void RunMainLoop(std::function<void()> first) {
    in::RunSoon(std::move(first));
    lr::ui::RunMessageLoop();
  }
  // A click on the launcher's button whose handling runs open.
  void ClickToOpen(std::function<void()> open) {
    launcher.onClick = std::move(open);
    RunMainLoop([this] {
      RECT r{};
      button.GetClientRect(&r);
      in::Click(button, POINT{r.right / 2, r.bottom / 2});
    });
  }
  // The modal window of the caption, once it shows.
  static HWND Modal(const std::u16string& caption) {
    HWND h = nullptr;
    in::ProcessEventsUntil([&] { return (h = lr::ui::FindModalWindow(caption)) && IsWindowVisible(h); }, 30000);
    return h;
  }
  // Once the modal window of the caption runs: checks it on the screen and
  // closes it with Escape.
  static void CheckModalSoon(std::u16string caption, std::string name) {
    in::RunSoon([caption = std::move(caption), name = std::move(name)] {
      HWND h = Modal(caption);
      ASSERT_NE(h, nullptr) << name << " does not run";
      ExpectWindowOnScreen(h, name);
      in::KeyClick(h, VK_ESCAPE);
    });
  }

  Launcher launcher;
  CButton& button = launcher.button;
};

// The suite is named for the program's server: with openbox or bare.
#if LR_XCB_WINDOW_MANAGER
using OnScreenUnderOpenbox = OnScreen;
#define SCREEN_TESTS OnScreenUnderOpenbox
#else
using OnScreenWithoutWindowManager = OnScreen;
#define SCREEN_TESTS OnScreenWithoutWindowManager
#endif

TEST_F(SCREEN_TESTS, AMessageBoxPaints) {
  int answer = 0;
  ClickToOpen([&] {
    QuitAtEnd quit;
    CheckModalSoon(u"Under X", "messagebox");
    answer = MessageBox(launcher, u"A message box from a click.", u"Under X", MB_OKCANCEL | MB_ICONINFORMATION);
  });
  EXPECT_EQ(answer, IDCANCEL);
}

TEST_F(SCREEN_TESTS, TheFileDialogsPaint) {
  struct Case {
    bool save;
    const char16_t* title;
    const char* name;
  } cases[] = {{true, u"Save the form", "save-dialog"}, {false, u"Load a form", "load-dialog"}};
  for (const Case& c : cases) {
    bool answered = true;
    ClickToOpen([&] {
      QuitAtEnd quit;
      CheckModalSoon(c.title, c.name);
      lr::ui::FileDialogOptions o;
      o.title = c.title;
      o.fileName = u"form.lrform";
      o.filters = {{u"Forms", u"*.lrform"}};
      answered = (c.save ? lr::ui::GetSaveFileName(launcher, o) : lr::ui::GetOpenFileName(launcher, o)).has_value();
    });
    EXPECT_FALSE(answered) << c.name << ": Escape cancels the dialog";
  }
}

// The property frame with the stock pages, over a font object.
TEST_F(SCREEN_TESTS, ThePropertyFramePaints) {
  FONTDESC desc;
  CComPtr<IUnknown> font;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IUnknown, reinterpret_cast<void**>(&font)), S_OK);
  HRESULT hr = E_FAIL;
  ClickToOpen([&] {
    QuitAtEnd quit;
    CheckModalSoon(u"Font1 Properties", "propframe");
    const CLSID pages[] = {CLSID_StockColorPage, CLSID_StockFontPage};
    IUnknown* objects[] = {font.p};
    hr = OleCreatePropertyFrame(launcher, 0, 0, u"Font1", 1, objects, 2, pages, 0, 0, nullptr);
  });
  EXPECT_EQ(hr, S_OK);
}

// A selector's popup frame: made, placed and shown in the click's handling
// and run in a selection loop of its own that Escape ends.
TEST_F(SCREEN_TESTS, APopupFrameInItsSelectionLoopPaints) {
  bool ran = false;
  ClickToOpen([&] {
    QuitAtEnd quit;
    PopupFrame popup;
    ASSERT_TRUE(popup.Make(WS_THICKFRAME, true));
    RECT b{};
    button.GetWindowRect(&b);
    popup.SetWindowPos(HWND_TOP, b.left, b.bottom, 180, 160, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop loop([&](MSG& msg) {
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        self->End(0);
        return false;
      }
      return true;
    });
    self = &loop;
    in::RunSoon([&] {
      ExpectWindowOnScreen(popup, "selector");
      in::KeyClick(popup.tree, VK_ESCAPE);
    });
    loop.Run();
    ran = true;
  });
  EXPECT_TRUE(ran);
}

// A drop-down list made hidden beforehand and shown in the click's handling
// without a loop of its own (the main loop goes on running under it).
TEST_F(SCREEN_TESTS, ADropDownListShownFromAClickPaints) {
  ClickToOpen([&] {
    RECT b{};
    button.GetWindowRect(&b);
    launcher.dropDown.SetWindowPos(HWND_TOP, b.left, b.bottom, RectWidth(b), 60, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    in::RunSoon([&] {
      QuitAtEnd quit;
      ExpectWindowOnScreen(launcher.dropDown, "dropdown");
      launcher.dropDown.ShowWindow(SW_HIDE);
    });
  });
  EXPECT_FALSE(::IsWindowVisible(launcher.dropDown));
}

// The date picker's calendar, dropped by a click on the picker's button.
TEST_F(SCREEN_TESTS, TheDatePickersCalendarPaints) {
  RunMainLoop([&] {
    QuitAtEnd quit;
    RECT r{};
    launcher.date.GetClientRect(&r);
    in::Click(launcher.date, POINT{r.right - 6, r.bottom / 2});
    ExpectSystemPopupOnScreen("calendar");
    EXPECT_TRUE(in::DismissSystemPopup());
    EXPECT_TRUE(in::ProcessEventsUntil([] { return in::ScreenShowsSystemPopup() < 0; }, 10000));
  });
}

// The tip of a toolbar button, once the pointer rests on it.
TEST_F(SCREEN_TESTS, AToolbarTipPaints) {
  RunMainLoop([&] {
    QuitAtEnd quit;
    RECT r{};
    ASSERT_TRUE(launcher.toolbar.GetItemRect(0, &r));
    in::MouseMove(launcher.toolbar, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    in::RestPointer(launcher.toolbar, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ExpectSystemPopupOnScreen("tooltip");
    EXPECT_TRUE(in::DismissSystemPopup());
    EXPECT_TRUE(in::ProcessEventsUntil([] { return in::ScreenShowsSystemPopup() < 0; }, 10000));
  });
}

// What the tests measure is the screen: a window covered by another one
// shows little of its own drawing there, though its own grab is whole.
class Dark : public CWindowImpl<Dark> {
 public:
  BEGIN_MSG_MAP(Dark)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT rc{};
    GetClientRect(&rc);
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(m_hWnd, &ps);
    return 0;
  }
};

TEST_F(SCREEN_TESTS, AWindowCoveredByAnotherShowsLittleOfItself) {
  Dark cover;
  RECT l{};
  launcher.GetWindowRect(&l);
  ASSERT_TRUE(cover.Create(nullptr, RECT{l.left, l.top, l.right + 40, l.bottom + 40}, u"Cover",
                           WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST));
  EXPECT_TRUE(in::ProcessEventsUntil([&] { return in::ScreenShowsWindow(launcher) < 0.5; }, 10000))
      << "the screen shows " << in::ScreenShowsWindow(launcher) * 100 << "% of the covered window";
  cover.DestroyWindow();
  ExpectWindowOnScreen(launcher, "launcher-uncovered");
}

// A pane that makes a date picker the first time it is sized, as an editor
// host makes its editor once it is placed.
class Pane : public CWindowImpl<Pane> {
 public:
  CDateTimePickerCtrl date;
  bool armed = false;  // the next sizing makes the picker
  BEGIN_MSG_MAP(Pane)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    if (armed && !date.m_hWnd) date.Create(m_hWnd, RECT{4, 4, 204, 30}, WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT);
    return 0;
  }
};

// Windows made while a batch of moves is placed (painting held back until
// the batch is done) paint once they show: the picker's calendar here.
TEST_F(SCREEN_TESTS, TheCalendarOfAPickerMadeWhileABatchOfMovesIsPlacedPaints) {
  Pane pane;
  ASSERT_TRUE(pane.Create(launcher, RECT{10, 140, 300, 200}, nullptr, WS_CHILD | WS_VISIBLE));
  in::ProcessEventsUntil([] { return false; }, 50);
  pane.armed = true;
  RunMainLoop([&] {
    QuitAtEnd quit;
    HDWP batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, pane, nullptr, 10, 130, 320, 80, SWP_NOZORDER);
    batch = DeferWindowPos(batch, launcher.button, nullptr, 10, 40, 170, 30, SWP_NOZORDER);
    ASSERT_TRUE(EndDeferWindowPos(batch));
    ASSERT_TRUE(pane.date.m_hWnd);
    ExpectWindowOnScreen(launcher, "launcher-after-batch");
    RECT r{};
    pane.date.GetClientRect(&r);
    in::Click(pane.date, POINT{r.right - 6, r.bottom / 2});
    ExpectSystemPopupOnScreen("calendar-made-in-batch");
    EXPECT_TRUE(in::DismissSystemPopup());
  });
}

// A message box that a child's sizing opens while a batch of moves is
// placed over its owner paints.
TEST_F(SCREEN_TESTS, AMessageBoxOpenedWhileABatchOfMovesIsPlacedPaints) {
  class Asker : public CWindowImpl<Asker> {
   public:
    int answer = 0;
    bool asked = false;
    BEGIN_MSG_MAP(Asker)
      MESSAGE_HANDLER(WM_SIZE, OnSize)
    END_MSG_MAP()

   private:
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
      if (asked) return 0;
      asked = true;
      OnScreen::CheckModalSoon(u"While placing", "messagebox-in-batch");
      answer = MessageBox(GetParent(), u"Asked while the windows are placed.", u"While placing", MB_OKCANCEL);
      return 0;
    }
  } asker;
  asker.asked = true;  // not when it is made: when the batch sizes it
  ASSERT_TRUE(asker.Create(launcher, RECT{10, 140, 300, 200}, nullptr, WS_CHILD | WS_VISIBLE));
  in::ProcessEventsUntil([] { return false; }, 50);
  asker.asked = false;
  RunMainLoop([&] {
    QuitAtEnd quit;
    HDWP batch = BeginDeferWindowPos(1);
    batch = DeferWindowPos(batch, asker, nullptr, 10, 130, 320, 80, SWP_NOZORDER);
    ASSERT_TRUE(EndDeferWindowPos(batch));
  });
  EXPECT_EQ(asker.answer, IDCANCEL);
}

}  // namespace
