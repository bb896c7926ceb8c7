// Entry point of the resource library: the library holds resources only.
#include "com/dl.h"

LR_DEFINE_MODULE_ANCHOR();
