// What the programs under a real X server share: the server's state and
// the rectangle of a window once the window manager has framed it.
#pragma once

#include <string>

#include "ui/window.h"

namespace xcbtest {

// Why there is no X server (empty when there is one).
const std::string& ServerError();
// A window manager (openbox) frames the windows of this program.
bool Managed();
// The window's rectangle once the window manager has framed it and the
// window is drawn; *framed tells whether it was framed in time (a loaded
// machine may take a while to frame a window).
RECT FramedRect(HWND h, bool* framed);

}  // namespace xcbtest
