// The walk-through lrhost plays without a display: the user's steps
// through the input functions (tick three columns of two joined tables in
// the tree, sort one in the field list, add a condition with the toolbar,
// set its column and a constant through the editors, press Run), then the
// statement on standard output and a picture of the window in
// build/demo/lrhost.png. 0 when every step did what it should; otherwise a
// message naming the step and 1.
#pragma once

#include "host.h"

namespace lrhost {

int RunWalkthrough(Host& host);

}  // namespace lrhost
