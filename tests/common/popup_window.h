// The popup a control opens in a test: a visible tool window of the thread.
#pragma once

#include "ui/window.h"

namespace lrtest {

// The visible popup frame (a tool window), or null.
inline HWND FindPopup() {
  HWND found = nullptr;
  EnumThreadWindows([&](HWND h) {
    if (IsWindowVisible(h) && (GetWindowExStyle(h) & WS_EX_TOOLWINDOW)) {
      found = h;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace lrtest
