// The window vocabulary of the user-interface layer: handles, messages,
// rectangles, colours, styles, virtual-key codes and the records that
// messages carry. Nothing here names the toolkit underneath.
#pragma once

#include <cstdint>

#include "com/types.h"

// Shared Win32-style vocabulary for the layer: handles, message numbers, flag values and plain
// records, plus small inline helpers. Handles point to structs left incomplete here, so they pass
// as opaque values; drawing objects share one handle type, and the compiler cannot tell a font
// from a brush. A message carries two machine words, which the helpers pack and unpack, or a
// pointer to one of the records. Notification records begin with a common header, so a receiver
// reads its code first and then casts to the fuller record. Different families reuse the same
// bits, so a value has meaning only within its own family.
struct HWND__;
using HWND = HWND__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBITMAP = HGDIOBJ;
struct HDC__;
using HDC = HDC__*;
struct HTREEITEM__;
using HTREEITEM = HTREEITEM__*;
struct HHOOK__;
using HHOOK = HHOOK__*;
struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = DWORD;
using OLE_HANDLE = UINT;

// Red goes into the low byte and blue into bits 16 to 23: RGB(255, 128, 0) is 0x000080FF. Each
// part is cut to 8 bits, so 256 becomes 0 instead of spilling into the next colour. The top byte
// stays zero.
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}
// The top byte is ignored, so the special colours must be tested before splitting: CLR_NONE would
// read as white (255, 255, 255) and CLR_DEFAULT as black.
constexpr int GetRValue(COLORREF c) { return c & 0xff; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xff; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xff; }
// Both special values have a nonzero top byte, which RGB() cannot produce, so they never collide
// with a real colour.
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

struct POINT {
  LONG x = 0;
  LONG y = 0;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};
// The right and bottom edges lie just outside the rectangle. A default one is empty, with all
// edges at 0.
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
// A plain difference: when the right edge lies left of the left edge the result is negative, not
// 0.
inline LONG RectWidth(const RECT& r) { return r.right - r.left; }
inline LONG RectHeight(const RECT& r) { return r.bottom - r.top; }
// Left and top count as inside, right and bottom as outside: with left 10 and right 20, x = 10
// hits and x = 20 misses. Two rectangles that share an edge therefore never both claim a point,
// and an empty one contains none.
inline bool PtInRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
// Moves opposite edges by the same amount, so the size is unchanged.
inline void OffsetRect(RECT& r, LONG dx, LONG dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}
// Each side moves by the full amount, so the width changes by twice dx: {10, 10, 20, 20} inflated
// by 2 and 1 becomes {8, 9, 22, 21}. Negative amounts shrink it with no stop at empty: a width of
// 10 with dx = -6 ends at -2.
inline void InflateRect(RECT& r, LONG dx, LONG dy) {
  r.left -= dx;
  r.right += dx;
  r.top -= dy;
  r.bottom += dy;
}

// Gives an unsigned half; for coordinates use GET_X_LPARAM and GET_Y_LPARAM, which keep the sign.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xffff); }
// Takes bits 16 to 31 and drops whatever a 64-bit value holds above them.
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xffff); }
// The cast to short restores the sign, needed for points left of the origin, as while the mouse is
// captured: 0xFFFB gives -5, where LOWORD would give 65531.
constexpr short GET_X_LPARAM(LPARAM l) { return static_cast<short>(l & 0xffff); }
constexpr short GET_Y_LPARAM(LPARAM l) { return static_cast<short>((l >> 16) & 0xffff); }
// The turn is signed: a high word of 0xFF88 gives -120, one notch towards the user. The low word
// holds the MK_ key state.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<short>((w >> 16) & 0xffff); }
// The masks keep a negative low half from overwriting the high one: MAKELPARAM(-5, 10) is
// 0x000AFFFB, and GET_X_LPARAM gives -5 back. Going through DWORD keeps a negative high half from
// extending its sign into the upper bits of a 64-bit LPARAM. Values beyond 16 bits are truncated.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<DWORD>((lo & 0xffff) | ((hi & 0xffff) << 16)));
}
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  return static_cast<WPARAM>(static_cast<DWORD>((lo & 0xffff) | ((hi & 0xffff) << 16)));
}
constexpr int WHEEL_DELTA = 120;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// ---- messages --------------------------------------------------------------
enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  // Ends a message loop instead of being handled by a window; wParam carries the exit code.
  WM_QUIT = 0x0012,
  // A nonzero answer says that the handler has erased the background.
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_GETMINMAXINFO = 0x0024,
  WM_DRAWITEM = 0x002B,
  WM_MEASUREITEM = 0x002C,
  WM_DELETEITEM = 0x002D,
  WM_COMPAREITEM = 0x0039,
  WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031,
  WM_WINDOWPOSCHANGED = 0x0047,
  // lParam points to a record that begins with NMHDR; its code tells which record it is.
  WM_NOTIFY = 0x004E,
  // Comes after WM_DESTROY, as the last message of a window, so per-window state can be released
  // here.
  WM_NCDESTROY = 0x0082,
  WM_GETDLGCODE = 0x0087,
  WM_NCHITTEST = 0x0084,
  WM_NCLBUTTONDOWN = 0x00A1,
  WM_NCRBUTTONDOWN = 0x00A4,
  WM_NCMBUTTONDOWN = 0x00A7,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  // The WM_CTLCOLOR messages go to the parent, with the context in wParam and the control in
  // lParam; the answer is the brush for the background.
  WM_CTLCOLOREDIT = 0x0133,
  WM_CTLCOLORLISTBOX = 0x0134,
  WM_CTLCOLORBTN = 0x0135,
  WM_CTLCOLORSTATIC = 0x0138,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
  WM_CAPTURECHANGED = 0x0215,
  // Private messages of a window class start here; those of the application start at WM_APP.
  WM_USER = 0x0400,
  WM_APP = 0x8000,
  // Notifications reflected by a parent to the child that sent them.
  OCM__BASE = WM_USER + 0x1c00,
  // The reflected number is the original plus 0x2000, so WM_COMMAND (0x0111) arrives as 0x2111.
  // The offset keeps a child from mistaking a message returned by its parent for one sent by its
  // own children.
  OCM_COMMAND = OCM__BASE + WM_COMMAND,
  OCM_CTLCOLORLISTBOX = OCM__BASE + WM_CTLCOLORLISTBOX,
  OCM_CTLCOLOREDIT = OCM__BASE + WM_CTLCOLOREDIT,
  OCM_CTLCOLORBTN = OCM__BASE + WM_CTLCOLORBTN,
  OCM_CTLCOLORSTATIC = OCM__BASE + WM_CTLCOLORSTATIC,
  OCM_DRAWITEM = OCM__BASE + WM_DRAWITEM,
  OCM_MEASUREITEM = OCM__BASE + WM_MEASUREITEM,
  OCM_DELETEITEM = OCM__BASE + WM_DELETEITEM,
  OCM_COMPAREITEM = OCM__BASE + WM_COMPAREITEM,
  OCM_NOTIFY = OCM__BASE + WM_NOTIFY,
};

// WM_SIZE kinds, WM_ACTIVATE states
enum : WPARAM { SIZE_RESTORED = 0, WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// Mouse key state in wParam of the mouse messages
enum : WPARAM { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };

// WM_NCHITTEST answers
enum : LRESULT {
  HTNOWHERE = 0,
  HTCLIENT = 1,
  HTCAPTION = 2,
  // The values from here to HTBOTTOMRIGHT name the sizing edges and corners of the frame.
  HTLEFT = 10,
  HTRIGHT = 11,
  HTTOP = 12,
  HTTOPLEFT = 13,
  HTTOPRIGHT = 14,
  HTBOTTOM = 15,
  HTBOTTOMLEFT = 16,
  HTBOTTOMRIGHT = 17,
  HTBORDER = 18,
};

// ---- virtual keys ------------------------------------------------------------
enum : UINT {
  // Letters and digits need no names: their key codes equal the characters 'A' to 'Z' and '0' to
  // '9'.
  VK_LBUTTON = 0x01,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  // The Alt key.
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_F1 = 0x70,
  VK_F2 = 0x71,
  VK_F4 = 0x73,
};
// lParam bit 29 of a key message: the Alt key was down.
constexpr LPARAM KF_ALTDOWN_LPARAM = 1 << 29;

// ---- styles ------------------------------------------------------------------
enum : DWORD {
  // Zero, so a mask test cannot detect it; a window is overlapped when neither WS_POPUP nor
  // WS_CHILD is set.
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000,
  WS_CLIPCHILDREN = 0x02000000,
  // Two bits, WS_BORDER and WS_DLGFRAME together. Test (style & WS_CAPTION) == WS_CAPTION, since a
  // window with a mere border also gives a nonzero result.
  WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000,
  WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_TABSTOP = 0x00010000,
  // Comes to 0x00CC0000, without bits for minimize or maximize boxes.
  WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
  // The WS_EX_ values belong in the separate extended style word. Mixed into the ordinary style
  // they mean something else: WS_EX_STATICEDGE has the same value as WS_GROUP.
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_TOOLWINDOW = 0x00000080,
  WS_EX_WINDOWEDGE = 0x00000100,
  WS_EX_CLIENTEDGE = 0x00000200,
  // class styles
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
  CS_DBLCLKS = 0x0008,
};

// SetWindowPos
// A top-level window's position left to the window system (CreateWindowFor).
constexpr LONG CW_USEDEFAULT = static_cast<LONG>(0x80000000u);
inline HWND const HWND_TOP = nullptr;
// A marker, not a window, and never to be dereferenced. It is inline const because a
// reinterpret_cast is not allowed in a constexpr value.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
enum : UINT {
  // The SWP_NO flags tell the call to ignore some of its arguments; with flags 0 the position,
  // size and z-order given all apply.
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOACTIVATE = 0x0010,
  SWP_FRAMECHANGED = 0x0020,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};
// ShowWindow
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8 };
// RedrawWindow
enum : UINT { RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_UPDATENOW = 0x0100, RDW_ALLCHILDREN = 0x0080 };

// ---- system metrics, parameters and colours -----------------------------------
enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CYCAPTION = 4,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXFRAME = 32,
  SM_CXHTHUMB = 10,
  SM_CYFRAME = 33,
};
enum : UINT { SPI_GETWORKAREA = 0x0030 };
enum : int {
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVECAPTION = 2,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_BTNHIGHLIGHT = 20,
};

// ---- records carried by messages ------------------------------------------------
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  // The handler of WM_GETMINMAXINFO changes the record in place through lParam; the two track
  // sizes limit how far the user can drag the frame.
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// Reaches the window through lParam of WM_CREATE; lpCreateParams passes on the creator's own
// pointer.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HWND hwndParent = nullptr;
  // Size comes before position and y before x, so an initializer list written in the usual x, y,
  // cx, cy order would mix them up.
  int cy = 0, cx = 0, y = 0, x = 0;
  DWORD style = 0;
  DWORD dwExStyle = 0;
};

// Must stay the first member of every notification record, directly or through a nested record:
// receivers cast the same lParam first to this type and then to the fuller one.
struct NMHDR {
  HWND hwndFrom = nullptr;
  std::uintptr_t idFrom = 0;
  UINT code = 0;
};

// Notification codes (WM_NOTIFY)
enum : UINT {
  // Negative codes wrap when stored as UINT: -2 becomes 0xFFFFFFFE. The cast lets them compare
  // equal to the unsigned NMHDR::code.
  NM_CLICK = static_cast<UINT>(-2),
  NM_DBLCLK = static_cast<UINT>(-3),
  NM_CUSTOMDRAW = static_cast<UINT>(-12),
  TVN_SELCHANGED = static_cast<UINT>(-451),
  TVN_KEYDOWN = static_cast<UINT>(-412),
  TVN_GETDISPINFO = static_cast<UINT>(-452),
  // Sent before the change, when a nonzero answer still prevents it; TVN_ITEMEXPANDED follows once
  // it is done.
  TVN_ITEMEXPANDING = static_cast<UINT>(-454),
  TVN_ITEMEXPANDED = static_cast<UINT>(-455),
};
// Cause of a selection change
enum : UINT { TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2 };
// Expand actions
enum : UINT { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3 };
// SelectItem / GetNextItem codes
enum : UINT {
  TVGN_ROOT = 0,
  TVGN_NEXT = 1,
  TVGN_PREVIOUS = 2,
  TVGN_PARENT = 3,
  TVGN_CHILD = 4,
  TVGN_CARET = 9,
};
// These three are position markers for inserting items, not items, and must not be dereferenced.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));

// Tree view styles
enum : DWORD {
  TVS_HASBUTTONS = 0x0001,
  TVS_HASLINES = 0x0002,
  TVS_LINESATROOT = 0x0004,
  TVS_SHOWSELALWAYS = 0x0020,
  TVS_CHECKBOXES = 0x0100,
};
// List box styles
enum : DWORD {
  LBS_NOTIFY = 0x0001,
  LBS_OWNERDRAWFIXED = 0x0010,
  LBS_OWNERDRAWVARIABLE = 0x0020,
  LBS_HASSTRINGS = 0x0040,
  LBS_NOINTEGRALHEIGHT = 0x0100,
};
// Index 0 is a valid row, so compare with LB_ERR instead of testing for zero.
constexpr int LB_ERR = -1;
// Edit styles and notifications (WM_COMMAND, high word)
enum : DWORD { ES_LEFT = 0x0000, ES_PASSWORD = 0x0020, ES_AUTOHSCROLL = 0x0080, ES_READONLY = 0x0800 };
// Read these with HIWORD(wParam); LOWORD(wParam) is the control's id.
enum : WORD { EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300 };
// Date and time picker
enum : DWORD {
  // The formats overlap in their bits: DTS_TIMEFORMAT (0x9) contains DTS_UPDOWN (0x1), and
  // DTS_SHORTDATECENTURYFORMAT (0xC) contains DTS_LONGDATEFORMAT (0x4). Compare the whole format,
  // not one bit.
  DTS_SHORTDATEFORMAT = 0x0000,
  DTS_UPDOWN = 0x0001,
  DTS_LONGDATEFORMAT = 0x0004,
  DTS_TIMEFORMAT = 0x0009,
  DTS_SHORTDATECENTURYFORMAT = 0x000C,
};
enum : UINT {
  DTN_DATETIMECHANGE = static_cast<UINT>(-759),
  DTN_CLOSEUP = static_cast<UINT>(-753),
};

// Buttons and toolbars
enum : DWORD { BS_PUSHBUTTON = 0x0000, BS_DEFPUSHBUTTON = 0x0001, BS_AUTOCHECKBOX = 0x0003 };
// Zero is a real notification code here, not the absence of one.
enum : WORD { BN_CLICKED = 0 };
enum : BYTE { TBSTATE_CHECKED = 0x01, TBSTATE_ENABLED = 0x04 };
enum : BYTE { BTNS_BUTTON = 0x00, BTNS_SEP = 0x01, BTNS_CHECK = 0x02 };
// By default an enabled, plain push button; a separator or check button needs its own fsStyle.
struct TBBUTTON {
  int iBitmap = 0;
  int idCommand = 0;
  BYTE fsState = TBSTATE_ENABLED;
  BYTE fsStyle = BTNS_BUTTON;
  std::intptr_t iString = 0;  // tooltip text (a const char16_t*), or 0
};

// Combo box styles and notifications
enum : DWORD { CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003, CBS_AUTOHSCROLL = 0x0040 };
enum : WORD { CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_KILLFOCUS = 4 };
constexpr int CB_ERR = -1;

// Item states: the state image index sits in bits 12 to 15.
enum : UINT { TVIS_SELECTED = 0x0002, TVIS_EXPANDED = 0x0020, TVIS_STATEIMAGEMASK = 0xF000 };
// Index 2 gives 0x2000; (state & TVIS_STATEIMAGEMASK) >> 12 gets it back. Index 0 means no state
// image, and one above 15 runs past the mask.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
// Image lists of a tree
enum : int { TVSIL_NORMAL = 0, TVSIL_STATE = 2 };
// Hit-test answers
enum : UINT {
  TVHT_NOWHERE = 0x0001,
  TVHT_ONITEMICON = 0x0002,
  TVHT_ONITEMLABEL = 0x0004,
  TVHT_ONITEMINDENT = 0x0008,
  TVHT_ONITEMBUTTON = 0x0010,
  TVHT_ONITEMRIGHT = 0x0020,
  TVHT_ONITEMSTATEICON = 0x0040,
  // Comes to 0x46: icon, label or state icon. Indent, button and the space to the right are left
  // out, so test with & to learn whether the item itself was hit.
  TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON,
};

// An item whose text its parent gives when asked (TVN_GETDISPINFO).
inline const char16_t* const LPSTR_TEXTCALLBACK = reinterpret_cast<const char16_t*>(static_cast<std::intptr_t>(-1));
enum : UINT { TVIF_TEXT = 0x0001 };
struct TVITEM {
  HTREEITEM hItem = nullptr;
  LPARAM lParam = 0;
  UINT state = 0;
  UINT mask = 0;
  char16_t* pszText = nullptr;  // the buffer to fill, cchTextMax characters with the zero
  int cchTextMax = 0;
};
// The parent answers by filling item.pszText, within cchTextMax, for the item named by item.hItem.
struct NMTVDISPINFO {
  NMHDR hdr;
  TVITEM item;
};
// action holds a TVC_ cause for a selection change and a TVE_ action for an expansion; the same
// number means different things in each.
struct NMTREEVIEW {
  NMHDR hdr;
  UINT action = 0;
  TVITEM itemOld;
  TVITEM itemNew;
  POINT ptDrag;
};

// List view (report view)
enum : DWORD {
  LVS_REPORT = 0x0001,
  LVS_SINGLESEL = 0x0004,
  LVS_SHOWSELALWAYS = 0x0008,
  LVS_NOCOLUMNHEADER = 0x4000,
};
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : UINT { LVIS_FOCUSED = 0x0001, LVIS_SELECTED = 0x0002 };
enum : UINT { LVNI_ALL = 0, LVNI_FOCUSED = 1, LVNI_SELECTED = 2 };
enum : UINT { LVIF_STATE = 0x0008 };
enum : int { LVIR_BOUNDS = 0, LVIR_LABEL = 2 };
// LVHT_ONITEM covers three bits (0x2, 0x4 and 0x8) and so includes the label.
enum : UINT { LVHT_NOWHERE = 0x0001, LVHT_ONITEMLABEL = 0x0004, LVHT_ONITEM = 0x000E };
// List view extended styles (SetExtendedListViewStyle)
enum : DWORD { LVS_EX_GRIDLINES = 0x00000001, LVS_EX_FULLROWSELECT = 0x00000020 };
// Finding a row (FindItem): LVFI_PARAM compares the rows' item data.
enum : UINT { LVFI_PARAM = 0x0001, LVFI_STRING = 0x0002 };
// flags selects the field that is compared: psz for LVFI_STRING, lParam for LVFI_PARAM.
struct LVFINDINFO {
  UINT flags = 0;
  const char16_t* psz = nullptr;
  LPARAM lParam = 0;
};
// Header styles: HDS_BUTTONS makes the column heads clickable.
enum : DWORD { HDS_BUTTONS = 0x0002 };
enum : UINT {
  LVN_ITEMCHANGED = static_cast<UINT>(-101),
  HDN_ITEMCHANGED = static_cast<UINT>(-321),
};
// Added to the item stages: the prepaint of a cell is CDDS_ITEMPREPAINT | CDDS_SUBITEM, or
// 0x00030001.
constexpr DWORD CDDS_SUBITEM = 0x00020000;
// Has the same value as CDRF_NOTIFYITEMDRAW; the stage being answered decides whether it asks for
// items or for cells.
enum : LRESULT { CDRF_NOTIFYSUBITEMDRAW = 0x20 };
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  // Compare both states to find a real change: a row has just become selected when LVIS_SELECTED
  // is set in uNewState and clear in uOldState.
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
};
struct NMHEADER {
  NMHDR hdr;
  int iItem = 0;
  int iButton = 0;
};
// The caller fills pt; the test fills the rest, with iItem at -1 when no row was hit.
struct LVHITTESTINFO {
  POINT pt;
  UINT flags = 0;
  int iItem = -1;
  int iSubItem = 0;
};

struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};

// Custom draw stages and answers
enum : DWORD {
  // Compare stages by equality, not by bits: CDDS_PREERASE (3) contains the bits of both
  // CDDS_PREPAINT and CDDS_POSTPAINT.
  CDDS_PREPAINT = 0x00000001,
  CDDS_POSTPAINT = 0x00000002,
  CDDS_ITEM = 0x00010000,
  CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
  CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT,
};
enum : LRESULT {
  CDRF_DODEFAULT = 0x0,
  CDRF_NEWFONT = 0x2,
  CDRF_SKIPDEFAULT = 0x4,
  CDRF_NOTIFYPOSTPAINT = 0x10,
  // Must be returned at CDDS_PREPAINT, or the control sends no item stages for that paint.
  CDRF_NOTIFYITEMDRAW = 0x20,
};
enum : UINT { CDIS_SELECTED = 0x0001, CDIS_FOCUS = 0x0010 };
struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage = 0;
  HDC hdc = nullptr;
  RECT rc;
  // Identifies the item: the row index in a list view, the HTREEITEM in a tree view.
  std::uintptr_t dwItemSpec = 0;
  UINT uItemState = 0;
  LPARAM lItemlParam = 0;
};
// nmcd stays first so that the record can also be read as NMCUSTOMDRAW or NMHDR. The handler sets
// an item's colours by writing clrText and clrTextBk.
struct NMTVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText = 0;
  COLORREF clrTextBk = 0;
  int iLevel = 0;
};

struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText = 0;
  COLORREF clrTextBk = 0;
  // Meaningful in the stages that carry CDDS_SUBITEM.
  int iSubItem = 0;
};

// Owner drawing
enum : UINT { ODT_LISTBOX = 2 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : UINT { ODS_SELECTED = 0x0001, ODS_FOCUS = 0x0010 };
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  // The answer: the owner writes the height here, while the control fills in the ids and the data.
  UINT itemHeight = 0;
  std::uintptr_t itemData = 0;
};
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  // For an empty list that has the focus this is -1 as UINT (0xFFFFFFFF), so check it before using
  // it as an index.
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem;
  std::uintptr_t itemData = 0;
};

// Scroll requests (WM_VSCROLL, WM_HSCROLL, low word of wParam)
enum : WORD {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  // Sent repeatedly while the thumb is dragged; SB_THUMBPOSITION marks where it ends up.
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
};
// WM_GETDLGCODE answers: the keys a control wants for itself.
enum : LRESULT { DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004, DLGC_WANTCHARS = 0x0080 };

// Hooks
enum : int { WH_GETMESSAGE = 3, WH_CALLWNDPROC = 4 };
enum : int { HC_ACTION = 0 };
// The fields run in the reverse order of MSG, so the two records cannot be cast to each other.
struct CWPSTRUCT {
  LPARAM lParam = 0;
  WPARAM wParam = 0;
  UINT message = 0;
  HWND hwnd = nullptr;
};
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND, UINT, std::uintptr_t, DWORD);

// Fonts
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  // Negative asks for a character height, positive for a cell height that includes internal
  // leading. At 96 pixels per inch, 9 points is -(9 * 96 / 72) = -12.
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  // Room for 31 characters and the closing zero.
  WCHAR lfFaceName[LF_FACESIZE] = {};
};
enum : LONG { FW_NORMAL = 400, FW_BOLD = 700 };
struct TEXTMETRIC {
  // The sum of tmAscent and tmDescent.
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
};

// Stock objects
enum : int { WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, BLACK_PEN = 7, NULL_PEN = 8, DEFAULT_GUI_FONT = 17 };
// Background modes, DrawText formats, pen styles
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : UINT {
  DT_TOP = 0x0000,
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_RIGHT = 0x0002,
  // This and DT_BOTTOM take effect together with DT_SINGLELINE.
  DT_VCENTER = 0x0004,
  DT_BOTTOM = 0x0008,
  DT_WORDBREAK = 0x0010,
  DT_SINGLELINE = 0x0020,
  DT_NOCLIP = 0x0100,
  DT_CALCRECT = 0x0400,
  // Without it an ampersand is not drawn but underlines the next character.
  DT_NOPREFIX = 0x0800,
  DT_END_ELLIPSIS = 0x8000,
};
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };
enum : DWORD { SRCCOPY = 0x00CC0020 };

// ---- tree views: scrolling, keys, colours and notifications ------------------
// The main keyboard's plus and minus (the keypad's are VK_ADD, VK_SUBTRACT).
enum : UINT { VK_OEM_PLUS = 0xBB, VK_OEM_MINUS = 0xBD };
enum : UINT { VK_RBUTTON = 0x02, VK_MBUTTON = 0x04 };
// Scroll bars of a window: the range, the page and the position; a change of
// the position by the user or by SetScrollPos tells the window itself
// WM_HSCROLL or WM_VSCROLL (SB_THUMBPOSITION with the new position in the
// high word of wParam).
enum : UINT { WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115 };
enum : int { SB_HORZ = 0, SB_VERT = 1 };
enum : WORD { SB_THUMBPOSITION = 4, SB_ENDSCROLL = 8 };
// SIF_ALL is the sum of the four others: 0x1 + 0x2 + 0x4 + 0x10 = 0x17.
enum : UINT { SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17 };
// fMask names the fields that count. nMax is inclusive, and the page reduces the last position the
// user can reach to nMax - nPage + 1: with a range of 0 to 99 and a page of 10, that is 90.
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};
// The erase stage of custom drawing.
enum : DWORD { CDDS_PREERASE = 0x00000003, CDDS_POSTERASE = 0x00000004 };

// ---- dialogs ----------------------------------------------------------------------
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
// (the names that dialog templates, dialog code and the system's colours and
// metrics use besides the ones above)
enum : UINT { WM_INITDIALOG = 0x0110, WM_NEXTDLGCTL = 0x0028, BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1 };
enum : DWORD {
  WS_DLGFRAME = 0x00400000,
  WS_GROUP = 0x00020000,
  WS_EX_DLGMODALFRAME = 0x00000001,
  WS_EX_CONTEXTHELP = 0x00000400,
  WS_EX_STATICEDGE = 0x00020000,
  DS_SETFONT = 0x0040,
  DS_MODALFRAME = 0x0080,
  DS_CONTROL = 0x0400,
  DS_CENTER = 0x0800,
  DS_CONTEXTHELP = 0x2000,
};
enum : DWORD {
  BS_CHECKBOX = 0x0002,
  BS_RADIOBUTTON = 0x0004,
  BS_3STATE = 0x0005,
  BS_AUTO3STATE = 0x0006,
  BS_GROUPBOX = 0x0007,
  BS_AUTORADIOBUTTON = 0x0009,
  // The button kinds are numbers, not flags: BS_AUTOCHECKBOX (3) contains the bits of
  // BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2). Mask the style with this before comparing.
  BS_TYPEMASK = 0x000F,
  BS_LEFTTEXT = 0x0020,
  BS_TOP = 0x0400,
  BS_MULTILINE = 0x2000,
};
enum : UINT { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };
enum : DWORD { ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004, ES_UPPERCASE = 0x0008,
               ES_LOWERCASE = 0x0010, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000 };
// The alignment is a number under SS_TYPEMASK; SS_NOPREFIX lies outside that mask and can be added
// to it.
enum : DWORD { SS_LEFT = 0x0000, SS_CENTER = 0x0001, SS_RIGHT = 0x0002, SS_TYPEMASK = 0x001F, SS_NOPREFIX = 0x0080 };
enum : DWORD { CBS_SORT = 0x0100, LVS_NOSORTHEADER = 0x8000 };
// Shared by labels that are never looked up, so it cannot identify one control.
enum : int { IDC_STATIC = -1 };
enum : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_MENUTEXT = 7,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
  // The 3D names are second names for the button colours, with equal indices, so a switch cannot
  // list both.
  COLOR_3DFACE = COLOR_BTNFACE,
  COLOR_3DSHADOW = COLOR_BTNSHADOW,
  COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT,
};
enum : int {
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CYVTHUMB = 9,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CYMENU = 15,
  SM_CYVSCROLL = 20,
  SM_CXHSCROLL = 21,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
  SM_CXMENUCHECK = 71,
  SM_CYMENUCHECK = 72,
};
