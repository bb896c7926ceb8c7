// A dialog and a message box under a real X server (Xvfb) on Qt's xcb
// platform: the real window path, driven through the input functions.
#include <gtest/gtest.h>

#include <string>

#include "com/dl.h"
#include "ole/propframe.h"
#include "ui/app.h"
#include "ui/olefont.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/window.h"
#include "../common/ui_windows.h"
#include "xcb_support.h"

namespace in = lr::ui::input;

using xcbtest::FramedRect;

namespace {

// The handler saves the edit control's text before it ends the dialog, so the test can still read
// it from `name` once DoModal has returned.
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
  ASSERT_TRUE(xcbtest::ServerError().empty()) << xcbtest::ServerError();
  Owner owner;
  HWND o = owner.Create(nullptr, RECT{20, 20, 520, 420}, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(o);
  in::ProcessEventsUntil([&] { return IsWindowVisible(o) != FALSE; }, 30000);
  EveryKindDlg dlg;
  bool blocked = false, shown = false;
  int answer = 0;
  // DoModal below does not return until the dialog ends, so the steps that drive the dialog are
  // queued first and run from inside its modal loop.
  in::RunSoon([&] {
    HWND box = nullptr;
    // The condition stores the window it finds in `box` as it polls. If the wait runs out with no
    // such window, `box` is still null and the assertion stops the steps.
    in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(u"Every kind")) && IsWindowVisible(box); }, 30000);
    ASSERT_NE(box, nullptr);
    shown = true;
    // A condition that never holds turns this into a plain wait during which events are still
    // handled.
    in::ProcessEventsUntil([] { return false; }, 200);
    // The owner must not count this click while the dialog is modal. The same point is clicked
    // again after DoModal, where a count of exactly 1 shows that the point does hit the owner.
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
    // MessageBox blocks just as DoModal does, so the steps that close it have to be queued before
    // the call.
    in::RunSoon([&] {
      HWND m = nullptr;
      in::ProcessEventsUntil([&] { return (m = lr::ui::FindModalWindow(u"Under X")) && IsWindowVisible(m); }, 30000);
      ASSERT_NE(m, nullptr);
      bool boxFramed = false;
      RECT boxFrame = FramedRect(m, &boxFramed);
      EXPECT_TRUE(boxFramed);
      EXPECT_TRUE(in::GrabScreenToPng(boxFrame, lrtest::Artifact("xcb-messagebox-framed.png").c_str()));
      // Escape answers an OK/Cancel box with IDCANCEL, which is what `answer` is compared with at
      // the end.
      in::KeyClick(m, VK_ESCAPE);
    });
    answer = MessageBox(box, u"A message box from the dialog.", u"Under X", MB_OKCANCEL | MB_ICONINFORMATION);
    // Reached only once the message box is gone: Return in the edit control triggers IDOK, which
    // runs OnOK and lets DoModal return.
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
  ASSERT_TRUE(xcbtest::ServerError().empty()) << xcbtest::ServerError();
  FONTDESC desc;
  CComPtr<IUnknown> font;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IUnknown, reinterpret_cast<void**>(&font)), S_OK);
  bool framed = false;
  // `framed` lives outside the queued steps and starts false, so the last check also fails if they
  // stop early or never run.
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
  // The frame's title is made from the caption given here, so "Font1" becomes the "Font1
  // Properties" searched for above. Closing it with Escape still yields S_OK.
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Font1", 1, objects, 2, pages, 0, 0, nullptr), S_OK);
  EXPECT_TRUE(framed);
}
