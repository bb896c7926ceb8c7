// The popup frame of a selector as a test finds it on the screen.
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
