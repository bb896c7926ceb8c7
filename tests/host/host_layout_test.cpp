// lrhost's window as the user sizes it, in the test's own process over the
// host's own code: the form with the query builder keeps its share of the
// window and the SQL pane under it gives way first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host.h"
#include "ui/input.h"
#include "ui_windows.h"

namespace {

namespace fs = std::filesystem;
namespace in = lr::ui::input;

// The window's parts, measured in its client area.
struct Parts {
  int client = 0;   // the window's client height
  int form = 0;     // the form's window
  int builder = 0;  // the query builder's window on the form
  int pane = 0;     // the SQL pane (0 while hidden)
  int controls = 0; // the smallest height of the builder's tree, field list and condition tree
};

class HostLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(LR_BINARY_DIR) / "tmp" / "host_layout";
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("LR_REGISTRY", (dir / "registry").c_str(), 1);
    std::string error;
    ASSERT_EQ(S_OK, host.RegisterComponents(&error)) << error;
    ASSERT_EQ(S_OK, host.Create(&error)) << error;
    ASSERT_EQ(S_OK, host.Fill(lrhost::Source{}, &error)) << error;
    in::ProcessEventsUntil([] { return false; }, 50);
  }
  void TearDown() override { unsetenv("LR_REGISTRY"); }

  HWND Builder() {
    CComQIPtr<IOleWindow> ole(host.builder());
    HWND h = nullptr;
    if (ole) ole->GetWindow(&h);
    return h;
  }
  // The window of a child control of the builder, by its property name.
  HWND ViewOf(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    DISPPARAMS none{};
    CComVariant v;
    if (FAILED(host.builder()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) ||
        FAILED(host.builder()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr,
                                      nullptr)) ||
        v.vt != VT_DISPATCH)
      return nullptr;
    CComQIPtr<IOleWindow> ole(v.pdispVal);
    HWND h = nullptr;
    if (ole) ole->GetWindow(&h);
    return h ? GetWindow(h, GW_CHILD) : nullptr;
  }
  Parts SizeTo(int clientHeight) {
    RECT frame{}, client{};
    GetWindowRect(host.window(), &frame);
    GetClientRect(host.window(), &client);
    int extra = RectHeight(frame) - RectHeight(client);
    SetWindowPos(host.window(), nullptr, 0, 0, RectWidth(frame), clientHeight + extra, SWP_NOMOVE | SWP_NOZORDER);
    in::ProcessEventsUntil([] { return false; }, 50);
    Parts p;
    RECT rc{};
    GetClientRect(host.window(), &rc);
    p.client = rc.bottom;
    HWND builder = Builder();
    GetClientRect(GetParent(builder), &rc);
    p.form = rc.bottom;
    GetClientRect(builder, &rc);
    p.builder = rc.bottom;
    if (IsWindowVisible(host.sqlPane())) {
      GetWindowRect(host.sqlPane(), &rc);
      p.pane = RectHeight(rc);
    }
    p.controls = 1 << 30;
    for (const char16_t* name : {u"DBTree", u"FieldsList", u"FilterTree"}) {
      HWND view = ViewOf(name);
      if (!view) {
        p.controls = -1;
        break;
      }
      GetClientRect(view, &rc);
      p.controls = std::min<int>(p.controls, rc.bottom);
    }
    return p;
  }

  fs::path dir;
  lrhost::Host host;
};

// From the window's first size down to a small one: the SQL pane keeps its
// height while the form has more than its share, then gives way pixel for
// pixel while the form keeps its share, and only when the pane is gone
// does the form get smaller. The query builder covers the form at every
// size, its three controls shown while the form keeps its share.
TEST_F(HostLayout, AShrinkingWindowTakesTheSqlPanesHeightBeforeTheForms) {
  const int kFormShare = 300, kPane = 150;
  Parts first = SizeTo(760);
  EXPECT_EQ(760, first.client);
  EXPECT_EQ(kPane, first.pane);
  EXPECT_GT(first.form, kFormShare);
  ASSERT_TRUE(in::GrabToPng(host.window(), lrtest::Artifact("lrhost_layout_760.png").c_str()));
  Parts before = first;
  for (int h : {600, 500, 450, 420, 400, 380, 352, 340, 300, 250}) {
    SCOPED_TRACE(h);
    Parts now = SizeTo(h);
    ASSERT_EQ(h, now.client);
    EXPECT_EQ(now.form, now.builder) << "the query builder covers the form";
    EXPECT_LE(now.pane, kPane);
    int lost = before.client - now.client;
    if (before.form > kFormShare) {
      // The form above its share gives way first, down to the share.
      EXPECT_EQ(std::max(kFormShare, before.form - lost), now.form);
    } else if (before.pane > 0) {
      EXPECT_GE(now.form, std::min(kFormShare, before.form)) << "the form keeps its share";
      EXPECT_LT(now.pane, before.pane) << "the pane gives way";
    }
    if (now.form >= kFormShare) {
      EXPECT_GT(now.controls, 20) << "the builder's controls still show";
    }
    if (now.pane > 0) {
      EXPECT_GE(now.form, kFormShare);
    }
    if (h == 400) {
      ASSERT_TRUE(in::GrabToPng(host.window(), lrtest::Artifact("lrhost_layout_400.png").c_str()));
    }
    before = now;
  }
  EXPECT_EQ(0, before.pane) << "at the smallest size the pane has given all its height";
  EXPECT_GT(before.form, 150);
}

}  // namespace

#include "ui_main.h"
