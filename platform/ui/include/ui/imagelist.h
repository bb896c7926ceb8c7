// Image lists: equal-sized images cut from a bitmap strip (a bitmap
// resource), drawn onto a device context; a mask colour marks the pixels
// that stay transparent.
#pragma once

#include "ui/types.h"

// A list of images cx pixels wide cut from the strip, left to right; the
// strip's height is the images' height. mask: CLR_NONE for none.
HIMAGELIST ImageList_LoadFromBitmap(HBITMAP strip, int cx, COLORREF mask);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// ILD_BLEND25 and ILD_BLEND50 blend the image with the highlight colour
// by a quarter or a half (a selected item's image).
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
