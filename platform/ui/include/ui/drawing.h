// More drawing on a device context: frame controls (the frame of a push
// button, flat or raised), bitmaps stretched between contexts, and the
// conversion between HIMETRIC and the screen's pixels.
#pragma once

#include "ui/gdi.h"

// DrawFrameControl kinds and states.
enum : UINT { DFC_SCROLL = 3, DFC_BUTTON = 4 };
enum : UINT {
  DFCS_SCROLLCOMBOBOX = 0x0005,
  DFCS_BUTTONPUSH = 0x0010,
  DFCS_PUSHED = 0x0200,
  DFCS_FLAT = 0x4000,
};

// Draws the frame control over the rectangle: a push button's face and
// edge; a flat one has a one-pixel shadow edge instead of the raised 3D edge.
// DFC_SCROLL with DFCS_SCROLLCOMBOBOX: a combo box's drop button (a push
// button face with a downward arrow).
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
// Copies the source rectangle of the bitmap selected into src into the
// destination rectangle, scaled to its size.
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, int cx1, int cy1, DWORD rop);

namespace lr::ui {

// Pixels per logical inch of the screen (both directions).
constexpr int kPixelsPerInch = 96;
// HIMETRIC (0.01 mm) to pixels and back, rounded to the nearest.
inline LONG HimetricToPixels(LONG himetric) {
  return static_cast<LONG>((static_cast<long long>(himetric) * kPixelsPerInch + (himetric >= 0 ? 1270 : -1270)) / 2540);
}
inline LONG PixelsToHimetric(LONG pixels) {
  return static_cast<LONG>((static_cast<long long>(pixels) * 2540 + (pixels >= 0 ? kPixelsPerInch / 2 : -kPixelsPerInch / 2)) /
                           kPixelsPerInch);
}

}  // namespace lr::ui
