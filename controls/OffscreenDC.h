// A double-buffer device context: drawing goes to a bitmap of the size of
// the painted rectangle, and the picture reaches the target context only
// when the buffer goes away, in one copy.
#pragma once

#include "ui/gdi.h"

class COffscreenDC {
 public:
  // rect: what is painted, in the target's logical units; null takes the
  // target's clip box.
  explicit COffscreenDC(HDC target, const RECT* rect = nullptr);
  ~COffscreenDC();
  COffscreenDC(const COffscreenDC&) = delete;
  COffscreenDC& operator=(const COffscreenDC&) = delete;

  // The buffer's context: its logical units are the target's.
  operator HDC() const { return m_dc; }
  HDC GetDC() const { return m_dc; }
  const RECT& GetRect() const { return m_rect; }

  // The painting of WM_PAINT through a buffer over the window's client
  // rectangle: the window's own procedure draws into the buffer (the
  // buffer's context as wParam), which then reaches the window in one copy.
  static void PaintWindow(HWND window);

 private:
  HDC m_target = nullptr;
  RECT m_rect{};
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_oldBitmap = nullptr;
};
