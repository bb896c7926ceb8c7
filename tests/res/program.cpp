// The test program's own module anchor, for its embedded strings.
#include "com/dl.h"

LR_DEFINE_MODULE_ANCHOR();
