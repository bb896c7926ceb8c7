// FList's trace lines: each step of a user's work on the list writes the
// lines of its methods while the trace switch is on, and nothing while it
// is off.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "FListFixture.h"
#include "trace_capture.h"

namespace fltest {
namespace {

// Runs one fixed sequence of user actions twice, once with the trace switch on and once with it
// off. Steps() pairs each action with the lines it must write, and both tests walk that list after
// MakeList() has filled the control. The steps share the form, the focus and the open editor, so
// each depends on the ones before it.
class FListTraces : public FListTest {
 protected:
  struct Step {
    const char* name;
    std::function<void()> act;
    // A function rather than a list, because it is called after act: the cell rectangles are then
    // read from the list as the step left it.
    std::function<std::vector<std::string>()> expected;  // lines written, each found whole
  };

  // ID sorted second descending, Note first ascending, Placed unsorted.
  void MakeList() {
    Make(SelColumn(OrdersId(u"ID"), u"desc", 2) + SelColumn(OrdersId(u"Note"), u"asc", 1) +
         SelColumn(OrdersId(u"Placed")));
  }
  std::string EditCellLine(int row, int column) {
    RECT rc = CellRect(row, column);
    char line[80];
    // A cell of 100,20,160,40 gives "edit cell: 101,20,160,40 ", as the editor starts one pixel
    // inside the left edge. The closing space belongs to the line, since lines are compared whole.
    std::snprintf(line, sizeof line, "edit cell: %d,%d,%d,%d ", static_cast<int>(rc.left + 1),
                  static_cast<int>(rc.top), static_cast<int>(rc.right), static_cast<int>(rc.bottom));
    return line;
  }
  std::vector<Step> Steps() {
    return {
        {"a second list placed on the form",
         [this] { second = Add<IFList>(u"Lr.FList", u"FList2", lr::ole::ControlPlace{10, 220, 300, 100}); },
         [] {
           // The -5 is OLEIVERB_INPLACEACTIVATE. The carriage return at the end of the last entry
           // is part of the comparison.
           return std::vector<std::string>{"CFList::FinalConstruct", "CFList::DoVerb(-5)",
                                           "CFList::listResizeHeader\r"};
         }},
        {"a click on a sort cell", [this] { in::Click(List(), CellPoint(0, 1)); },
         [this] { return std::vector<std::string>{"CFList::OnSelectCell[0][1]", EditCellLine(0, 1)}; }},
        {"Down on the closed face", [this] { in::KeyClick(Face(), VK_DOWN); },
         [this] {
           return std::vector<std::string>{">>> combo state == normal", "CFList::OnSelectCell[1][1]",
                                           EditCellLine(1, 1)};
         }},
        {"Down in the open popup",
         [this] {
           // Space opens the popup on row 1, sorted ascending (item 0). Down moves to item 1,
           // which Enter then reports as OnSelection(1) in the next step.
           in::KeyClick(Face(), VK_SPACE);
           in::KeyClick(Face(), VK_DOWN);
         },
         [] { return std::vector<std::string>{">>> combo state == dropped"}; }},
        {"Enter in the popup", [this] { in::KeyClick(Face(), VK_RETURN); },
         [] { return std::vector<std::string>{"CCombo2::OnSelection(1)"}; }},
        {"the focus goes from the editor to the list and leaves it",
         [this] {
           ::SetFocus(List());
           Pump();
           ::SetFocus(form->Window());
           Pump();
         },
         [] { return std::vector<std::string>{"CFList::OnSetFocusList", "CFList::OnKillFocus"}; }},
        {"the focus comes to the control",
         [this] {
           ::SetFocus(Control());
           Pump();
         },
         [] { return std::vector<std::string>{"CFList::OnSetFocus", "CFList::OnSetFocusList"}; }},
    };
  }

  // Holds the second list beyond the step that creates it, through the rest of the sequence.
  CComPtr<IFList> second;
};

TEST_F(FListTraces, EachStepWritesItsLinesWhileTheSwitchIsOn) {
  MakeList();
  for (Step& step : Steps()) {
    SCOPED_TRACE(step.name);
    // A new capture for each step, set up before the action, keeps the lines of one step from
    // satisfying another.
    lrtest::TraceCapture capture(true);
    step.act();
    const std::vector<std::string> lines = lrtest::SplitLines(capture.Text());
    // Other lines may appear in between, and neither order nor repetition is checked.
    for (const std::string& want : step.expected())
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want)) << want;
  }
}

TEST_F(FListTraces, NoStepWritesAnythingWhileTheSwitchIsOff) {
  // The list is built before any capture starts, so its own traces are not part of the check.
  MakeList();
  for (Step& step : Steps()) {
    lrtest::TraceCapture capture(false);
    step.act();
    EXPECT_EQ("", capture.Text()) << step.name;
  }
}

}  // namespace
}  // namespace fltest
