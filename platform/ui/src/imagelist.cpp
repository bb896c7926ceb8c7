#include "ui/imagelist.h"

#include <unordered_set>
#include <vector>

#include "internal.h"

namespace {

struct ImageList {
  int cx = 0;
  int cy = 0;
  std::vector<QImage> images;
};

std::unordered_set<ImageList*>& Lists() {
  static std::unordered_set<ImageList*> l;
  return l;
}

ImageList* Of(HIMAGELIST h) {
  auto* l = reinterpret_cast<ImageList*>(h);
  return Lists().count(l) ? l : nullptr;
}

}  // namespace

HIMAGELIST ImageList_LoadFromBitmap(HBITMAP strip, int cx, COLORREF mask) {
  QImage* img = lr::ui::detail::BitmapImage(strip);
  if (!img || cx <= 0 || img->width() < cx) return nullptr;
  auto* l = new ImageList;
  l->cx = cx;
  l->cy = img->height();
  QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
  for (int x = 0; x + cx <= img->width(); x += cx) {
    QImage part = img->copy(x, 0, cx, l->cy).convertToFormat(QImage::Format_ARGB32);
    if (mask != CLR_NONE)
      for (int y = 0; y < part.height(); ++y)
        for (int i = 0; i < part.width(); ++i)
          if ((part.pixel(i, y) & 0xFFFFFF) == (key & 0xFFFFFF)) part.setPixel(i, y, 0);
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
  int percent = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  if (percent == 0) {
    p->drawImage(QPoint(x, y), image);
    return TRUE;
  }
  // The image's own pixels mixed with the highlight colour; transparent
  // pixels stay so.
  QImage mixed = image;
  QColor h = lr::ui::detail::ToQColor(GetSysColor(COLOR_HIGHLIGHT));
  for (int row = 0; row < mixed.height(); ++row)
    for (int col = 0; col < mixed.width(); ++col) {
      QRgb px = mixed.pixel(col, row);
      if (qAlpha(px) == 0) continue;
      auto mix = [&](int a, int b) { return (a * (100 - percent) + b * percent) / 100; };
      mixed.setPixel(col, row, qRgba(mix(qRed(px), h.red()), mix(qGreen(px), h.green()), mix(qBlue(px), h.blue()), qAlpha(px)));
    }
  p->drawImage(QPoint(x, y), mixed);
  return TRUE;
}

const QImage* lr::ui::detail::ImageListImage(HIMAGELIST list, int index) {
  ImageList* l = Of(list);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return nullptr;
  return &l->images[static_cast<std::size_t>(index)];
}
