// Acting on the modal windows of the design dialogs as a user does: each
// step runs once the window with its caption is shown (inside its modal
// loop) and clicks, types or grabs through the input functions.
#pragma once

#include <functional>
#include <string>

#include "com/strconv.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/window.h"
#include "ui_windows.h"

namespace designui {

namespace in = lr::ui::input;

inline POINT Centre(HWND h) {
  RECT rc{};
  GetClientRect(h, &rc);
  return POINT{rc.right / 2, rc.bottom / 2};
}

// Runs fn inside the next modal window with the caption, once it is shown;
// *seen tells whether it came.
inline void When(const std::u16string& caption, std::function<void(HWND)> fn, bool* seen = nullptr) {
  in::RunSoon([caption, fn, seen] {
    HWND box = nullptr;
    bool shown = in::ProcessEventsUntil(
        [&] { return (box = lr::ui::FindModalWindow(caption)) != nullptr && IsWindowVisible(box); }, 5000);
    if (seen) *seen = shown;
    if (!shown) {
      ADD_FAILURE() << "no modal window \"" << lr::Utf16ToUtf8Lossy(caption) << "\"";
      return;
    }
    fn(box);
  });
}

// A click on the child with the id.
inline void ClickItem(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  ASSERT_NE(item, nullptr) << "no control " << id;
  in::Click(item, Centre(item));
}

// A click on the mark of a check box or radio button (its left end).
inline void ClickMark(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  ASSERT_NE(item, nullptr) << "no control " << id;
  RECT rc{};
  GetClientRect(item, &rc);
  in::Click(item, POINT{6, rc.bottom / 2});
}

// Replaces the text of an edit field as a user does: a click into it,
// everything selected and the new text typed.
inline void TypeInto(HWND dialog, int id, const std::u16string& text) {
  HWND item = GetDlgItem(dialog, id);
  ASSERT_NE(item, nullptr) << "no control " << id;
  in::Click(item, Centre(item));
  in::KeyClick(item, 'A', in::kControl);
  in::KeyClick(item, VK_DELETE);
  if (!text.empty()) in::TypeText(item, text);
}

inline void Grab(HWND h, const std::string& name) {
  in::ProcessEventsUntil([&] { return IsWindowVisible(h) != FALSE; }, 1000);
  EXPECT_TRUE(in::GrabToPng(h, lrtest::Artifact(name).c_str())) << name;
}

// Answers the message box with the empty caption that comes next (OK),
// grabbing it first when a name is given; *seen tells whether it came.
inline void AnswerMessage(bool* seen, const std::string& picture = {}) {
  When(
      u"",
      [picture](HWND box) {
        if (!picture.empty()) Grab(box, picture);
        ClickItem(box, IDOK);
      },
      seen);
}

}  // namespace designui
