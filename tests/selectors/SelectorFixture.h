// A Schema control with a document of linked tables, a caller window that
// has the focus and records what reaches it, and helpers that act on an
// open popup through the input functions while its loop runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConditionStandIns.h"
#include "SchemaFixture.h"
#include "popup_window.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/olefont.h"
#include "ui/window.h"

namespace lrtest {

namespace in = lr::ui::input;

// A plain top-level window with a caption; it records the messages it gets.
class Caller : public CWindowImpl<Caller> {
 public:
  // Messages in order of arrival, repeats included. Recording starts while the window is being
  // created, so a test that asks what one step caused must clear this first, as a stale WM_KEYDOWN
  // would otherwise satisfy Got.
  std::vector<UINT> got;
  bool Got(UINT msg) const {
    for (UINT m : got)
      if (m == msg) return true;
    return false;
  }
  BEGIN_MSG_MAP(Caller)
    MESSAGE_RANGE_HANDLER(0, 0xFFFF, OnAny)
  END_MSG_MAP()

 private:
  // The map sends the whole message range here. ATL takes a mapped message as handled unless the
  // handler says otherwise.
  LRESULT OnAny(UINT msg, WPARAM, LPARAM, BOOL& bHandled) {
    got.push_back(msg);
    // Lets default processing go on after the recording. Without this the 0 returned below would
    // stand as the answer to WM_NCCREATE, and the window could not be created.
    bHandled = FALSE;
    return 0;
  }
};

// A null type leaves the type attribute out. Names go into the XML unescaped, so they must not
// hold an apostrophe, an ampersand or an opening angle bracket.
inline std::u16string Columns(const std::vector<std::u16string>& names, const char16_t* type) {
  std::u16string s;
  for (const auto& n : names)
    s += u"<column name='" + n + u"'" + (type ? std::u16string(u" type='") + type + u"'" : u"") + u"/>";
  return s;
}

// Gives C01 to C30. The two-digit padding keeps the names equally long, so no name is the
// beginning of another, as C1 would be of C10.
inline std::vector<std::u16string> WideNames() {
  std::vector<std::u16string> v;
  for (int i = 1; i <= 30; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "C%02d", i);
    v.push_back(U(buf));
  }
  return v;
}

// Takes pairs of name and display name. The two can differ: ID shown as Nummer is found by ID in
// an object path but by Nummer in the tree.
inline std::u16string LColumns(const std::vector<std::pair<std::u16string, std::u16string>>& cols) {
  std::u16string s = u"<lcolumns>";
  for (const auto& [name, disp] : cols) s += u"<lcolumn name='" + name + u"' dispName='" + disp + u"'/>";
  return s + u"</lcolumns>";
}

// Orders links to Kunden and Kunden to Wide, and the ltables nest the same way, three levels deep.
// Kunden appears again as a second root, so a test can tell the two apart by path. KundeID and
// WideID exist as table columns but have no lcolumn. The tests spell out the resulting trees and
// rely on Small being the last item, so a change here must be carried into their expected values.
inline std::u16string SelectorDocument() {
  std::u16string tables =
      u"<table name='Orders'><columns>"
      u"<column name='ID' type='Integer'/><column name='Note' type='VarWChar'/>"
      u"<column name='Placed' type='Date'/><column name='Paid' type='Boolean'/>"
      u"<column name='Photo' type='Binary'/><column name='Small' type='SmallInt'/>"
      u"<column name='KundeID' type='Integer'/>"
      u"</columns><keys><key name='FK_K' type='2' relatedTable='Kunden'><columns>"
      u"<column name='KundeID' relatedColumn='ID'/></columns></key></keys></table>"
      u"<table name='Kunden'><columns><column name='ID' type='Integer'/>"
      u"<column name='Straße' type='VarWChar'/><column name='Born' type='DBDate'/>"
      u"<column name='WideID' type='Integer'/>"
      u"</columns><keys><key name='FK_W' type='2' relatedTable='Wide'><columns>"
      u"<column name='WideID' relatedColumn='C01'/></columns></key></keys></table>"
      u"<table name='Wide'><columns>" +
      Columns(WideNames(), u"Integer") + u"</columns><keys/></table>";
  std::vector<std::pair<std::u16string, std::u16string>> wide;
  for (const auto& n : WideNames()) wide.emplace_back(n, n);
  std::u16string ltables =
      u"<ltables level='0'>"
      u"<ltable name='Orders' dispName='Orders'>" +
      LColumns({{u"ID", u"ID"}, {u"Note", u"Note"}, {u"Placed", u"Placed"}, {u"Paid", u"Paid"},
                {u"Photo", u"Photo"}, {u"Small", u"Small"}}) +
      u"<ltables level='1'><ltable name='Kunden' dispName='Kunde Ä'>" +
      LColumns({{u"ID", u"Nummer"}, {u"Straße", u"Straße"}, {u"Born", u"Born"}}) +
      u"<ltables level='2'><ltable name='Wide' dispName='Wide'>" + LColumns(wide) +
      u"<ltables level='3'/></ltable></ltables>"
      u"</ltable></ltables></ltable>"
      u"<ltable name='Kunden' dispName='K2'>" +
      LColumns({{u"ID", u"ID"}}) +
      u"<ltables level='1'/></ltable>"
      u"</ltables>";
  return SchemaXml(tables, ltables);
}

// Counts this thread's top-level windows by the tool window style, whether visible or hidden. The
// caller lacks that style, so 0 means that no popup was left behind.
inline int CountPopups() {
  int n = 0;
  EnumThreadWindows([&](HWND h) {
    if (GetWindowExStyle(h) & WS_EX_TOOLWINDOW) ++n;
    return true;
  });
  return n;
}

// The tree's items as lines, two blanks of indent per level.
inline void DumpItems(CTreeViewCtrl& tree, HTREEITEM item, int depth, std::vector<std::u16string>& out) {
  for (; item; item = tree.GetNextSiblingItem(item)) {
    // A root item has depth 0 and no indent; a column of Wide under Kunde Ä has depth 2 and gets
    // four blanks. Collapsed branches are listed too, since the walk follows the item links and
    // not what is shown.
    out.push_back(std::u16string(static_cast<std::size_t>(depth) * 2, u' ') + tree.GetItemText(item));
    DumpItems(tree, tree.GetChildItem(item), depth + 1, out);
  }
}
inline std::vector<std::u16string> DumpTree(HWND h) {
  CTreeViewCtrl tree(h);
  std::vector<std::u16string> out;
  DumpItems(tree, tree.GetRootItem(), 0, out);
  return out;
}

// Searches depth first: an item, then its subtree, then its next sibling. With equal texts the
// first in that order wins, so ID under a table is found before a later ID at the root. Returns
// null for an empty tree or no match.
inline HTREEITEM FindItem(CTreeViewCtrl& tree, HTREEITEM item, std::u16string_view text) {
  for (; item; item = tree.GetNextSiblingItem(item)) {
    if (tree.GetItemText(item) == text) return item;
    if (HTREEITEM f = FindItem(tree, tree.GetChildItem(item), text)) return f;
  }
  return nullptr;
}

inline std::vector<std::u16string> ListTexts(HWND h) {
  CListBox list(h);
  std::vector<std::u16string> out;
  for (int i = 0; i < list.GetCount(); ++i) {
    std::u16string t;
    list.GetText(i, t);
    out.push_back(t);
  }
  return out;
}

inline std::string Utf8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }
// The bar after each entry keeps the borders visible when two lists are compared as one string:
// {"a", "b"} gives "a|b|" and {"ab"} gives "ab|". An empty list gives an empty string.
inline std::string Utf8(const std::vector<std::u16string>& v) {
  std::string s;
  for (const auto& x : v) s += Utf8(x) + "|";
  return s;
}

inline std::string ArtifactPath(const char* name) {
  std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

inline CComPtr<IFontDisp> MakeFont(const char16_t* name, double points, bool bold = false) {
  FONTDESC fd;
  CComBSTR n(name);
  fd.lpstrName = n.m_str;
  // A CURRENCY value counts ten-thousandths, so 12 points become 120000.
  fd.cySize.int64 = static_cast<LONGLONG>(points * 10000);
  fd.sWeight = static_cast<SHORT>(bold ? FW_BOLD : FW_NORMAL);
  CComPtr<IFontDisp> font;
  EXPECT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font)));
  return font;
}

// A picture of an open popup, kept as a PNG file too, and where its child
// control lies in it.
struct PopupShot {
  // Owned by this struct and deleted with it. Pass a shot by reference, because a copy would
  // delete the same handle a second time.
  HBITMAP bitmap = nullptr;
  POINT childOrigin;
  // The colour at a point of the child control's client area.
  COLORREF At(LONG x, LONG y) const { return GetBitmapPixel(bitmap, childOrigin.x + x, childOrigin.y + y); }
  ~PopupShot() {
    if (bitmap) DeleteObject(bitmap);
  }
};

inline void GrabPopup(HWND frame, const std::string& png, PopupShot& shot) {
  HWND child = GetWindow(frame, GW_CHILD);
  POINT o{0, 0};
  ClientToScreen(child, &o);
  RECT fr{};
  GetWindowRect(frame, &fr);
  // The picture starts at the frame's outer corner, while tests use the child's client
  // coordinates. With the frame at (100, 118) and the child's client area at (103, 121) on screen,
  // the offset is (3, 3), and At(10, 5) reads pixel (13, 8).
  shot.childOrigin = POINT{o.x - fr.left, o.y - fr.top};
  EXPECT_TRUE(in::GrabToPng(frame, png.c_str()));
  shot.bitmap = in::GrabWindow(frame);
}

// Popup returns when the popup has closed, so a test works in reverse order: it first queues its
// action with WhileOpen, then calls PopupColumns or PopupFuncs, whose message loop runs that
// action. Results captured by the action can be checked after that call.
class SelectorTest : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    ASSERT_EQ(S_OK, Load(SelectorDocument()));
    ASSERT_TRUE(caller.Create(nullptr, RECT{40, 40, 440, 340}, u"Caller", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    SetFocus(caller);
    // The condition is never true, so this runs for its full time and lets the messages from
    // creation and focus be handled before a test starts.
    in::ProcessEventsUntil([] { return false; }, 30);
    ASSERT_EQ(S_OK, schema->CreateColumnSelector(&columns));
    ASSERT_EQ(S_OK, schema->CreateFuncSelector(&funcs));
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  }
  void TearDown() override {
    columns.Release();
    funcs.Release();
    if (caller.IsWindow()) caller.DestroyWindow();
    SchemaTest::TearDown();
  }

  // Runs action on the open popup (its frame) inside the popup's loop;
  // a popup that is not closed within a few seconds is cancelled and the
  // test fails.
  void WhileOpen(std::function<void(HWND frame)> action) {
    // The guard is set up first, so that the action can share its flag.
    std::shared_ptr<bool> done = Guard("popup still open: cancelled", 5000);
    in::RunSoon([action, done] {
      // Actions mostly capture a test's locals by reference. If the popup call has already
      // returned, the flag is set and a late run does not touch them.
      if (*done) return;
      HWND frame = FindPopup();
      if (!frame) {
        ADD_FAILURE() << "no popup open";
        return;
      }
      action(frame);
    });
  }
  // Cancels a popup still open after ms with the failure what, unless the
  // popup was marked finished before.
  std::shared_ptr<bool> Guard(const char* what, int ms) {
    auto done = std::make_shared<bool>(false);
    in::RunSoon(
        [done, what] {
          if (*done) return;
          ADD_FAILURE() << what;
          // A null window makes this a message to the thread's own queue, where the popup's loop
          // picks it up.
          PostMessage(nullptr, 1026 /* WM_POPUP_CANCEL */);
        },
        ms);
    pending_.push_back(done);
    return done;
  }
  // The column selector's tree as it opens (then cancelled).
  std::vector<std::u16string> OpenedTree() {
    std::vector<std::u16string> tree;
    WhileOpen([&](HWND frame) {
      tree = DumpTree(GetWindow(frame, GW_CHILD));
      in::KeyClick(caller, VK_ESCAPE);
    });
    CComPtr<ILColumn> chosen;
    EXPECT_EQ(S_OK, PopupColumns(chosen));
    EXPECT_FALSE(chosen);
    return tree;
  }
  // Marks the popups run so far as finished (their guards do nothing).
  void Finished() {
    // The queued functions hold their own references to the flags, so clearing the list here does
    // not invalidate them.
    for (auto& d : pending_) *d = true;
    pending_.clear();
  }

  HRESULT PopupColumns(CComPtr<ILColumn>& result, ILColumn* preselected = nullptr, RECT anchor = {100, 100, 200, 118},
                       LONG width = 0, LONG height = 0, IColumnSelector* selector = nullptr) {
    // Drops the result of an earlier call, since the address of the pointer is passed on below and
    // an old reference there would be lost.
    result.Release();
    IColumnSelector* s = selector ? selector : columns.p;
    HRESULT hr = s->Popup(anchor.left, anchor.top, anchor.right, anchor.bottom, width, height, preselected, &result);
    // Runs for a failed call too, so a guard from this popup cannot cancel the next one.
    Finished();
    return hr;
  }

  HRESULT PopupFuncs(IFunction* condition, CComVariant& inverted, CComPtr<IFunctionDef>& result,
                     RECT anchor = {100, 100, 200, 118}) {
    result.Release();
    HRESULT hr = funcs->Popup(anchor.left, anchor.top, anchor.right, anchor.bottom, 0, 0, condition, &inverted, &result);
    Finished();
    return hr;
  }

  CComPtr<ILColumn> LColumn(const std::u16string& id) { return Object<ILColumn>(id); }
  CComPtr<IFunctionDef> Def(const char16_t* name) {
    return Object<IFunctionDef>(std::u16string(u"functiondefs/functiondef!") + name);
  }
  std::u16string Disp(ILColumn* c) {
    // A fixed text for no column lets a test compare a cancelled popup and a chosen column in the
    // same way.
    if (!c) return u"(none)";
    CComBSTR b;
    c->get_dispName(&b);
    return Str(b);
  }
  std::u16string Display(IFunctionDef* d) {
    if (!d) return u"(none)";
    CComBSTR b;
    d->get_DisplayName(&b);
    return Str(b);
  }

  Caller caller;
  CComPtr<IColumnSelector> columns;
  CComPtr<IFuncSelector> funcs;
  RECT work{};

 private:
  std::vector<std::shared_ptr<bool>> pending_;
};

}  // namespace lrtest
