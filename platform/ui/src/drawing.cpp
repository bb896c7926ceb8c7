// Frame controls and stretched bitmaps over the device contexts of gdi.cpp.
#include "ui/drawing.h"

#include <QPolygonF>
#include <algorithm>

#include "internal.h"
#include "ui/window.h"

using namespace lr::ui::detail;

// Draws two things: the face of a push button, and the arrow button of a combo box, for which it
// calls itself to get the face. Other types return FALSE and draw nothing.
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  if (rect != nullptr && type == DFC_SCROLL && (state & 0xFF) == DFCS_SCROLLCOMBOBOX) {
    // A push button's face with a downward arrow in its middle, moved by a
    // pixel while pushed.
    if (!DrawFrameControl(dc, rect, DFC_BUTTON, DFCS_BUTTONPUSH | (state & (DFCS_PUSHED | DFCS_FLAT)))) return FALSE;
    QPainter* p = DCPainter(dc);
    if (p == nullptr) return TRUE;
    QRect r(rect->left, rect->top, RectWidth(*rect), RectHeight(*rect));
    // A quarter of the shorter side, but at least 2: a 16 by 20 button gets 4, an arrow 8 wide and
    // 5 high.
    int half = std::max(2, std::min(r.width(), r.height()) / 4);
    int shift = (state & DFCS_PUSHED) ? 1 : 0;
    QPointF c(r.left() + r.width() / 2.0 + shift, r.top() + r.height() / 2.0 + shift);
    QPolygonF arrow;
    arrow << QPointF(c.x() - half, c.y() - half / 2.0) << QPointF(c.x() + half, c.y() - half / 2.0)
          << QPointF(c.x(), c.y() + half / 2.0 + 1);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(Qt::NoPen);
    p->setBrush(ToQColor(GetSysColor(COLOR_BTNTEXT)));
    p->drawPolygon(arrow);
    p->restore();
    return TRUE;
  }
  if (rect == nullptr || type != DFC_BUTTON || !(state & DFCS_BUTTONPUSH)) return FALSE;
  QPainter* p = DCPainter(dc);
  // A valid context without a painter, such as one from GetDC, counts as drawn.
  if (p == nullptr) return dc != nullptr;
  QRect r(rect->left, rect->top, RectWidth(*rect), RectHeight(*rect));
  if (r.width() <= 0 || r.height() <= 0) return TRUE;
  QColor face = ToQColor(GetSysColor(COLOR_BTNFACE));
  QColor shadow = ToQColor(GetSysColor(COLOR_BTNSHADOW));
  QColor light = ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT));
  QColor dark = ToQColor(GetSysColor(COLOR_BTNTEXT));
  p->save();
  p->fillRect(r, face);
  // right() and bottom() of a QRect are the last pixels inside it, so the edges stay within the
  // rectangle.
  int x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
  if (state & DFCS_FLAT) {
    p->setPen(shadow);
    p->drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    bool pushed = (state & DFCS_PUSHED) != 0;
    // Light from the top left makes the button look raised; swapping the two colours makes it look
    // pressed.
    p->setPen(pushed ? dark : light);
    p->drawLine(x0, y0, x1, y0);
    p->drawLine(x0, y0, x0, y1);
    p->setPen(pushed ? light : dark);
    p->drawLine(x0, y1, x1, y1);
    p->drawLine(x1, y0, x1, y1);
    if (r.width() > 2 && r.height() > 2) {
      p->setPen(pushed ? light : shadow);
      p->drawLine(x0 + 1, y1 - 1, x1 - 1, y1 - 1);
      p->drawLine(x1 - 1, y0 + 1, x1 - 1, y1 - 1);
    }
  }
  p->restore();
  return TRUE;
}

// The raster operation is ignored: the pixels are copied. Sizes of zero or less draw nothing and
// still return TRUE.
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, int cx1, int cy1, DWORD) {
  QImage* img = BitmapImage(DCBitmap(src));
  if (img == nullptr || dest == nullptr) return FALSE;
  QPainter* p = DCPainter(dest);
  if (p != nullptr && cx > 0 && cy > 0 && cx1 > 0 && cy1 > 0)
    p->drawImage(QRect(x, y, cx, cy), *img, QRect(x1, y1, cx1, cy1));
  return TRUE;
}
