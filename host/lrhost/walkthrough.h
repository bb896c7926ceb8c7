// The walk-through lrhost plays without a display: the user's steps
// through the input functions (tick three columns of two joined tables in
// the tree, sort one in the field list, add a condition with the toolbar,
// set its column and a constant through the editors, press Run), then the
// statement on standard output; in the output folder a picture of the
// window (lrhost.png), the form file it saves and loads back
// (lrhost.lrform) and a picture after the load (lrhost-loaded.png).
// On a real screen (onScreen) it also opens the Schema control's property
// frame and finds it, the Save dialog and the window itself painted on the
// screen, with the window's frame inside it (pictures of the screen beside
// the others). The steps run in the program's message loop, so that every
// window opens from a click in a window of that loop. 0 when every step did
// what it should; otherwise a message naming the step and 1.
#pragma once

#include <string>

#include "host.h"

namespace lrhost {

int RunWalkthrough(Host& host, const std::string& output, bool onScreen);

}  // namespace lrhost
