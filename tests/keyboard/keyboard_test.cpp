// lrhost's keyboard on a real X server (Xvfb with openbox): Tab and
// Shift+Tab through the query builder's parts, the host's buttons and the
// SQL pane, the part with the focus showing it on the screen; the field
// list's sort cell from the keyboard; Tab inside a constant editor. The
// host window is lrhost's own, made in this process; every key goes to the
// window with the focus, as the user types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com/dl.h"
#include "com/strconv.h"
#include "host.h"
#include "lr_i.h"
#include "lruicmb_i.h"
#include "lruiw32_i.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "popup_window.h"
#include "ui_windows.h"
#include "xcb_support.h"


namespace in = lr::ui::input;
namespace fs = std::filesystem;

namespace {

void Settle(int ms = 60) { in::ProcessEventsUntil([] { return false; }, ms); }

using lrhost::ControlWindow;
using lrhost::ObjectProperty;
using lrtest::FindPopup;

// The screen inside the rectangle as the X server shows it, kept as a
// picture and read back.
HBITMAP GrabScreen(const RECT& r, const std::string& name) {
  const fs::path file = lrtest::Artifact(name);
  if (!in::GrabScreenToPng(r, file.c_str())) return nullptr;
  std::ifstream f(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadBitmapFromBytes(bytes.data(), bytes.size());
}

constexpr int kRunButton = 204;
constexpr int kEditorHost = 100;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xcbtest::ServerError().empty()) << xcbtest::ServerError();
    dir = fs::path(LR_BINARY_DIR) / "tmp" /
          ("keyboard_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("LR_REGISTRY", (dir / "registry").c_str(), 1);
    host = std::make_unique<lrhost::Host>();
    std::string error;
    ASSERT_TRUE(SUCCEEDED(host->RegisterComponents(&error))) << error;
    ASSERT_TRUE(SUCCEEDED(host->Create(&error))) << error;
    ASSERT_TRUE(SUCCEEDED(host->Fill(lrhost::Source{}, &error))) << error;
    bool framed = false;
    xcbtest::FramedRect(host->window(), &framed);
    ASSERT_TRUE(framed) << "no window manager framed lrhost's window";
    dbtree = ObjectProperty(host->builder(), u"DBTree");
    flist = ObjectProperty(host->builder(), u"FieldsList");
    ftree = ObjectProperty(host->builder(), u"FilterTree");
    ASSERT_TRUE(dbtree && flist && ftree);
    HWND builder = ControlWindow(host->builder());
    parts = {{"field list", ControlWindow(flist)},
             {"condition tree", ControlWindow(ftree)},
             {"database tree", ControlWindow(dbtree)},
             {"Run", GetDlgItem(builder, kRunButton)},
             {"Schema properties...", GetDlgItem(host->window(), 101)},
             {"Save form...", GetDlgItem(host->window(), 102)},
             {"Load form...", GetDlgItem(host->window(), 103)},
             {"SQL pane", host->sqlPane()}};
    for (const auto& p : parts) ASSERT_TRUE(IsWindow(p.second)) << p.first;
  }
  void TearDown() override {
    host.reset();
    Settle();
    unsetenv("LR_REGISTRY");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string PartWithFocus() const {
    HWND f = GetFocus();
    for (const auto& p : parts)
      if (f && (f == p.second || IsChild(p.second, f))) return p.first;
    return "no part";
  }
  static HWND View(IDispatch* control) { return GetWindow(ControlWindow(control), GW_CHILD); }
  void Press(UINT vk, UINT modifiers = in::kNone) {
    in::KeyClick(GetFocus(), vk, modifiers);
    Settle();
  }
  RECT Screen() const {
    RECT r{};
    GetWindowRect(host->window(), &r);
    return r;
  }

  // A linked column of the sample's products table.
  CComPtr<ILColumn> ProductsColumn(const char16_t* name) {
    CComPtr<ILTables> tables;
    CComPtr<ILTable> products;
    CComPtr<ILColumns> columns;
    CComPtr<ILColumn> column;
    if (SUCCEEDED(host->schema()->get_LTables(&tables)) &&
        SUCCEEDED(tables->get_Item(CComVariant(u"products"), &products)) &&
        SUCCEEDED(products->get_LColumns(&columns)))
      columns->get_Item(CComVariant(name), &column);
    return column;
  }
  SortType Sort(ILColumn* column) {
    SortType t = SortType_None;
    column->get_SortType(&t);
    return t;
  }

  fs::path dir;
  std::unique_ptr<lrhost::Host> host;
  CComPtr<IDispatch> dbtree, flist, ftree;
  std::vector<std::pair<std::string, HWND>> parts;
};

// The builder's parts in the composite control's tab order, then the
// host's buttons, then the SQL pane, round again; Shift+Tab back the same
// way. On the screen the selected row of each tree (the database tree's
// table, the condition tree's placeholder, which the tree selects when it
// first gets the focus) shows the selection colour while its tree has the
// focus and the inactive colour while it has not.
TEST_F(KeyboardTest, TabAndShiftTabGoThroughThePartsAndThePartWithTheFocusShowsIt) {
  EXPECT_EQ("field list", PartWithFocus()) << "lrhost starts with the focus on its first part";
  // A row in the field list (its current cell shows the focus).
  CComPtr<ILColumn> name = ProductsColumn(u"name");
  ASSERT_TRUE(name);
  ASSERT_EQ(S_OK, name->put_Selected(VARIANT_TRUE));
  CTreeViewCtrl tables(View(dbtree));
  ASSERT_TRUE(tables.GetRootItem());
  tables.SelectItem(tables.GetRootItem());
  CTreeViewCtrl conditions(View(ftree));
  ASSERT_TRUE(conditions.GetRootItem());
  Settle();
  // The start of a tree's first row on the screen.
  auto firstRow = [](CTreeViewCtrl& t) {
    RECT r{};
    t.GetItemRect(t.GetRootItem(), &r, TRUE);
    POINT p{r.left, (r.top + r.bottom) / 2};
    ClientToScreen(t, &p);
    return p;
  };
  struct Probe {
    const char* part;
    POINT at;
    bool seen = false;  // the row was selected once
  } probes[] = {{"database tree", firstRow(tables)}, {"condition tree", firstRow(conditions)}};
  probes[0].seen = true;
  const RECT screen = Screen();
  // Whether the first 40 pixels of the row show the colour.
  auto shows = [&](HBITMAP shot, POINT at, COLORREF c) {
    for (int x = 0; x < 40; ++x)
      if (GetBitmapPixel(shot, at.x - screen.left + x, at.y - screen.top) == c) return true;
    return false;
  };
  const size_t n = parts.size();
  for (size_t i = 1; i <= n; ++i) {
    Press(VK_TAB);
    const std::string& expected = parts[i % n].first;
    EXPECT_EQ(expected, PartWithFocus()) << "Tab " << i;
    for (Probe& p : probes) p.seen = p.seen || expected == p.part;
    // What the screen shows once the X server has drawn it: each row in
    // the colour of its tree's focus.
    std::string wrong;
    in::ProcessEventsUntil(
        [&] {
          HBITMAP shot = GrabScreen(screen, "keyboard-tab-" + std::to_string(i) + ".png");
          wrong = shot ? "" : "no picture of the screen";
          for (const Probe& p : probes) {
            if (!shot || !p.seen) continue;
            const bool focused = expected == p.part;
            if (shows(shot, p.at, GetSysColor(COLOR_HIGHLIGHT)) != focused ||
                shows(shot, p.at, GetSysColor(COLOR_INACTIVEBORDER)) == focused)
              wrong += std::string(p.part) + (focused ? " shows no focus; " : " shows the focus; ");
          }
          if (shot) DeleteObject(shot);
          return wrong.empty();
        },
        10000);
    EXPECT_EQ("", wrong) << "at Tab " << i << " (" << expected << ")";
  }
  for (size_t i = 1; i <= n; ++i) {
    Press(VK_TAB, in::kShift);
    EXPECT_EQ(parts[n - i].first, PartWithFocus()) << "Shift+Tab " << i;
  }
}

// The sort cell's combo from the keyboard: Space or F4 opens its list, Up
// and Down move in it, Enter commits, Escape closes without a choice. Its
// items are "ascending", "descending", "none": at "none", the last, Down
// has nowhere to go. While the list is open Tab stays with it.
TEST_F(KeyboardTest, TheSortCellsComboTakesItsKeys) {
  CComPtr<ILColumn> name = ProductsColumn(u"name");
  ASSERT_TRUE(name);
  ASSERT_EQ(S_OK, name->put_Selected(VARIANT_TRUE));
  Settle();
  HWND list = View(flist);
  CListViewCtrl rows(list);
  ASSERT_EQ(1, rows.GetItemCount());
  auto face = [&]() -> HWND {
    for (HWND h = GetWindow(list, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
      if (h != rows.GetHeader() && IsWindowVisible(h)) return h;
    return nullptr;
  };
  struct Case {
    std::vector<UINT> keys;
    SortType sort;
    const char16_t* sorted;  // how the statement sorts, null: not at all
  } cases[] = {
      {{VK_F4, VK_UP, VK_RETURN}, SortType_Desc, u"[products].[name] DESC"},
      {{VK_SPACE, VK_UP, VK_RETURN}, SortType_Asc, u"[products].[name] ASC"},
      {{VK_F4, VK_DOWN, VK_DOWN, VK_RETURN}, SortType_None, nullptr},
      {{VK_SPACE, VK_UP, VK_ESCAPE}, SortType_None, nullptr},
      {{VK_F4, VK_DOWN, VK_DOWN, VK_RETURN}, SortType_None, nullptr},
      {{VK_F4, VK_UP, VK_UP, VK_DOWN, VK_RETURN}, SortType_Desc, u"[products].[name] DESC"},
      // The open list wants every key: Tab leaves the focus on it.
      {{VK_F4, VK_TAB, VK_UP, VK_RETURN}, SortType_Asc, u"[products].[name] ASC"},
  };
  // The first combo opens under a click on the sort cell, as the user
  // opens it with the mouse; the others from the keyboard.
  RECT cell{};
  rows.GetSubItemRect(0, 1, LVIR_BOUNDS, &cell);
  in::Click(list, POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
  Settle();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(++n));
    if (!face()) {
      // The list's current cell moves to the sort cell, which opens its combo.
      SetFocus(list);
      Press(VK_LEFT);
      Press(VK_RIGHT);
    }
    ASSERT_TRUE(face());
    EXPECT_EQ(face(), GetFocus()) << "the combo over the sort cell has the focus";
    for (size_t k = 0; k < c.keys.size(); ++k) {
      Press(c.keys[k]);
      if (k == 0) {
        EXPECT_TRUE(FindPopup()) << "its list is open";
        if (n == 1) DeleteObject(GrabScreen(Screen(), "keyboard-sort-combo-open.png"));
      }
    }
    EXPECT_FALSE(FindPopup()) << "its list is closed";
    EXPECT_EQ(c.sort, Sort(name));
    const std::u16string sql = host->Sql();
    const size_t orderBy = sql.find(u"ORDER BY");
    if (c.sorted)
      EXPECT_TRUE(orderBy != std::u16string::npos && sql.find(c.sorted, orderBy) != std::u16string::npos)
          << lr::Utf16ToUtf8Lossy(sql);
    else
      EXPECT_EQ(std::u16string::npos, orderBy) << lr::Utf16ToUtf8Lossy(sql);
  }
}

// Tab and Shift+Tab inside the constant editor leave the focus in the
// editor and the edit running; what is typed then goes into the editor and
// Enter commits it.
TEST_F(KeyboardTest, TabInsideAConstantEditorKeepsTheFocusInTheEditor) {
  CComPtr<ILColumn> price = ProductsColumn(u"price");
  ASSERT_TRUE(price);
  ASSERT_EQ(S_OK, price->put_Selected(VARIANT_TRUE));
  CComQIPtr<IFTree> conditions(ftree);
  ASSERT_TRUE(conditions);
  ASSERT_EQ(S_OK, conditions->AddCondition());
  CComPtr<IFunction> condition;
  ASSERT_EQ(S_OK, conditions->get_SelectedFunction(&condition));
  ASSERT_TRUE(condition);
  CComPtr<IOperands> operands;
  CComPtr<IOperand> first;
  ASSERT_EQ(S_OK, condition->get_Operands(&operands));
  ASSERT_EQ(S_OK, operands->get_Item(CComVariant(1L), &first));
  ASSERT_EQ(S_OK, first->put_Value(CComVariant(static_cast<IDispatch*>(price.p))));
  Settle();
  HWND tree = View(ftree);
  SetFocus(tree);
  Settle();
  auto currentIndex = [&] {
    CComPtr<IOperand> op;
    LONG index = 0;
    if (SUCCEEDED(conditions->get_SelectedOperand(&op)) && op) op->get_Index(&index);
    return index;
  };
  for (int i = 0; i < 4 && currentIndex() != 2; ++i) Press(VK_RIGHT);
  ASSERT_EQ(2, currentIndex()) << "the row's current part reaches its constant";
  bool ran = false;
  HWND field = nullptr;
  std::vector<std::string> focusAfter;
  in::RunSoon([&] {
    HWND editorHost = nullptr;
    in::ProcessEventsUntil([&] { return (editorHost = GetDlgItem(tree, kEditorHost)) != nullptr; }, 10000);
    HWND editor = editorHost ? GetWindow(editorHost, GW_CHILD) : nullptr;
    field = editor ? GetWindow(editor, GW_CHILD) : nullptr;
    ran = field != nullptr;
    if (field) {
      Settle(100);
      EXPECT_EQ(field, GetFocus()) << "the editor's field has the focus";
      for (UINT modifiers : {in::kNone, in::kShift, in::kNone}) {
        Press(VK_TAB, modifiers);
        focusAfter.push_back(GetFocus() == field ? "editor" : PartWithFocus());
        EXPECT_TRUE(IsWindow(editorHost)) << "the edit goes on";
      }
      DeleteObject(GrabScreen(Screen(), "keyboard-editor-after-tab.png"));
      // What is typed now goes into the editor.
      for (UINT k : {UINT{'2'}, UINT{'4'}}) in::KeyClick(GetFocus(), k);
      Press(VK_RETURN);
    }
    // Never leave the loop running.
    if (IsWindow(GetDlgItem(tree, kEditorHost))) in::KeyClick(GetFocus(), VK_ESCAPE);
  });
  in::KeyClick(tree, VK_RETURN);
  Settle();
  ASSERT_TRUE(ran) << "no constant editor opened";
  EXPECT_EQ((std::vector<std::string>{"editor", "editor", "editor"}), focusAfter);
  EXPECT_FALSE(IsWindow(GetDlgItem(tree, kEditorHost))) << "Enter ended the edit";
  EXPECT_NE(std::u16string::npos, host->Sql().find(u"[products].[price] = 24")) << lr::Utf16ToUtf8Lossy(host->Sql());
  EXPECT_EQ(tree, GetFocus()) << "the focus is back on the condition tree";
}

}  // namespace
