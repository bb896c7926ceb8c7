// Dialogs from dialog resources, message boxes, file dialogs and the modal
// runs of the layer, driven through the input functions as a user would;
// the system's colours and metrics; enabling and edges of any window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com/dl.h"
#include "com/strconv.h"
#include "res/dialog.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/window.h"
#include "../common/ink.h"
#include "../common/ui_windows.h"

LR_DEFINE_MODULE_ANCHOR();

namespace fs = std::filesystem;
namespace in = lr::ui::input;

namespace {

using lrtest::Artifact;

POINT Centre(HWND h) {
  RECT rc{};
  GetClientRect(h, &rc);
  return POINT{rc.right / 2, rc.bottom / 2};
}

// Runs fn inside the next modal window with the caption, once it is shown.
void WhenShown(const std::u16string& caption, std::function<void(HWND)> fn) {
  in::RunSoon([caption, fn] {
    HWND box = nullptr;
    in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(caption)) != nullptr && IsWindowVisible(box); },
                           3000);
    ASSERT_NE(box, nullptr) << "no modal window";
    fn(box);
  });
}

struct Notice {
  int id;
  int code;
  bool operator==(const Notice&) const = default;
};

// The dialog with a child of every kind (resource 300).
class EveryKindDlg : public CDialogImpl<EveryKindDlg> {
 public:
  enum { IDD = 300 };
  std::vector<Notice> commands;
  std::vector<UINT> notifies;
  bool initialised = false;
  // What OK read back by id.
  std::u16string name, choice, typed;
  UINT keys = 0, join = 0, order = 0;
  int rows = 0;
  std::function<void()> onOK;

  BEGIN_MSG_MAP(EveryKindDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    initialised = true;
    CComboBox pick(GetDlgItem(130));
    for (const char16_t* t : {u"InnerJoin", u"InnerJoinBraces", u"OldStyle"}) pick.AddString(t);
    CComboBox edit(GetDlgItem(131));
    for (const char16_t* t : {u"True", u"-1", u"1"}) edit.AddString(t);
    CListViewCtrl list(GetDlgItem(140));
    list.InsertColumn(0, u"Tables", LVCFMT_LEFT, 150);
    list.InsertColumn(1, u"Type", LVCFMT_LEFT, 100);
    list.InsertItem(0, u"Customers");
    list.SetItemText(0, 1, u"TABLE");
    list.InsertItem(1, u"Orders");
    list.SetItemText(1, 1, u"VIEW");
    CheckRadioButton(110, 112, 111);
    CheckRadioButton(120, 121, 120);
    return TRUE;
  }
  LRESULT OnOK(WORD, WORD id, HWND, BOOL&) {
    name = GetDlgItemText(101);
    keys = IsDlgButtonChecked(102);
    join = IsDlgButtonChecked(110) ? 110 : IsDlgButtonChecked(111) ? 111 : IsDlgButtonChecked(112) ? 112 : 0;
    order = IsDlgButtonChecked(120) ? 120 : IsDlgButtonChecked(121) ? 121 : 0;
    choice = GetDlgItemText(130);
    typed = GetDlgItemText(131);
    rows = CListViewCtrl(GetDlgItem(140)).GetItemCount();
    if (onOK) onOK();
    EndDialog(id);
    return 0;
  }
  // Records and leaves the command to the standard handling (IDCANCEL
  // ends the dialog).
  LRESULT OnCommand(UINT, WPARAM w, LPARAM, BOOL& handled) {
    commands.push_back({LOWORD(w), HIWORD(w)});
    handled = FALSE;
    return 0;
  }
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    notifies.push_back(reinterpret_cast<NMHDR*>(l)->code);
    return 0;
  }
};

// The child dialog (resource 301).
class PageDlg : public CDialogImpl<PageDlg> {
 public:
  enum { IDD = 301 };
  std::vector<Notice> commands;
  BEGIN_MSG_MAP(PageDlg)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM w, LPARAM, BOOL&) {
    commands.push_back({LOWORD(w), HIWORD(w)});
    return 0;
  }
};

using Owner = lrtest::ClickCounter;

bool Has(const std::vector<Notice>& v, Notice n) { return std::find(v.begin(), v.end(), n) != v.end(); }

}  // namespace

// ---------------------------------------------------------------------------
// The template format
// ---------------------------------------------------------------------------
TEST(DialogTemplate, ReadsEveryPartOfTheText) {
  std::string error;
  auto t = lr::res::ParseDialogTemplate(
      "# comment\n"
      "dialog 238 58\n"
      "caption \"Retreive \\\"schema\\\"\"\n"
      "font 8 \"MS Sans Serif\"\n"
      "style WS_POPUP|WS_CAPTION|0x80\n"
      "exstyle WS_EX_CONTEXTHELP\n"
      "control 1 button 179 39 50 14 style BS_DEFPUSHBUTTON|WS_TABSTOP text \"Generate\"\n"
      "control -1 STATIC 7 7 58 8 text \"Connection string:\"\n",
      &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->cx, 238);
  EXPECT_EQ(t->cy, 58);
  EXPECT_EQ(t->caption, u"Retreive \"schema\"");
  EXPECT_EQ(t->fontFace, u"MS Sans Serif");
  EXPECT_EQ(t->pointSize, 8);
  EXPECT_EQ(t->style, DWORD{WS_POPUP | WS_CAPTION | DS_MODALFRAME});
  EXPECT_EQ(t->exStyle, DWORD{WS_EX_CONTEXTHELP});
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(t->items[0].id, 1);
  EXPECT_EQ(t->items[0].kind, "button");
  EXPECT_EQ(t->items[0].style, DWORD{WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP});
  EXPECT_EQ(t->items[0].x, 179);
  EXPECT_EQ(t->items[0].cy, 14);
  EXPECT_EQ(t->items[0].text, u"Generate");
  EXPECT_EQ(t->items[1].id, -1);
  EXPECT_EQ(t->items[1].kind, "static");
}

TEST(DialogTemplate, RefusesWhatIsNotWellFormedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no 'dialog'"},
      {"caption \"x\"\n", "line 1: the template starts"},
      {"dialog 10\n", "line 1: the template starts"},
      {"dialog 10 10\ncontrol 1 slider 0 0 1 1\n", "line 2: unknown control kind 'slider'"},
      {"dialog 10 10\ncontrol 1 button 0 0 1\n", "line 2: control <id>"},
      {"dialog 10 10\ncontrol 1 button 0 0 1 1 style BS_NOSUCH\n", "line 2: unknown style 'BS_NOSUCH'"},
      {"dialog 10 10\ncontrol 1 button 0 0 1 1 text \"open\n", "line 2: a text has no closing"},
      {"dialog 10 10\ncontrol 1 button 0 0 1 1 text Bare\n", "line 2: text \"<text>\""},
      {"dialog 10 10\ncontrol 1 button 0 0 1 1\ncaption \"late\"\n", "line 3: 'caption' comes before"},
      {"dialog 10 10\ncontrol 70000 button 0 0 1 1\n", "line 2: control <id>"},
      {"dialog 10 10\nfont 0 \"x\"\n", "line 2: font <points>"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(lr::res::ParseDialogTemplate(c.text, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
}

// Every dialog resource of the sources reads: a fault in one shows here, not
// when a user opens the dialog.
TEST(DialogTemplate, EveryDialogFileOfTheSourcesIsWellFormed) {
  int files = 0;
  // Build folders are left out (other tests make and remove folders there
  // while this one runs); the extension counts in either case.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(LR_SOURCE_DIR, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (entry.is_directory(ec) && entry.path().filename().string().rfind("build", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    std::string path = entry.path().string();
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".dlg") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string error;
    EXPECT_TRUE(lr::res::ParseDialogTemplate(text, &error)) << path << ": " << error;
    ++files;
  }
  EXPECT_GE(files, 4);
}

TEST(DialogTemplate, IsFoundByNumberInTheResourcesOfItsLibrary) {
  std::string error;
  auto t = lr::res::LoadDialogTemplate(LR_THIS_MODULE(), 300, &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->caption, u"Every kind");
  EXPECT_EQ(t->items.size(), 14u);
  EXPECT_FALSE(lr::res::LoadDialogTemplate(LR_THIS_MODULE(), 399, &error));
  EXPECT_NE(error.find("399"), std::string::npos);
}

// ---------------------------------------------------------------------------
// A modal dialog from a resource
// ---------------------------------------------------------------------------

// Every kind of child, placed in dialog units of the dialog's font and
// driven through the input functions: typing, ticking, radio groups, a
// choice in each combo box, a click in the list; OK by Return reads every
// value back by id.
TEST(Dialog, EveryKindOfChildIsDrivenAndReadBackByIdAndReturnIsOk) {
  Owner owner;
  HWND o = owner.Create(nullptr, RECT{10, 10, 610, 410}, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(o);
  EveryKindDlg dlg;
  HWND seen = nullptr;
  WhenShown(u"Every kind", [&](HWND box) {
    seen = box;
    // Placed by dialog units: the default button at (200, 131) of 260 x 170.
    RECT unit{200, 131, 250, 145};
    ASSERT_TRUE(MapDialogRect(box, &unit));
    RECT ok;
    GetWindowRect(GetDlgItem(box, IDOK), &ok);
    POINT origin{0, 0};
    ClientToScreen(box, &origin);
    EXPECT_EQ(ok.left - origin.x, unit.left);
    EXPECT_EQ(ok.top - origin.y, unit.top);
    EXPECT_EQ(RectWidth(ok), RectWidth(unit));
    RECT client;
    GetClientRect(box, &client);
    RECT whole{0, 0, 260, 170};
    MapDialogRect(box, &whole);
    EXPECT_EQ(client.right, whole.right);
    EXPECT_EQ(client.bottom, whole.bottom);
    // The kinds behind the ids.
    EXPECT_EQ(GetDlgItemText(box, 102), u"Include &keys");
    EXPECT_EQ(GetWindowText(box), u"Every kind");
    // Focus starts on the first tab stop: typing goes to the edit.
    HWND edit = GetDlgItem(box, 101);
    EXPECT_EQ(GetFocus(), edit);
    for (UINT vk : {UINT{'O'}, UINT{'R'}, UINT{'D'}}) in::KeyClick(edit, vk, vk == 'O' ? in::kShift : in::kNone);
    in::Click(GetDlgItem(box, 102), POINT{5, 5});
    in::Click(GetDlgItem(box, 112), POINT{5, 5});
    in::Click(GetDlgItem(box, 121), POINT{5, 5});
    HWND pick = GetDlgItem(box, 130);
    SetFocus(pick);
    in::KeyClick(pick, VK_DOWN);
    in::KeyClick(pick, VK_DOWN);
    HWND field = CComboBox(GetDlgItem(box, 131)).GetEditHandle();
    ASSERT_NE(field, nullptr);
    SetFocus(field);
    in::KeyClick(field, '7');
    RECT row;
    CListViewCtrl list(GetDlgItem(box, 140));
    ASSERT_TRUE(list.GetItemRect(1, &row, LVIR_LABEL));
    in::Click(list, POINT{row.left + 5, (row.top + row.bottom) / 2});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(in::GrabToPng(box, Artifact("dialog-every-kind.png").c_str()));
    // Tab goes on in the template's order: from the edit to the check box.
    SetFocus(edit);
    in::KeyClick(edit, VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(box, 102));
    // Return in the edit: the default push button.
    SetFocus(edit);
    in::KeyClick(edit, VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(o), IDOK);
  EXPECT_NE(seen, nullptr);
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_TRUE(dlg.initialised);
  EXPECT_EQ(dlg.name, u"Ord");
  EXPECT_EQ(dlg.keys, UINT{BST_CHECKED});
  EXPECT_EQ(dlg.join, 112u);   // the click took the group's check from 111
  EXPECT_EQ(dlg.order, 121u);  // the other group on its own
  EXPECT_EQ(dlg.choice, u"InnerJoinBraces");
  EXPECT_EQ(dlg.typed, u"7");
  EXPECT_EQ(dlg.rows, 2);
  EXPECT_TRUE(Has(dlg.commands, {101, EN_CHANGE}));
  EXPECT_TRUE(Has(dlg.commands, {102, BN_CLICKED}));
  EXPECT_TRUE(Has(dlg.commands, {112, BN_CLICKED}));
  EXPECT_TRUE(Has(dlg.commands, {130, CBN_SELCHANGE}));
  EXPECT_TRUE(Has(dlg.commands, {131, CBN_EDITCHANGE}));
  EXPECT_NE(std::find(dlg.notifies.begin(), dlg.notifies.end(), UINT(LVN_ITEMCHANGED)), dlg.notifies.end());
}

// Each control of the template stands at the rectangle its dialog units
// give (a combo box is one line high, its list drops below); every check
// box and radio button shows its mark and its text whole inside that
// rectangle, and so do the rows of a list given check boxes, while a list
// given none shows no marks. A check box narrower than its text is seen
// cut, so the measure sees what it looks for.
TEST(Dialog, EachControlHasItsTemplateRectangleAndItsMarkAndTextFitInside) {
  Owner owner;
  HWND o = owner.Create(nullptr, RECT{10, 10, 610, 410}, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(o);
  EveryKindDlg dlg;
  int buttons = 0;
  WhenShown(u"Every kind", [&](HWND box) {
    auto t = lr::res::LoadDialogTemplate(LR_THIS_MODULE(), 300);
    ASSERT_TRUE(t);
    buttons = lrtest::ExpectControlsAsTheTemplateGives(box, *t);
    // The list draws no marks until its rows are given check states.
    CListViewCtrl list(GetDlgItem(box, 140));
    HBITMAP shot = in::GrabWindow(list);
    RECT row{};
    ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
    EXPECT_FALSE(lrtest::MarkOfRow(shot, row, GetBitmapPixel(shot, row.right - 2, row.top + 1)).found);
    DeleteObject(shot);
    list.SetCheckState(0, TRUE);
    list.SetCheckState(1, FALSE);
    in::ProcessEventsUntil([] { return false; }, 50);
    lrtest::ExpectRowMarksInside(list, 2);
    EXPECT_TRUE(in::GrabToPng(box, Artifact("dialog-every-kind-marks.png").c_str()));
    // Too narrow and too low for its text: the measure sees it cut.
    CButton narrow;
    ASSERT_TRUE(narrow.Create(box, RECT{300, 10, 360, 20}, u"Include key columns",
                              WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX));
    SendMessage(narrow, WM_SETFONT, SendMessage(box, WM_GETFONT, 0, 0), FALSE);
    EXPECT_FALSE(lrtest::InkOfButton(narrow).inside);
    narrow.DestroyWindow();
    in::KeyClick(GetDlgItem(box, 101), VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(o), IDCANCEL);
  EXPECT_EQ(buttons, 6);
}

// Escape, the Cancel button and the frame's close button give IDCANCEL;
// OK was never read.
TEST(Dialog, EscapeCancelAndTheCloseButtonCancel) {
  struct Case {
    const char* what;
    std::function<void(HWND)> act;
  } cases[] = {
      {"Escape", [](HWND box) { in::KeyClick(GetDlgItem(box, 101), VK_ESCAPE); }},
      {"Cancel", [](HWND box) { in::Click(GetDlgItem(box, IDCANCEL), Centre(GetDlgItem(box, IDCANCEL))); }},
      {"close", [](HWND box) { PostMessage(box, WM_CLOSE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EveryKindDlg dlg;
    WhenShown(u"Every kind", c.act);
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(dlg.name.empty());
  }
}

// While the dialog runs its owner takes no click; afterwards it does.
TEST(Dialog, TheOwnerTakesNoInputWhileTheDialogRuns) {
  Owner owner;
  HWND o = owner.Create(nullptr, RECT{10, 10, 410, 310}, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EveryKindDlg dlg;
  bool blocked = false;
  WhenShown(u"Every kind", [&](HWND box) {
    in::Click(o, POINT{20, 20});
    in::KeyClick(o, 'A');
    blocked = owner.clicks == 0;
    in::KeyClick(GetDlgItem(box, 101), VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(o), IDCANCEL);
  EXPECT_TRUE(blocked);
  in::Click(o, POINT{20, 20});
  EXPECT_EQ(owner.clicks, 1);
}

// A message box from inside a dialog: both unwind in order, the box first.
TEST(Dialog, AMessageBoxFromADialogUnwindsInOrder) {
  EveryKindDlg dlg;
  std::vector<std::string> order;
  int answer = 0;
  dlg.onOK = [&] {
    WhenShown(u"Sure?", [&](HWND box) {
      // The dialog under the box takes no input now.
      in::KeyClick(GetDlgItem(dlg.m_hWnd, 101), 'X');
      order.push_back("box shown");
      in::KeyClick(box, VK_RETURN);
    });
    answer = MessageBox(dlg.m_hWnd, u"Generate the schema?", u"Sure?", MB_YESNO | MB_ICONQUESTION);
    order.push_back("box answered");
  };
  WhenShown(u"Every kind", [&](HWND box) {
    order.push_back("dialog shown");
    in::Click(GetDlgItem(box, IDOK), Centre(GetDlgItem(box, IDOK)));
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
  order.push_back("dialog ended");
  EXPECT_EQ(answer, IDYES);
  EXPECT_EQ(dlg.name, u"");  // the 'X' never reached the edit
  EXPECT_EQ(order, (std::vector<std::string>{"dialog shown", "box shown", "box answered", "dialog ended"}));
}

// A quit request during the modal run ends the dialog and then the loop
// outside; a thread message posted meanwhile reaches that loop after it.
TEST(Dialog, AQuitRequestEndsTheDialogAndReachesTheOuterLoop) {
  std::vector<UINT> outer;
  INT_PTR result = 0;
  in::RunSoon([&] {
    EveryKindDlg dlg;
    WhenShown(u"Every kind", [](HWND) {
      PostThreadMessage(GetCurrentThreadId(), WM_USER + 5, 0, 0);
      PostQuitMessage(3);
    });
    result = dlg.DoModal(nullptr);
  });
  int code = lr::ui::RunMessageLoop([&](const MSG& m) { outer.push_back(m.message); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(outer, (std::vector<UINT>{WM_USER + 5}));
}

// A dialog opened from a dialog (as the retrieve dialog opens the filter
// dialog): the inner one ends first and the outer one goes on; a message
// posted to the owner meanwhile reaches it during the runs.
TEST(Dialog, ADialogFromADialogEndsFirstAndPostedMessagesArrive) {
  class Posted : public CWindowImpl<Posted> {
   public:
    int got = 0;
    BEGIN_MSG_MAP(Posted)
      MESSAGE_HANDLER(WM_USER + 9, OnPosted)
    END_MSG_MAP()
    LRESULT OnPosted(UINT, WPARAM, LPARAM, BOOL&) {
      ++got;
      return 0;
    }
  } owner;
  HWND o = owner.Create(nullptr, RECT{10, 10, 210, 110}, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EveryKindDlg outer;
  INT_PTR inner = 0;
  int postedSeen = -1;
  outer.onOK = [&] {
    EveryKindDlg second;
    WhenShown(u"Every kind", [&](HWND box) {
      EXPECT_NE(box, outer.m_hWnd);  // the innermost one
      PostMessage(o, WM_USER + 9);
      in::ProcessEventsUntil([&] { return owner.got > 0; }, 1000);
      postedSeen = owner.got;
      in::KeyClick(GetDlgItem(box, 101), VK_ESCAPE);
    });
    inner = second.DoModal(outer.m_hWnd);
    EXPECT_TRUE(IsWindow(outer.m_hWnd));
  };
  WhenShown(u"Every kind", [](HWND box) {
    SetDlgItemText(box, 101, u"outer");
    in::Click(GetDlgItem(box, IDOK), Centre(GetDlgItem(box, IDOK)));
  });
  EXPECT_EQ(outer.DoModal(o), IDOK);
  EXPECT_EQ(inner, IDCANCEL);
  EXPECT_EQ(postedSeen, 1);
  EXPECT_EQ(outer.name, u"outer");
}

// EndDialog in WM_INITDIALOG: the dialog never shows and returns the code.
TEST(Dialog, EndedWhileInitialisingItNeverRuns) {
  class Quick : public CDialogImpl<Quick> {
   public:
    enum { IDD = 300 };
    BEGIN_MSG_MAP(Quick)
      MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
    END_MSG_MAP()
    LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
      EndDialog(42);
      return TRUE;
    }
  } quick;
  EXPECT_EQ(quick.DoModal(nullptr), 42);
  class Missing : public CDialogImpl<Missing> {
   public:
    enum { IDD = 399 };
    BEGIN_MSG_MAP(Missing)
    END_MSG_MAP()
  } missing;
  EXPECT_EQ(missing.DoModal(nullptr), -1);
}

// A child dialog inside another window: no frame, found by id, tells its
// parent dialog's map what its children do.
TEST(Dialog, AChildDialogSitsInsideItsParent) {
  Owner host;
  HWND h = host.Create(nullptr, RECT{20, 20, 320, 220}, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PageDlg page;
  HWND p = page.Create(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetParent(p), h);
  // Shown when its template says WS_VISIBLE, else when its owner shows it.
  EXPECT_FALSE(IsWindowVisible(p));
  ShowWindow(p, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(p));
  EXPECT_NE(GetWindowStyle(p) & WS_CHILD, 0u);
  POINT a{0, 0}, b{0, 0};
  ClientToScreen(h, &a);
  ClientToScreen(p, &b);
  EXPECT_EQ(a.x, b.x);  // no frame of its own
  EXPECT_EQ(a.y, b.y);
  HWND edit = GetDlgItem(p, 201);
  SetFocus(edit);
  in::KeyClick(edit, '4');
  in::Click(GetDlgItem(p, 202), POINT{5, 5});
  EXPECT_EQ(page.GetDlgItemText(201), u"4");
  EXPECT_EQ(page.IsDlgButtonChecked(202), UINT{BST_CHECKED});
  EXPECT_TRUE(Has(page.commands, {201, EN_CHANGE}));
  EXPECT_TRUE(Has(page.commands, {202, BN_CLICKED}));
  EXPECT_EQ(SetDlgItemInt(p, 201, static_cast<UINT>(-12), TRUE), TRUE);
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(p, 201, &ok, TRUE)), -12);
  EXPECT_TRUE(ok);
  GetDlgItemInt(p, 201, &ok, FALSE);  // a negative number is no unsigned one
  EXPECT_FALSE(ok);
  page.CheckDlgButton(202, BST_UNCHECKED);
  EXPECT_EQ(page.IsDlgButtonChecked(202), UINT{BST_UNCHECKED});
  ASSERT_TRUE(page.DestroyWindow());
  EXPECT_EQ(page.m_hWnd, nullptr);
  EXPECT_TRUE(IsWindow(h));
}

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------
TEST(MessageBoxes, AreAnsweredByKeyOrButtonWithTheirIds) {
  struct Case {
    const char* what;
    UINT type;
    int key;     // 0: click the button
    int button;  // the button clicked
    int result;
  } cases[] = {
      {"OK by Return", MB_OK | MB_ICONINFORMATION, VK_RETURN, 0, IDOK},
      {"OK by Escape", MB_OK, VK_ESCAPE, 0, IDOK},
      {"OK-Cancel by Escape", MB_OKCANCEL | MB_ICONEXCLAMATION, VK_ESCAPE, 0, IDCANCEL},
      {"OK-Cancel by Return", MB_OKCANCEL, VK_RETURN, 0, IDOK},
      {"Yes-No by Return", MB_YESNO | MB_ICONQUESTION, VK_RETURN, 0, IDYES},
      {"Yes-No second default", MB_YESNO | MB_DEFBUTTON2, VK_RETURN, 0, IDNO},
      {"Yes-No by click", MB_YESNO | MB_ICONERROR, 0, IDNO, IDNO},
      {"OK-Cancel by click", MB_OKCANCEL, 0, IDCANCEL, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool buttons = false;
    WhenShown(u"Question", [&](HWND box) {
      buttons = GetDlgItem(box, (c.type & 0xF) == MB_YESNO ? IDYES : IDOK) != nullptr;
      if (c.key) {
        in::KeyClick(box, static_cast<UINT>(c.key));
      } else {
        HWND b = GetDlgItem(box, c.button);
        ASSERT_NE(b, nullptr);
        in::Click(b, Centre(b));
      }
    });
    EXPECT_EQ(MessageBox(nullptr, u"Text of the question.", u"Question", c.type), c.result);
    EXPECT_TRUE(buttons);
    EXPECT_EQ(lr::ui::FindModalWindow(u"Question"), nullptr);
  }
}

TEST(MessageBoxes, LookLikeTheDesktopsOwn) {
  WhenShown(u"", [](HWND box) {
    EXPECT_TRUE(in::GrabToPng(box, Artifact("messagebox.png").c_str()));
    in::KeyClick(box, VK_RETURN);
  });
  EXPECT_EQ(MessageBox(nullptr, u"ERROR loading schema: 0x80004005, Unspecified error.", u"", MB_OK | MB_ICONERROR),
            IDOK);
}

// ---------------------------------------------------------------------------
// File dialogs
// ---------------------------------------------------------------------------
TEST(FileDialogs, GiveThePathWithTheDefaultExtensionOrACancel) {
  fs::path dir = fs::temp_directory_path() / ("lr_filedlg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "schema.xml") << "<schema/>";
  lr::ui::FileDialogOptions save;
  save.title = u"Save schema";
  save.fileName = u"schema.xml";
  save.filters = {{u"XML files", u"*.xml"}, {u"All files", u"*"}};
  save.defaultExtension = u"xml";
  // A name without extension takes the default one.
  WhenShown(u"Save schema", [&](HWND box) {
    EXPECT_TRUE(in::AnswerFileDialog(box, lr::Utf8ToUtf16Lossy((dir / "query").string())));
  });
  auto chosen = lr::ui::GetSaveFileName(nullptr, save);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(fs::path(lr::Utf16ToUtf8Lossy(*chosen)), dir / "query.xml");
  // Cancel: nothing.
  WhenShown(u"Save schema", [](HWND box) { in::KeyClick(box, VK_ESCAPE); });
  EXPECT_FALSE(lr::ui::GetSaveFileName(nullptr, save));
  // Open an existing file.
  lr::ui::FileDialogOptions open;
  open.title = u"Load schema";
  WhenShown(u"Load schema", [&](HWND box) {
    EXPECT_TRUE(in::GrabToPng(box, Artifact("filedialog-open.png").c_str()));
    EXPECT_TRUE(in::AnswerFileDialog(box, lr::Utf8ToUtf16Lossy((dir / "schema.xml").string())));
  });
  chosen = lr::ui::GetOpenFileName(nullptr, open);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(fs::path(lr::Utf16ToUtf8Lossy(*chosen)), dir / "schema.xml");
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Colours, metrics, enabling and edges
// ---------------------------------------------------------------------------
TEST(System, ColoursComeFromTheRunningPaletteAndAreNeverBlackByDefault) {
  // The colours of surfaces are light, those of text dark, as the palette has them.
  struct Case {
    int index;
    bool light;
  } cases[] = {{COLOR_WINDOW, true},        {COLOR_BTNFACE, true},        {COLOR_3DFACE, true},
               {COLOR_HIGHLIGHTTEXT, true}, {COLOR_INACTIVEBORDER, true}, {COLOR_INACTIVECAPTION, true},
               {COLOR_BTNHIGHLIGHT, true},  {COLOR_WINDOWTEXT, false},    {COLOR_BTNTEXT, false},
               {COLOR_MENUTEXT, false}};
  for (const Case& c : cases) {
    COLORREF v = GetSysColor(c.index);
    int brightness = GetRValue(v) + GetGValue(v) + GetBValue(v);
    EXPECT_EQ(brightness > 3 * 128, c.light) << c.index << " " << std::hex << v;
  }
  // The selection colour is a colour of its own, neither black nor a surface's.
  for (int i : {int{COLOR_HIGHLIGHT}, int{COLOR_ACTIVECAPTION}}) {
    EXPECT_NE(GetSysColor(i), RGB(0, 0, 0));
    EXPECT_NE(GetSysColor(i), GetSysColor(COLOR_WINDOW));
    EXPECT_NE(GetSysColor(i), GetSysColor(COLOR_BTNFACE));
  }
  EXPECT_NE(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_NE(GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_NE(GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_WINDOW));
  EXPECT_NE(GetSysColor(COLOR_INACTIVEBORDER), RGB(0, 0, 0));
  for (int m : {int{SM_CXVSCROLL}, int{SM_CYHSCROLL}, int{SM_CYCAPTION}, int{SM_CXEDGE}, int{SM_CXFRAME}, int{SM_CXSCREEN}, int{SM_CXICON}})
    EXPECT_GT(GetSystemMetrics(m), 0) << m;
}

TEST(System, AnyWindowIsEnabledAndTakesAClientEdge) {
  Owner top;
  HWND t = top.Create(nullptr, RECT{10, 10, 310, 210}, u"Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Owner child;
  HWND c = child.Create(t, RECT{10, 10, 110, 110}, nullptr, WS_CHILD | WS_VISIBLE);
  CEdit edit;
  edit.Create(t, RECT{150, 10, 250, 30}, WS_CHILD | WS_VISIBLE, 0, 5);
  for (HWND h : {c, HWND(edit)}) {
    EXPECT_TRUE(IsWindowEnabled(h));
    EXPECT_FALSE(EnableWindow(h, FALSE));  // it was enabled
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_NE(GetWindowStyle(h) & WS_DISABLED, 0u);
  }
  in::Click(c, POINT{5, 5});
  EXPECT_EQ(child.clicks, 0);
  EXPECT_TRUE(EnableWindow(c, TRUE));  // it was disabled
  in::Click(c, POINT{5, 5});
  EXPECT_EQ(child.clicks, 1);
  // The client edge takes two pixels from each side of a plain window.
  RECT before, after;
  GetClientRect(c, &before);
  ASSERT_TRUE(ModifyStyleEx(c, 0, WS_EX_CLIENTEDGE));
  GetClientRect(c, &after);
  EXPECT_EQ(RectWidth(before) - 4, RectWidth(after));
  EXPECT_NE(GetWindowExStyle(c) & WS_EX_CLIENTEDGE, 0u);
  ASSERT_TRUE(ModifyStyleEx(c, WS_EX_CLIENTEDGE, 0));
  GetClientRect(c, &after);
  EXPECT_EQ(RectWidth(before), RectWidth(after));
  EXPECT_TRUE(ModifyStyleEx(edit, 0, WS_EX_CLIENTEDGE));
  EXPECT_NE(GetWindowExStyle(edit) & WS_EX_CLIENTEDGE, 0u);
}
