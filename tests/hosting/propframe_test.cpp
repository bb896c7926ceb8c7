// The property frame with the stock colour and font pages over a control's
// properties: tabs, the pages driven through the input functions, Apply and
// OK writing through the control's IDispatch, Cancel writing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../common/test_object.h"
#include "com/com.h"
#include "com/dispatch.h"
#include "com/ole.h"
#include "ole/propframe.h"
#include "pagetarget_i.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/olefont.h"
#include "ui/window.h"
#include "../common/ui_windows.h"

namespace fs = std::filesystem;
namespace in = lr::ui::input;

namespace {

using lrtest::Artifact;

// A control's properties: two colours, a font and a number.
class Target final : public TestObject<IDispatchImpl<IPageTarget>, IPageTarget, &IID_IPageTarget, &IID_IDispatch> {
 public:
  OLE_COLOR back = 0x80000005, backSel = 0x8000000D;
  CComPtr<IFontDisp> font;
  LONG count = 7;
  int puts = 0;
  Target() {
    FONTDESC desc;
    desc.lpstrName = const_cast<LPOLESTR>(u"DejaVu Sans");
    desc.cySize.int64 = 80000;
    OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font));
  }
  STDMETHODIMP get_BackColor(OLE_COLOR* v) override { return *v = back, S_OK; }
  STDMETHODIMP put_BackColor(OLE_COLOR v) override { return ++puts, back = v, S_OK; }
  STDMETHODIMP get_BackSelColor(OLE_COLOR* v) override { return *v = backSel, S_OK; }
  STDMETHODIMP put_BackSelColor(OLE_COLOR v) override { return ++puts, backSel = v, S_OK; }
  STDMETHODIMP get_Font(IFontDisp** v) override { return font.CopyTo(v); }
  STDMETHODIMP put_Font(IFontDisp* v) override {
    ++puts;
    font = v;
    return S_OK;
  }
  STDMETHODIMP get_Count(LONG* v) override { return *v = count, S_OK; }
  STDMETHODIMP put_Count(LONG v) override { return ++puts, count = v, S_OK; }
  BOOL Bold() {
    BOOL b = FALSE;
    CComQIPtr<IFont>(font)->get_Bold(&b);
    return b;
  }
};

POINT Centre(HWND h) {
  RECT rc{};
  GetClientRect(h, &rc);
  return POINT{rc.right / 2, rc.bottom / 2};
}

void RunFrame(IUnknown* object, std::function<void(HWND)> act) {
  in::RunSoon([act] {
    HWND frame = nullptr;
    in::ProcessEventsUntil([&] { return (frame = lr::ui::FindModalWindow(u"Grid1 Properties")) != nullptr; });
    ASSERT_NE(frame, nullptr);
    act(frame);
  });
  const CLSID pages[] = {CLSID_StockColorPage, CLSID_StockFontPage};
  IUnknown* objects[] = {object};
  ASSERT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Grid1", 1, objects, 2, pages, 0, 0, nullptr), S_OK);
}

void Press(HWND frame, int id) {
  HWND b = GetDlgItem(frame, id);
  ASSERT_NE(b, nullptr);
  in::Click(b, Centre(b));
}

// Picks the colour named in the colour page's list by keys.
void ChooseColour(HWND page, int steps) {
  HWND list = GetDlgItem(page, 202);
  SetFocus(list);
  for (int i = 0; i < steps; ++i) in::KeyClick(list, VK_DOWN);
}

}  // namespace

// The colour page lists the OLE_COLOR properties (not the number), the
// font page the font; a change enables Apply, Apply writes it, OK writes
// the rest, and the values reach the control through IDispatch.
TEST(StockPages, ApplyAndOkWriteThroughIDispatchAndCancelWritesNothing) {
  auto* target = new Target;
  CComPtr<IUnknown> keep;
  keep.Attach(static_cast<IPageTarget*>(target));
  bool applyBefore = true, applyAfterChange = false;
  std::vector<std::u16string> names;
  RunFrame(keep, [&](HWND frame) {
    HWND colours = lrtest::PageDialog(frame, 0);
    ASSERT_NE(colours, nullptr);
    CComboBox props(GetDlgItem(colours, 201));
    for (int i = 0; i < props.GetCount(); ++i) {
      std::u16string t;
      props.GetLBText(i, t);
      names.push_back(t);
    }
    EXPECT_EQ(GetDlgItemText(colours, 203), u"0x80000005");
    applyBefore = IsWindowEnabled(GetDlgItem(frame, ID_PROPFRAME_APPLY)) != FALSE;
    // "Window Background" is first: one step down is "Window Text".
    ChooseColour(colours, 1);
    EXPECT_EQ(GetDlgItemText(colours, 203), u"0x80000008");
    applyAfterChange = IsWindowEnabled(GetDlgItem(frame, ID_PROPFRAME_APPLY)) != FALSE;
    EXPECT_TRUE(in::GrabToPng(frame, Artifact("propframe-colour.png").c_str()));
    Press(frame, ID_PROPFRAME_APPLY);
    EXPECT_EQ(target->back, 0x80000008u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(frame, ID_PROPFRAME_APPLY)));
    // The font page: Bold, then OK.
    ASSERT_TRUE(in::ClickTab(frame, 1));
    HWND fonts = lrtest::PageDialog(frame, 1);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(GetDlgItemText(fonts, 201), u"Font");
    EXPECT_EQ(GetDlgItemText(fonts, 202), u"DejaVu Sans");
    EXPECT_EQ(GetDlgItemText(fonts, 203), u"8");
    in::Click(GetDlgItem(fonts, 204), POINT{5, 5});
    EXPECT_TRUE(in::GrabToPng(frame, Artifact("propframe-font.png").c_str()));
    EXPECT_FALSE(target->Bold());  // nothing before OK
    Press(frame, IDOK);
  });
  EXPECT_FALSE(applyBefore);
  EXPECT_TRUE(applyAfterChange);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"BackColor", u"BackSelColor"}));
  EXPECT_EQ(target->back, 0x80000008u);
  EXPECT_TRUE(target->Bold());
  EXPECT_EQ(target->count, 7);

  // Cancel after changes writes nothing.
  int puts = target->puts;
  RunFrame(keep, [&](HWND frame) {
    HWND colours = lrtest::PageDialog(frame, 0);
    ChooseColour(colours, 3);
    ASSERT_TRUE(in::ClickTab(frame, 1));
    in::Click(GetDlgItem(lrtest::PageDialog(frame, 1), 205), POINT{5, 5});
    Press(frame, IDCANCEL);
  });
  EXPECT_EQ(target->puts, puts);
  EXPECT_EQ(target->back, 0x80000008u);
}
