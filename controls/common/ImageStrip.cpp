/*
 * Builds an image list from a bitmap resource, giving null when a step fails.
 */
#include "common/ImageStrip.h"

#include "lib/UiModule.h"
#include "res/res.h"
#include "ui/gdi.h"

HIMAGELIST LoadImageStrip(const char16_t* name) {
  HMODULE res = _Module.GetResourceInstance();
  HRSRC found = FindResourceW(res, name, RT_BITMAP);
  if (!found) return nullptr;
  const void* bytes = LockResource(LoadResource(res, found));
  HBITMAP strip = bytes ? LoadBitmapFromBytes(bytes, SizeofResource(res, found)) : nullptr;
  if (!strip) return nullptr;
  SIZE size{};
  GetBitmapSize(strip, &size);
  // The strip's height doubles as image width: 64 by 16 gives four images.
  HIMAGELIST list = size.cy > 0 ? ImageList_LoadFromBitmap(strip, size.cy, CLR_DEFAULT, LR_LOADMAP3DCOLORS) : nullptr;
  // The list holds its own copy of the pixels.
  DeleteObject(strip);
  return list;
}
