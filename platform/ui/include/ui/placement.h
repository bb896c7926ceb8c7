// Placing and managing child windows: window messages registered by name,
// deferred positioning of many windows in one batch, z-order and tab order
// of siblings, enabling and disabling (with the cancel-mode message to a
// window that holds the mouse capture), mouse cursors, and inverting
// rectangles of a window as drag feedback.
#pragma once

#include <string_view>

#include "ui/window.h"

struct HDWP__;
using HDWP = HDWP__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

enum : UINT {
  // Sent to the window that holds the mouse capture when its mode must end
  // (it, or a window around it, is being disabled); the standard handling
  // releases the capture.
  WM_CANCELMODE = 0x001F,
};

// Static windows: SS_NOTIFY lets a static window see the mouse.
enum : DWORD { SS_NOTIFY = 0x0100 };

// The z-order of siblings: HWND_BOTTOM puts the window below all others.
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t{1});

// A message number for the name, the same for every caller of this
// process (names compare regardless of case); 0 for an empty name.
UINT RegisterWindowMessage(std::u16string_view name);

// Deferred positioning: the moves gathered between Begin and End are made
// together, with no painting in between; the handle is null after a
// failure (an unknown window), which ends the batch without a move.
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

// Enabling (EnableWindow, IsWindowEnabled in ui/window.h): disabling sends
// WM_CANCELMODE to the window that holds the capture when it is this
// window or lies inside it, then WM_ENABLE to the window.

// Mouse cursors. Before a mouse message reaches a window that does not
// hold the capture, the window is sent WM_SETCURSOR (wParam its handle,
// lParam the hit code and the mouse message); SetCursor inside it sets the
// cursor shown over that window. GetCursor gives the cursor set last.
enum : ULONG_PTR { IDC_ARROW_ID = 32512, IDC_SIZEWE_ID = 32644, IDC_SIZENS_ID = 32645 };
#define IDC_ARROW MAKEINTCURSOR_(IDC_ARROW_ID)
#define IDC_SIZEWE MAKEINTCURSOR_(IDC_SIZEWE_ID)
#define IDC_SIZENS MAKEINTCURSOR_(IDC_SIZENS_ID)
inline const char16_t* MAKEINTCURSOR_(ULONG_PTR id) { return reinterpret_cast<const char16_t*>(id); }
// A system cursor (instance null); null for an unknown one.
HCURSOR LoadCursor(HINSTANCE instance, const char16_t* name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// The tab order of a parent's children follows their z-order (top first):
// SetWindowPos with a sibling as insertAfter puts the window just below
// it, with HWND_TOP above all, with HWND_BOTTOM below all. The next (or
// with previous the earlier) child in that order that is visible, enabled
// and has WS_TABSTOP.
HWND GetNextDlgTabItem(HWND parent, HWND control, BOOL previous);

// The dialog manager's keys for a window that holds tab stops but runs no
// dialog loop of its own (a host's main window, a composite control's
// dialog): a key press of Tab without Ctrl or Alt for hDlg or a window
// inside it moves the focus to the next tab stop among hDlg's children
// after the one that holds that window (with Shift the one before), coming
// round at either end. TRUE when it used the message; FALSE for every
// other message, for a key the window wants itself (WantsDialogKey) and
// when hDlg has no tab stop.
BOOL IsDialogMessage(HWND hDlg, MSG* msg);
// Whether the key message's window takes the key itself instead of the
// dialog manager (and a container) moving the focus: its WM_GETDLGCODE
// answer has DLGC_WANTALLKEYS, or DLGC_WANTTAB for Tab. IsDialogMessage
// leaves such a key to its window.
BOOL WantsDialogKey(const MSG* msg);

// Gives the window another control id (as GetDlgCtrlID and GetDlgItem
// see it); returns the old one.
int SetDlgCtrlID(HWND hWnd, int id);

// A context for drawing on the whole window, frame included, outside its
// painting (release it with ReleaseDC). Only PatBlt with PATINVERT draws
// there: it inverts the rectangle's pixels with the selected brush's
// colour over everything the window and its children show; inverting the
// same rectangle again restores them.
HDC GetWindowDC(HWND hWnd);
enum : DWORD { PATINVERT = 0x005A0049 };
BOOL PatBlt(HDC dc, int x, int y, int cx, int cy, DWORD rop);

namespace lr::ui {
// How many inverted rectangles the window shows now (drag feedback left
// on the screen shows here).
int InvertedRectCount(HWND hWnd);
}  // namespace lr::ui
