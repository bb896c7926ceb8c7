// Drawing objects and device contexts over QPainter and QImage.
#include <QBuffer>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "internal.h"
#include "ui/gdi.h"

namespace lr::ui::detail {
namespace {

// One record for fonts, brushes, pens and bitmaps; kind says which fields count. A handle is the
// record's address and is valid only while the record is in Objects().
struct GdiObject {
  enum Kind { Font, Brush, Pen, Bitmap };
  Kind kind = Font;
  // Shared by many users: DeleteObject reports success but leaves it alive.
  bool stock = false;
  LOGFONT lf{};
  QFont font;
  QColor color;
  // A brush or pen that draws nothing.
  bool null = false;
  int penStyle = PS_SOLID;
  int width = 1;
  QImage image;
  // The context whose painter is open on this bitmap. While it is set, the bitmap can neither be
  // deleted nor be selected elsewhere.
  HDC selectedInto = nullptr;
};

// Without a painter a context still measures text and keeps its settings, and drawing calls
// succeed without effect. A null font, brush or pen stands for the default, which is looked up
// when it is used.
struct DC {
  QPainter* painter = nullptr;
  // True for painters made by BeginPaint and SelectObject; a painter passed in by a caller stays
  // the caller's.
  bool ownsPainter = false;
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HBITMAP bitmap = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  // Where the next LineTo starts.
  QPoint pos;
  QPoint org;  // the window origin
  QWidget* paintWidget = nullptr;
  QMargins offset;
};

// The pixels of the bitmap deleted last, kept for the next of its size; on
// the heap for the reason the tables below are.
QImage& SpareImage() {
  static QImage* spare = new QImage();
  return *spare;
}

GdiObject* NewObject(GdiObject::Kind kind) {
  auto* o = new GdiObject;
  o->kind = kind;
  return o;
}

// Not static objects: the static destructors of a host or of another
// library still delete objects and device contexts at exit, possibly after
// this library's own static objects are gone (a deletion would then miss
// its object). The tables go when this library is finalised (unloaded, or
// at the very end of the process), after every library that needs it.
std::unordered_set<GdiObject*>* g_objects = nullptr;
std::unordered_set<DC*>* g_dcs = nullptr;

std::unordered_set<GdiObject*>& Objects() {
  // The local static makes the set once, at first use; the global pointer is there so that
  // FreeTables can reach it.
  static auto* o = g_objects = new std::unordered_set<GdiObject*>;
  return *o;
}
std::unordered_set<DC*>& DCs() {
  static auto* d = g_dcs = new std::unordered_set<DC*>;
  return *d;
}

__attribute__((destructor)) void FreeTables() {
  delete g_objects;
  g_objects = nullptr;
  delete g_dcs;
  g_dcs = nullptr;
}

// The address is looked up before it is followed, so null, a deleted handle or a handle of another
// kind gives null instead of a stray read.
GdiObject* Obj(HGDIOBJ h) {
  auto* o = reinterpret_cast<GdiObject*>(h);
  return Objects().count(o) ? o : nullptr;
}
DC* D(HDC h) {
  auto* d = reinterpret_cast<DC*>(h);
  return DCs().count(d) ? d : nullptr;
}

HGDIOBJ Add(GdiObject* o) {
  Objects().insert(o);
  return reinterpret_cast<HGDIOBJ>(o);
}

QFont MakeFont(const LOGFONT& lf) {
  QFont f(lf.lfFaceName[0] ? QString::fromUtf16(lf.lfFaceName) : QStringLiteral("DejaVu Sans"));
  // A negative height is that of the characters, a positive one that of the line cell, of which
  // four fifths are taken, and 0 means the default: -11 gives 11, 20 gives 16, 0 gives 11.
  int h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? lf.lfHeight * 4 / 5 : 11;
  f.setPixelSize(std::max(h, 1));
  int weight = lf.lfWeight == 0 ? FW_NORMAL : static_cast<int>(lf.lfWeight);
  // Qt accepts weights from 1 to 1000 only.
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  return f;
}

// Each object is made when first asked for and then kept, so an index gives the same handle every
// time.
HGDIOBJ Stock(int index) {
  static HGDIOBJ objs[DEFAULT_GUI_FONT + 1] = {};
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  if (objs[index]) return objs[index];
  // Starts as a brush; the pen and font cases below change the kind.
  auto* o = NewObject(GdiObject::Brush);
  o->stock = true;
  switch (index) {
    case WHITE_BRUSH: o->color = Qt::white; break;
    case BLACK_BRUSH: o->color = Qt::black; break;
    case NULL_BRUSH: o->null = true; break;
    case BLACK_PEN: o->kind = GdiObject::Pen; o->color = Qt::black; break;
    case NULL_PEN: o->kind = GdiObject::Pen; o->null = true; break;
    case DEFAULT_GUI_FONT:
      o->kind = GdiObject::Font;
      o->lf.lfHeight = -11;
      o->lf.lfWeight = FW_NORMAL;
      o->font = MakeFont(o->lf);
      break;
    // Not yet registered at this point, so a plain delete is enough.
    default: delete o; return nullptr;
  }
  return objs[index] = Add(o);
}

// A RECT excludes its right and bottom edges; building from width and height covers the same
// pixels.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

int Flags(UINT format) {
  int f = 0;
  f |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  // Vertical alignment counts for single lines only; text of several lines starts at the top.
  if (format & DT_SINGLELINE) {
    f |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    f |= Qt::TextSingleLine;
  } else {
    f |= Qt::AlignTop;
  }
  if (format & DT_WORDBREAK) f |= Qt::TextWordWrap;
  return f;
}

QFont DCFont(DC* d) { return FontOf(d->font ? d->font : DefaultFont()); }

// A single left-aligned line whose characters need no layout: no control
// characters and nothing written right to left.
bool PlainLine(UINT format, const QString& s) {
  if (!(format & DT_SINGLELINE) || (format & (DT_CENTER | DT_RIGHT | DT_WORDBREAK))) return false;
  // Everything from U+0590 upwards is refused, so much text written left to right takes the
  // general path as well.
  for (QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() >= 0x0590) return false;
  return true;
}

}  // namespace

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

HFONT DefaultFont() { return Stock(DEFAULT_GUI_FONT); }

// Always gives a usable font: an unknown handle, or one of another kind, falls back to the
// default.
QFont FontOf(HFONT font) {
  GdiObject* o = Obj(font);
  if (!o || o->kind != GdiObject::Font) o = Obj(DefaultFont());
  return o->font;
}

// Does not take over the painter; a caller who wants it deleted with the context sets ownsPainter.
// The context lives until FreeDC.
HDC PainterDC(QPainter* painter, HFONT font) {
  auto* d = new DC;
  d->painter = painter;
  d->font = font;
  DCs().insert(d);
  return reinterpret_cast<HDC>(d);
}

void FreeDC(HDC dc) {
  DC* d = D(dc);
  if (!d) return;
  // Releases the bitmap, so that it can be deleted or selected again.
  if (d->bitmap)
    if (GdiObject* b = Obj(d->bitmap)) b->selectedInto = nullptr;
  if (d->ownsPainter) {
    // Ended while the image or widget it paints on still exists.
    d->painter->end();
    delete d->painter;
  }
  DCs().erase(d);
  delete d;
}

// Points into the object itself, so it must not be kept beyond the bitmap's deletion.
QImage* BitmapImage(HBITMAP bitmap) {
  GdiObject* o = Obj(bitmap);
  return o && o->kind == GdiObject::Bitmap ? &o->image : nullptr;
}

QPainter* DCPainter(HDC dc) {
  DC* d = D(dc);
  return d ? d->painter : nullptr;
}

HBITMAP DCBitmap(HDC dc) {
  DC* d = D(dc);
  return d ? d->bitmap : nullptr;
}

// White for a bad handle and for a null brush as well.
COLORREF DCBrushColor(HDC dc) {
  DC* d = D(dc);
  GdiObject* b = d ? Obj(d->brush ? d->brush : Stock(WHITE_BRUSH)) : nullptr;
  return b && !b->null ? FromQColor(b->color) : RGB(255, 255, 255);
}

HBITMAP BitmapFromImage(const QImage& image) {
  auto* o = NewObject(GdiObject::Bitmap);
  // The same format that CreateCompatibleBitmap uses; transparency is lost.
  o->image = image.convertToFormat(QImage::Format_RGB32);
  return Add(o);
}

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

HGDIOBJ GetStockObject(int index) { return Stock(index); }

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  auto* o = NewObject(GdiObject::Font);
  // Kept as given, so GetObjectFont returns what was asked for and not what the font became.
  o->lf = *lf;
  o->font = MakeFont(*lf);
  return Add(o);
}

BOOL GetObjectFont(HFONT font, LOGFONT* lf) {
  GdiObject* o = Obj(font);
  if (!o || o->kind != GdiObject::Font || !lf) return FALSE;
  *lf = o->lf;
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* o = NewObject(GdiObject::Brush);
  o->color = ToQColor(color);
  return Add(o);
}

HBRUSH GetSysColorBrush(int index) {
  static std::map<int, HBRUSH>* brushes = new std::map<int, HBRUSH>;
  auto it = brushes->find(index);
  if (it != brushes->end()) return it->second;
  HBRUSH b = CreateSolidBrush(GetSysColor(index));
  // Marked as stock, because the cache hands the same brush to all callers and one of them might
  // delete it.
  Obj(b)->stock = true;
  return (*brushes)[index] = b;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto* o = NewObject(GdiObject::Pen);
  o->penStyle = style;
  // In Qt a width of 0 means a pen that ignores scaling, so 1 is the least.
  o->width = std::max(width, 1);
  o->color = ToQColor(color);
  o->null = style == PS_NULL;
  return Add(o);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* o = NewObject(GdiObject::Bitmap);
  QImage& spare = SpareImage();
  // The kept pixels serve only an exact match in size and format.
  if (spare.width() == width && spare.height() == height && spare.format() == QImage::Format_RGB32)
    o->image = std::move(spare);
  else
    o->image = QImage(width, height, QImage::Format_RGB32);
  // Emptied either way, so pixels that did not match are released.
  spare = QImage();
  // The image is null when its memory could not be had.
  if (o->image.isNull()) {
    delete o;
    return nullptr;
  }
  // Needed in both cases: a new QImage has undefined pixels, and a reused one still shows the old
  // picture.
  std::memset(o->image.bits(), 0xff, static_cast<std::size_t>(o->image.sizeInBytes()));  // white
  return Add(o);
}

HBITMAP LoadBitmapFromBytes(const void* data, std::size_t size) {
  QImage img;
  if (!data || !img.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size))) return nullptr;
  return BitmapFromImage(img);
}

BOOL GetBitmapSize(HBITMAP bitmap, SIZE* size) {
  QImage* img = BitmapImage(bitmap);
  if (!img || !size) return FALSE;
  *size = SIZE{img->width(), img->height()};
  return TRUE;
}

COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y) {
  QImage* img = BitmapImage(bitmap);
  if (!img || !img->valid(x, y)) return CLR_NONE;
  return FromQColor(img->pixelColor(x, y));
}

BOOL DeleteObject(HGDIOBJ obj) {
  GdiObject* o = Obj(obj);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  // A painter is still open on the image. Delete the context, or select another bitmap into it,
  // first.
  if (o->selectedInto) return FALSE;
  Objects().erase(o);
  // The pixels of a bitmap serve the next one of its size (a buffer made
  // and deleted for every painting).
  if (o->kind == GdiObject::Bitmap && !o->image.isNull()) SpareImage() = std::move(o->image);
  delete o;
  return TRUE;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  Window* w = Find(hWnd);
  if (!w || !ps) return nullptr;
  // A control that scrolls paints its client area, the viewport.
  QWidget* area = w->InputWidget();
  auto* p = new QPainter(area);
  // The window's own widget includes the frame, so the origin moves to the client area and the
  // clip keeps the frame untouched: a widget 100 wide with margins of 2 gets a clip of 96. A
  // viewport needs neither.
  if (area == w->widget) {
    p->translate(w->nc.left(), w->nc.top());
    p->setClipRect(QRect(0, 0, w->widget->width() - w->nc.left() - w->nc.right(),
                         w->widget->height() - w->nc.top() - w->nc.bottom()));
  }
  HDC dc = PainterDC(p, w->font);
  // EndPaint deletes the painter through FreeDC. It must be called before the paint event ends,
  // since Qt allows no painter on a widget after that.
  D(dc)->ownsPainter = true;
  ps->hdc = dc;
  ps->fErase = TRUE;
  GetClientRect(hWnd, &ps->rcPaint);
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  FreeDC(ps->hdc);
  return TRUE;
}

// Has no painter: it serves to measure text in the window's font.
HDC GetDC(HWND hWnd) {
  Window* w = Find(hWnd);
  HDC dc = PainterDC(nullptr, w ? w->font : DefaultFont());
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  // Done while the handle is still registered.
  ForgetWindowDC(dc);
  FreeDC(dc);
  return 1;
}

// Gets its painter when a bitmap is selected into it.
HDC CreateCompatibleDC(HDC) { return PainterDC(nullptr, DefaultFont()); }

BOOL DeleteDC(HDC dc) {
  if (!D(dc)) return FALSE;
  FreeDC(dc);
  return TRUE;
}

// Returns the handle that was selected before, which is null the first time for each kind, except
// for the font the context was made with. Selecting null changes nothing, so a bitmap stays in the
// context until another replaces it or the context is deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  DC* d = D(dc);
  GdiObject* o = Obj(obj);
  if (!d || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case GdiObject::Font:
      old = d->font;
      d->font = obj;
      break;
    case GdiObject::Brush:
      old = d->brush;
      d->brush = obj;
      break;
    case GdiObject::Pen:
      old = d->pen;
      d->pen = obj;
      break;
    case GdiObject::Bitmap: {
      // One context at a time, as a QImage can have just one active painter.
      if (o->selectedInto && o->selectedInto != dc) return nullptr;
      old = d->bitmap;
      if (d->bitmap)
        if (GdiObject* b = Obj(d->bitmap)) b->selectedInto = nullptr;
      if (d->ownsPainter) {
        // The old painter must let go before the new one starts, also when the same bitmap is
        // selected again.
        d->painter->end();
        delete d->painter;
      }
      d->bitmap = obj;
      o->selectedInto = dc;
      d->painter = new QPainter(&o->image);
      // A new painter starts without a shift, so a window origin set earlier is applied again.
      d->painter->translate(-d->org);
      d->ownsPainter = true;
      break;
    }
  }
  return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DC* d = D(dc);
  if (!d) return CLR_NONE;
  COLORREF old = d->text;
  d->text = color;
  return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DC* d = D(dc);
  if (!d) return CLR_NONE;
  COLORREF old = d->bk;
  d->bk = color;
  return old;
}

int SetBkMode(HDC dc, int mode) {
  DC* d = D(dc);
  if (!d) return 0;
  int old = d->bkMode;
  d->bkMode = mode;
  return old;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DC* d = D(dc);
  GdiObject* b = Obj(brush);
  if (!d || !rect || !b || b->kind != GdiObject::Brush) return 0;
  // Without a painter, or with a null brush, nothing is drawn, but the call still succeeds.
  if (d->painter && !b->null) d->painter->fillRect(ToQRect(*rect), b->color);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DC* d = D(dc);
  GdiObject* b = Obj(brush);
  if (!d || !rect || !b || b->kind != GdiObject::Brush) return 0;
  if (d->painter && !b->null) {
    QRect r = ToQRect(*rect);
    // Four strips, one pixel wide and inside the rectangle: for 0, 0, 10, 5 the right one lies at
    // x = 9 and the bottom one at y = 4.
    d->painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), b->color);
    d->painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b->color);
    d->painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), b->color);
    d->painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), b->color);
  }
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DC* d = D(dc);
  if (!d) return FALSE;
  if (!d->painter) return TRUE;
  QRect r(left, top, right - left, bottom - top);
  GdiObject* b = Obj(d->brush ? d->brush : Stock(WHITE_BRUSH));
  if (b && !b->null) d->painter->fillRect(r, b->color);
  GdiObject* p = Obj(d->pen ? d->pen : Stock(BLACK_PEN));
  if (p && !p->null) {
    d->painter->setPen(QPen(p->color, p->width));
    d->painter->setBrush(Qt::NoBrush);
    // drawRect with a pen of one pixel covers one more column and row than the rectangle's size,
    // so the size is reduced by one.
    d->painter->drawRect(r.adjusted(0, 0, -1, -1));
  }
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  DC* d = D(dc);
  if (!d) return FALSE;
  if (old) *old = POINT{d->pos.x(), d->pos.y()};
  d->pos = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DC* d = D(dc);
  if (!d) return FALSE;
  if (d->painter) {
    GdiObject* p = Obj(d->pen ? d->pen : Stock(BLACK_PEN));
    if (p && !p->null) {
      // Styles other than dots and dashes are drawn solid.
      Qt::PenStyle st = p->penStyle == PS_DOT ? Qt::DotLine : p->penStyle == PS_DASH ? Qt::DashLine : Qt::SolidLine;
      d->painter->setPen(QPen(p->color, p->width, st));
      d->painter->drawLine(d->pos, QPoint(x, y));
    }
  }
  // The position moves even when nothing is drawn.
  d->pos = QPoint(x, y);
  return TRUE;
}

int DrawText(HDC dc, std::u16string_view text, RECT* rect, UINT format) {
  DC* d = D(dc);
  if (!d || !rect) return 0;
  QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  QFont font = DCFont(d);
  QFontMetrics fm(font);
  QRect r = ToQRect(*rect);
  // Measures only: moves the right and bottom edges and draws nothing. The given width matters
  // just for word wrapping, where it limits the lines.
  if (format & DT_CALCRECT) {
    QRect b = (format & DT_SINGLELINE) || !(format & DT_WORDBREAK)
                  ? QRect(0, 0, fm.horizontalAdvance(s), fm.height())
                  : fm.boundingRect(QRect(0, 0, std::max(r.width(), 1), 100000), Flags(format), s);
    rect->right = rect->left + b.width();
    rect->bottom = rect->top + b.height();
    return b.height();
  }
  // An opaque background needs the bounds of the text, so it takes the general path below.
  if (d->painter && d->bkMode == TRANSPARENT && PlainLine(format, s)) {
    // One left-aligned line of plain text: drawn at the baseline a laid-out
    // line would have, without laying it out.
    QFontMetricsF line(font);
    // With a rectangle at y = 10 of height 20, ascent 10.2 and descent 2.6, the height is 13, the
    // centred top 13.5 and the baseline 23.7.
    qreal height = std::ceil(line.ascent() + line.descent());
    qreal top = r.y();
    if (format & DT_VCENTER)
      top += (r.height() - height) / 2;
    else if (format & DT_BOTTOM)
      top += r.height() - height;
    d->painter->save();
    d->painter->setFont(font);
    d->painter->setPen(ToQColor(d->text));
    // Narrows the clip already set instead of replacing it.
    if (!(format & DT_NOCLIP)) d->painter->setClipRect(r, Qt::IntersectClip);
    d->painter->drawText(QPointF(r.x(), top + line.ascent()), s);
    d->painter->restore();
    return fm.height();
  }
  if (d->painter) {
    d->painter->save();
    d->painter->setFont(font);
    if (d->bkMode == OPAQUE) {
      // Just the area of the text gets the background colour, not the whole rectangle.
      QRect b = fm.boundingRect(r, Flags(format), s);
      d->painter->fillRect(b, ToQColor(d->bk));
    }
    d->painter->setPen(ToQColor(d->text));
    if (!(format & DT_NOCLIP)) d->painter->setClipRect(r, Qt::IntersectClip);
    d->painter->drawText(r, Flags(format), s);
    d->painter->restore();
  }
  return fm.height();
}

BOOL GetTextExtentPoint32(HDC dc, std::u16string_view text, SIZE* size) {
  DC* d = D(dc);
  if (!d || !size) return FALSE;
  QFontMetrics fm(DCFont(d));
  QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  *size = SIZE{fm.horizontalAdvance(s), fm.height()};
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  DC* d = D(dc);
  if (!d || !tm) return FALSE;
  QFontMetrics fm(DCFont(d));
  tm->tmHeight = fm.height();
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD) {
  DC* d = D(dest);
  DC* s = D(src);
  if (!d || !s) return FALSE;
  QImage* img = BitmapImage(s->bitmap);
  if (!img) return FALSE;
  // The source rectangle is in image pixels, so the source's window origin is taken off: with an
  // origin of 10, x1 = 15 reads from column 5. The target needs no such step, as its painter is
  // already shifted.
  if (d->painter) d->painter->drawImage(QPoint(x, y), *img, QRect(x1 - s->org.x(), y1 - s->org.y(), cx, cy));
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  DC* d = D(dc);
  if (!d || !rect) return FALSE;
  if (d->painter) {
    d->painter->save();
    d->painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
    d->painter->setBrush(Qt::NoBrush);
    d->painter->drawRect(ToQRect(*rect).adjusted(0, 0, -1, -1));
    d->painter->restore();
  }
  return TRUE;
}

int GetClipBox(HDC dc, RECT* rect) {
  DC* d = D(dc);
  if (!d || !rect || !d->painter || !d->painter->device()) return RGN_ERROR;
  QRect r;
  if (d->painter->hasClipping()) {
    r = d->painter->clipBoundingRect().toAlignedRect();
  } else {
    QPaintDevice* dev = d->painter->device();
    // Without a clip the whole device counts, mapped back into the coordinates the caller draws
    // in.
    r = d->painter->worldTransform().inverted().mapRect(QRect(0, 0, dev->width(), dev->height()));
  }
  *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return r.isEmpty() ? NULLREGION : SIMPLEREGION;
}

COLORREF GetBkColor(HDC dc) {
  DC* d = D(dc);
  return d ? d->bk : CLR_NONE;
}

COLORREF GetTextColor(HDC dc) {
  DC* d = D(dc);
  return d ? d->text : CLR_NONE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
  DC* d = D(dc);
  if (!d) return FALSE;
  if (old) *old = POINT{d->org.x(), d->org.y()};
  QPoint org(x, y);
  // Shifts by the difference between the old and the new origin, so calls do not add up: 0 to 30
  // moves by -30, then 30 to 50 by -20. Without a painter the origin is just stored, and
  // SelectObject applies it later.
  if (d->painter) d->painter->translate(d->org - org);
  d->org = org;
  return TRUE;
}

BOOL GetWindowOrgEx(HDC dc, POINT* org) {
  DC* d = D(dc);
  if (!d || !org) return FALSE;
  *org = POINT{d->org.x(), d->org.y()};
  return TRUE;
}
