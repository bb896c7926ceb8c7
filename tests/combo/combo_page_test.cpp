// The composite control's property page in the property frame on a form
// with two Schema controls: filled from the control and the container,
// its toolbar boxes enabling their button lists, a button unticked and a
// toolbar hidden by Apply; over an object that is not the composite
// control the page takes no input and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../common/ui_windows.h"
#include "../controls/ControlsFixture.h"
#include "lruicmb_i.h"
#include "ole/propframe.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/input.h"

namespace {

using namespace ctltest;
namespace in = lr::ui::input;

// In client coordinates the left and top are 0, so right and bottom are the width and height: a 75
// by 23 button gives (37, 11).
POINT Centre(HWND h) {
  RECT rc{};
  GetClientRect(h, &rc);
  return POINT{rc.right / 2, rc.bottom / 2};
}

// Clicks near the left edge at half height, where a check box has its square. The ASSERT leaves
// only this helper, so a missing item fails the test but the caller runs on.
void Press(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  ASSERT_NE(item, nullptr) << id;
  RECT rc{};
  GetClientRect(item, &rc);
  in::Click(item, POINT{6, rc.bottom / 2});
}

class ComboPage : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    // Comes before the Add of Lr.UICombo, whose class is registered by this library.
    ASSERT_TRUE(combo.Open(std::string(LR_LIB_DIR) + "/liblruicmb.so"));
    MakeForm(false);
    schema = Add<ISchema>(u"Lr.Schema", u"Schema1", {0, 0, 32, 32});
    // A second Schema control, so that the page's list of names has more to show than the bound
    // one.
    other = Add<ISchema>(u"Lr.Schema", u"Other Schema", {0, 40, 32, 32});
    cmb = Add<ILrUICombo>(u"Lr.UICombo", u"Combo1", {40, 0, 600, 360});
    ASSERT_TRUE(schema && other && cmb);
    ASSERT_EQ(S_OK, cmb->put_SchemaControlName(CComBSTR(u"Schema1")));
    ShowForm(660, 380);
  }
  // The references go first, then the form, then the library: a Release runs code of the object's
  // library. Left to the members' destructors, the releases would come after Close.
  void TearDown() override {
    cmb.Release();
    schema.Release();
    other.Release();
    form.reset();
    combo.Close();
    ControlsTest::TearDown();
  }
  // Runs fn inside the frame of the control's pages once it is shown.
  void WithFrame(const std::u16string& caption, std::function<void(HWND)> fn, bool* seen) {
    // Must be called before the call that opens the frame, which blocks until the frame closes.
    // The copies are needed because this runs after WithFrame has returned; seen and whatever fn
    // refers to must live until then. If no frame comes within 5 seconds, fn is not run and *seen
    // is false; otherwise fn has to close the frame.
    in::RunSoon([=] {
      HWND frame = nullptr;
      *seen = in::ProcessEventsUntil([&] { return (frame = lr::ui::FindModalWindow(caption)) != nullptr; }, 5000);
      if (*seen) fn(frame);
    });
  }
  Library combo;
  CComPtr<ISchema> schema, other;
  CComPtr<ILrUICombo> cmb;
};

TEST_F(ComboPage, FilledFromTheControlItChangesToolbarsOnApply) {
  std::u16string name;
  std::vector<std::u16string> listed;
  // The starting values are the opposite of what is expected, so a callback that did not run
  // cannot pass.
  bool flListEnabledBefore = false, flListEnabledAfter = true, applyEnabled = false, seen = false;
  int dbtItems = 0, ftItems = 0;
  std::u16string firstDbtText;
  WithFrame(
      u"Combo1 Properties",
      [&](HWND frame) {
        HWND page = lrtest::PageDialog(frame, 0);
        if (!page) {
          ADD_FAILURE() << "no page";
          // Without this the modal frame would stay open and the test would hang in
          // ShowPropertyFrame.
          PostMessage(frame, WM_CLOSE);
          return;
        }
        in::ProcessEventsUntil([&] { return IsWindowVisible(page) != FALSE; }, 2000);
        EXPECT_TRUE(in::GrabToPng(frame, Artifact("combo-page.png").c_str()));
        name = GetDlgItemText(page, 207);
        CComboBox names(GetDlgItem(page, 207));
        for (int i = 0; i < names.GetCount(); ++i) {
          std::u16string t;
          names.GetLBText(i, t);
          listed.push_back(t);
        }
        CListViewCtrl dbt(GetDlgItem(page, 212));
        dbtItems = dbt.GetItemCount();
        firstDbtText = dbt.GetItemText(0, 0);
        ftItems = CListViewCtrl(GetDlgItem(page, 214)).GetItemCount();
        flListEnabledBefore = IsWindowEnabled(GetDlgItem(page, 213)) != FALSE;
        Press(page, 210);  // FieldList toolbar off
        flListEnabledAfter = IsWindowEnabled(GetDlgItem(page, 213)) != FALSE;
        // Untick the first button of the database tree's toolbar.
        RECT row{};
        // Ten pixels in from the row's left edge lies the check box; a row from (0, 0) to (200,
        // 18) is clicked at (10, 9).
        dbt.GetItemRect(0, &row, LVIR_BOUNDS);
        in::Click(dbt, POINT{row.left + 10, (row.top + row.bottom) / 2});
        EXPECT_FALSE(dbt.GetCheckState(0));
        HWND apply = GetDlgItem(frame, ID_PROPFRAME_APPLY);
        applyEnabled = apply && IsWindowEnabled(apply);
        EXPECT_TRUE(in::GrabToPng(frame, Artifact("combo-page-changed.png").c_str()));
        // Apply writes and Cancel then only closes the frame, so the changes checked below are
        // Apply's work.
        if (apply) in::Click(apply, Centre(apply));
        HWND cancel = GetDlgItem(frame, IDCANCEL);
        if (cancel) in::Click(cancel, Centre(cancel));
      },
      &seen);
  // Read before the frame opens, as the mask to compare with afterwards.
  SHORT before = 0;
  ASSERT_EQ(S_OK, cmb->get_TButtonsVisibleDBT(&before));
  ASSERT_EQ(S_OK, form->ShowPropertyFrame(u"Combo1"));
  EXPECT_TRUE(seen);
  EXPECT_EQ(U8(name), "Schema1");
  // The test does not depend on the order in which the page lists the names.
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(U8(listed[0]), "Other Schema");
  EXPECT_EQ(U8(listed[1]), "Schema1");
  EXPECT_EQ(dbtItems, 3);
  EXPECT_EQ(ftItems, 7);
  EXPECT_EQ(U8(firstDbtText), "Collapse all nodes");
  EXPECT_TRUE(flListEnabledBefore);
  EXPECT_FALSE(flListEnabledAfter);
  EXPECT_TRUE(applyEnabled);
  VARIANT_BOOL fl = VARIANT_TRUE;
  ASSERT_EQ(S_OK, cmb->get_ToolbarFLVisible(&fl));
  EXPECT_EQ(fl, VARIANT_FALSE);
  SHORT after = 0;
  ASSERT_EQ(S_OK, cmb->get_TButtonsVisibleDBT(&after));
  // Bit 0 stands for the toolbar's first button: a mask of 7 becomes 6, the other buttons keeping
  // their bits.
  EXPECT_EQ(after, static_cast<SHORT>(before & ~1));
}

TEST_F(ComboPage, OverAnObjectThatIsNotTheCompositeControlThePageTakesNoInput) {
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, schema->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
  IUnknown* objects[] = {unk.p};
  bool seen = false, allDisabled = false;
  WithFrame(
      u"Schema1 Properties",
      [&](HWND frame) {
        HWND page = lrtest::PageDialog(frame, 0);
        // A missing page counts as a failure, not as a page with nothing enabled.
        allDisabled = page != nullptr;
        for (HWND c = page ? GetWindow(page, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
          if (IsWindowEnabled(c)) allDisabled = false;
        HWND ok = GetDlgItem(frame, IDOK);
        if (ok) in::Click(ok, Centre(ok));
      },
      &seen);
  // The page's class is given directly, with the Schema control as its only object. The caption
  // gets " Properties" added, which is the title WithFrame waits for.
  ASSERT_EQ(S_OK, OleCreatePropertyFrame(form->Window(), 0, 0, u"Schema1", 1, objects, 1, &CLSID_LrUICmbProp, 0, 0,
                                         nullptr));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(allDisabled);
}

}  // namespace

namespace {

TEST_F(ComboPage, WithoutObjectsItsApplyWritesNothing) {
  CComPtr<IPropertyPage> page;
  ASSERT_EQ(S_OK, page.CoCreateInstance(CLSID_LrUICmbProp));
  EXPECT_EQ(S_OK, page->Apply());
  PROPPAGEINFO info{sizeof(PROPPAGEINFO), nullptr, {0, 0}, nullptr, nullptr, 0};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(U8(info.pszTitle), "Lr Combo Properties");
  EXPECT_EQ(info.pszHelpFile, nullptr);
  EXPECT_EQ(info.pszDocString, nullptr);
  // The page allocated the title for its caller, who frees it.
  CoTaskMemFree(info.pszTitle);
  auto flVisible = [this] {
    VARIANT_BOOL fl = VARIANT_FALSE;
    EXPECT_EQ(S_OK, cmb->get_ToolbarFLVisible(&fl));
    return fl;
  };
  // With the control but no window the page has no values to write.
  IUnknown* objects[] = {cmb.p};
  ASSERT_EQ(S_OK, page->SetObjects(1, objects));
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(VARIANT_TRUE, flVisible());
  // Its window over the control, the field list's toolbar unticked: the
  // page is dirty, but with its objects taken away Apply writes nothing
  // and leaves the page clean.
  RECT place{0, 0, 440, 420};
  ASSERT_EQ(S_OK, page->Activate(form->Window(), &place, FALSE));
  HWND dialog = nullptr;
  // IPropertyPage does not hand out its window, so it is looked for among the form's children.
  // Both ids are needed, since the composite's own window has a child 210 too, its splitter bar.
  for (HWND w = GetWindow(form->Window(), GW_CHILD); w && !dialog; w = GetWindow(w, GW_HWNDNEXT))
    if (GetDlgItem(w, 210) && GetDlgItem(w, 213)) dialog = w;
  ASSERT_TRUE(dialog);
  ASSERT_EQ(S_OK, page->Show(SW_SHOW));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, 210));
  Press(dialog, 210);
  EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(dialog, 210));
  EXPECT_EQ(S_OK, page->IsPageDirty());
  ASSERT_EQ(S_OK, page->SetObjects(0, nullptr));
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  EXPECT_EQ(VARIANT_TRUE, flVisible());
  // Given the control again, the same Apply writes the unticked box.
  ASSERT_EQ(S_OK, page->SetObjects(1, objects));
  // No box was touched since the page became clean, so what is written is the box's state as it
  // stands.
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(VARIANT_FALSE, flVisible());
  // The page's window goes before its objects, and both before TearDown closes the library.
  EXPECT_EQ(S_OK, page->Deactivate());
  EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
}

}  // namespace
