// Image lists: equal-sized images cut from a bitmap strip (a bitmap
// resource), drawn onto a device context; a mask colour marks the pixels
// that stay transparent.
#pragma once

#include "ui/types.h"

// A list of images cx pixels wide cut from the strip, left to right; the
// strip's height is the images' height. mask: CLR_NONE for none, CLR_DEFAULT
// for the colour of the strip's top-left pixel (the default mask colour).
HIMAGELIST ImageList_LoadFromBitmap(HBITMAP strip, int cx, COLORREF mask);
// The same, with LR_LOADMAP3DCOLORS: the strip's greys (128, 128, 128),
// (192, 192, 192) and (223, 223, 223) become the system's 3D shadow, face
// and light colours.
enum : UINT { LR_DEFAULTCOLOR = 0, LR_LOADMAP3DCOLORS = 0x1000 };
HIMAGELIST ImageList_LoadFromBitmap(HBITMAP strip, int cx, COLORREF mask, UINT flags);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// ILD_BLEND25 and ILD_BLEND50 draw the image blended with the system
// highlight colour by a quarter or a half (its transparent pixels stay so).
enum : UINT { ILD_NORMAL = 0, ILD_TRANSPARENT = 1, ILD_BLEND25 = 2, ILD_BLEND50 = 4, ILD_BLEND = ILD_BLEND50 };
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

class CImageList {
 public:
  CImageList(HIMAGELIST list = nullptr) : m_hImageList(list) {}
  operator HIMAGELIST() const { return m_hImageList; }
  BOOL CreateFromBitmap(HBITMAP strip, int cx, COLORREF mask) {
    m_hImageList = ImageList_LoadFromBitmap(strip, cx, mask);
    return m_hImageList != nullptr;
  }
  BOOL Destroy() {
    BOOL r = ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return r;
  }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(HDC dc, int index, POINT pt, UINT style) const {
    return ImageList_Draw(m_hImageList, index, dc, pt.x, pt.y, style);
  }
  HIMAGELIST m_hImageList;
};
