// Image lists of the controls from bitmap strips of the resource instance.
#pragma once

#include "ui/imagelist.h"

// Square images as high as the named bitmap strip, with the default mask
// colour, mapped to the 3D colours; null when the strip is missing.
HIMAGELIST LoadImageStrip(const char16_t* name);
