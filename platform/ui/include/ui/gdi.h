// Device contexts and drawing objects: fonts, pens, brushes and bitmaps,
// drawn on a window while it paints or on an offscreen bitmap.
#pragma once

#include <string_view>

#include "ui/types.h"

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
};

// Drawing objects. A stock object is never deleted; DeleteObject on one is
// harmless.
HGDIOBJ GetStockObject(int index);
HFONT CreateFontIndirect(const LOGFONT* lf);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH GetSysColorBrush(int index);
HPEN CreatePen(int style, int width, COLORREF color);
// A bitmap of width by height pixels, white.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from PNG or BMP bytes (a bitmap resource).
HBITMAP LoadBitmapFromBytes(const void* data, std::size_t size);
BOOL GetBitmapSize(HBITMAP bitmap, SIZE* size);
// The colour of one pixel of a bitmap.
COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y);
BOOL DeleteObject(HGDIOBJ obj);
BOOL GetObjectFont(HFONT font, LOGFONT* lf);

// Device contexts.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps);
// A context for measuring text with the window's font (no drawing).
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC dc);
// An offscreen context: select a bitmap into it to draw on that bitmap.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
// Draws text in the rectangle, or with DT_CALCRECT only measures it into
// the rectangle; returns the text height.
int DrawText(HDC dc, std::u16string_view text, RECT* rect, UINT format);
BOOL GetTextExtentPoint32(HDC dc, std::u16string_view text, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// Regions of GetClipBox.
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2 };
// The bounding rectangle of what the context may draw on, in its logical
// units: the paint's clip, else the whole surface; RGN_ERROR for a
// context that draws nowhere (a measuring context).
int GetClipBox(HDC dc, RECT* rect);
COLORREF GetBkColor(HDC dc);
COLORREF GetTextColor(HDC dc);
// The logical point that maps to the surface's top-left corner (the
// contexts of the layer map logical units one to one onto pixels). BitBlt
// reads and writes both contexts in their logical units.
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* org);
