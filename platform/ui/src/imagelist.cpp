/*
 * Cuts a bitmap strip into equally wide ARGB images and paints them through a QPainter. A handle
 * is the address of a heap record that loading enters in one set shared by the functions here; the
 * others look the handle up in that set before touching the record, so a null or destroyed handle
 * ends in FALSE, 0 or null. Masking and colour mapping happen once, at load, and drawing works
 * from the stored results.
 */
#include "ui/imagelist.h"

#include <unordered_set>
#include <vector>

#include "internal.h"
#include "ui/window.h"

namespace {

struct ImageList {
  int cx = 0;
  int cy = 0;
  std::vector<QImage> images;
};

// Not a static object, as the GDI tables (gdi.cpp): static destructors of
// others still destroy image lists at exit. It goes when this library is
// finalised.
std::unordered_set<ImageList*>* g_lists = nullptr;

std::unordered_set<ImageList*>& Lists() {
  static auto* l = g_lists = new std::unordered_set<ImageList*>;
  return *l;
}

__attribute__((destructor)) void FreeLists() {
  delete g_lists;
  g_lists = nullptr;
}

ImageList* Of(HIMAGELIST h) {
  auto* l = reinterpret_cast<ImageList*>(h);
  return Lists().count(l) ? l : nullptr;
}

}  // namespace

HIMAGELIST ImageList_LoadFromBitmap(HBITMAP strip, int cx, COLORREF mask) {
  return ImageList_LoadFromBitmap(strip, cx, mask, LR_DEFAULTCOLOR);
}

HIMAGELIST ImageList_LoadFromBitmap(HBITMAP strip, int cx, COLORREF mask, UINT flags) {
  QImage* img = lr::ui::detail::BitmapImage(strip);
  if (!img || cx <= 0 || img->width() < cx || img->height() <= 0) return nullptr;
  auto* l = new ImageList;
  l->cx = cx;
  l->cy = img->height();
  if (mask == CLR_DEFAULT) mask = lr::ui::detail::FromQColor(QColor(img->pixel(0, 0))) & 0xFFFFFF;
  // COLORREF keeps red in its low byte and QRgb keeps it in the third, so 0x0000FF has to become
  // 0xFFFF0000 before pixels are compared.
  QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
  auto sys = [](int index) {
    COLORREF c = GetSysColor(index);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  };
  // Whole images only: a strip 50 wide with cx 16 gives three, at 0, 16 and 32, and the last two
  // columns are dropped.
  for (int x = 0; x + cx <= img->width(); x += cx) {
    QImage part = img->copy(x, 0, cx, l->cy).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y)
      for (int i = 0; i < part.width(); ++i) {
        QRgb px = part.pixel(i, y) & 0xFFFFFF;
        // The mask is tested before the greys, so a mask of 0xC0C0C0 turns transparent even with
        // LR_LOADMAP3DCOLORS.
        if (mask != CLR_NONE && px == (key & 0xFFFFFF)) {
          part.setPixel(i, y, 0);
        } else if (flags & LR_LOADMAP3DCOLORS) {
          if (px == 0x808080) part.setPixel(i, y, sys(COLOR_BTNSHADOW));
          else if (px == 0xC0C0C0) part.setPixel(i, y, sys(COLOR_BTNFACE));
          else if (px == 0xDFDFDF) part.setPixel(i, y, sys(COLOR_3DLIGHT));
        }
      }
    l->images.push_back(part);
  }
  Lists().insert(l);
  return reinterpret_cast<HIMAGELIST>(l);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  ImageList* l = Of(list);
  if (!l) return FALSE;
  Lists().erase(l);
  delete l;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageList* l = Of(list);
  return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  ImageList* l = Of(list);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  ImageList* l = Of(list);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  QPainter* p = lr::ui::detail::DCPainter(dc);
  if (!p) return TRUE;
  const QImage& image = l->images[static_cast<std::size_t>(index)];
  int blend = (style & ILD_BLEND50) ? 128 : (style & ILD_BLEND25) ? 64 : 0;
  if (blend == 0) {
    p->drawImage(QPoint(x, y), image);
    return TRUE;
  }
  // The highlight laid over the image's own pixels only.
  QImage mixed = image;
  {
    QPainter m(&mixed);
    m.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor c = lr::ui::detail::ToQColor(GetSysColor(COLOR_HIGHLIGHT));
    c.setAlpha(blend);
    m.fillRect(mixed.rect(), c);
  }
  p->drawImage(QPoint(x, y), mixed);
  return TRUE;
}

const QImage* lr::ui::detail::ImageListImage(HIMAGELIST list, int index) {
  ImageList* l = Of(list);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return nullptr;
  // Points into the list's own storage, so it holds until ImageList_Destroy.
  return &l->images[static_cast<std::size_t>(index)];
}
