#include "OffscreenDC.h"

#include "ui/window.h"

COffscreenDC::COffscreenDC(HDC target, const RECT* rect) : m_target(target) {
  if (rect)
    m_rect = *rect;
  else
    GetClipBox(target, &m_rect);
  m_dc = CreateCompatibleDC(target);
  // The layer's contexts map logical units one to one onto pixels, so the
  // rectangle's size in device units is its size.
  int width = RectWidth(m_rect);
  int height = RectHeight(m_rect);
  if (m_dc && width > 0 && height > 0) {
    m_bitmap = CreateCompatibleBitmap(target, width, height);
    if (m_bitmap) m_oldBitmap = SelectObject(m_dc, m_bitmap);
  }
  SetWindowOrgEx(m_dc, m_rect.left, m_rect.top, nullptr);
  // A new bitmap is white: a white background needs no fill.
  if (m_bitmap && GetBkColor(target) != RGB(255, 255, 255)) {
    HBRUSH back = CreateSolidBrush(GetBkColor(target));
    FillRect(m_dc, &m_rect, back);
    DeleteObject(back);
  }
}

COffscreenDC::~COffscreenDC() {
  if (m_bitmap) {
    BitBlt(m_target, m_rect.left, m_rect.top, RectWidth(m_rect), RectHeight(m_rect), m_dc, m_rect.left, m_rect.top,
           SRCCOPY);
    if (m_oldBitmap) SelectObject(m_dc, m_oldBitmap);
  }
  // The context first: a bitmap still selected into one is not deleted.
  if (m_dc) DeleteDC(m_dc);
  if (m_bitmap) DeleteObject(m_bitmap);
}

void COffscreenDC::PaintWindow(HWND window) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(window, &client);
  {
    COffscreenDC buffer(dc, &client);
    DefWindowProc(window, WM_PAINT, reinterpret_cast<WPARAM>(buffer.GetDC()), 0);
  }
  EndPaint(window, &ps);
}
