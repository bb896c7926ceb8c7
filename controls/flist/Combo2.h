// A small owner-drawn drop-down list: a face window that shows the current
// item with a combo button, and a popup frame below or above it with the
// owner-drawn list. A click anywhere outside the open popup closes it
// without a choice (a thread message hook watches for it).
//
// The face tells its parent two things: WM_USER+100 with the chosen index
// in wParam (a commit from the popup, or at once for a key or wheel step
// while the popup is closed), and WM_COMMAND with CBN_KILLFOCUS when it
// loses the keyboard focus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/types.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/imagelist.h"

class CCombo2;

// Messages of the combo's windows.
enum : UINT {
  WM_COMBO2_SELECT = WM_USER + 100,  // to the face's parent: wParam the index; to the popup: close and commit
  WM_COMBO2_CANCEL = WM_USER + 101,  // to the popup: close without commit
};

// The owner-drawn list inside the popup: measures and draws its items with
// the owner's font, colours and images, and follows the pointer.
class CCombo2List : public CWindowImpl<CCombo2List, CListBox> {
 public:
  explicit CCombo2List(CCombo2& owner) : m_owner(owner) {}
  static constexpr UINT kId = 12345;
  int m_itemHeight = 0;  // the height of the last measured item
  int m_widest = 0;      // the widest item measured

  BEGIN_MSG_MAP(CCombo2List)
    MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
    MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnSwallow)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnSwallow)
  END_MSG_MAP()

 private:
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnSwallow(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  // Makes the item under the client point the selection; false when the
  // point lies on no item.
  bool TrackPoint(LPARAM lParam);

  CCombo2& m_owner;
};

// The popup frame: a tool window on the desktop that holds the list.
class CCombo2Popup : public CWindowImpl<CCombo2Popup> {
 public:
  explicit CCombo2Popup(CCombo2& owner) : m_list(owner), m_owner(owner) {}
  static constexpr UINT kId = 1234;
  CCombo2List m_list;

  BEGIN_MSG_MAP(CCombo2Popup)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
    MESSAGE_HANDLER(WM_COMBO2_SELECT, OnCommit)
    MESSAGE_HANDLER(WM_COMBO2_CANCEL, OnCancel)
    MESSAGE_HANDLER(WM_ACTIVATEAPP, OnActivateApp)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnWindowPosChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommit(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancel(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL&);

  CCombo2& m_owner;
};

// The face window.
class CCombo2 : public CWindowImpl<CCombo2> {
 public:
  CCombo2();
  ~CCombo2();
  CCombo2(const CCombo2&) = delete;
  CCombo2& operator=(const CCombo2&) = delete;

  // Creates the face over rect in parent, then the hidden popup and its list.
  HWND Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle = 0, UINT id = 0);

  // Adds an item with its text and item data (the image index when an
  // image list is set); its index.
  int AddItem(std::u16string_view text, std::uintptr_t data = 0);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  std::u16string GetItemText(int index) const;

  // None (null) takes the images away.
  void SetImageList(HIMAGELIST images);
  void SetTextFormat(UINT format) { m_textFormat = format; }
  void SetTextColor(OLE_COLOR color) { m_textColor = Translate(m_oleText = color); }
  void SetSelTextColor(OLE_COLOR color) { m_selTextColor = Translate(m_oleSelText = color); }
  void SetBkColor(OLE_COLOR color) { m_bkColor = Translate(m_oleBk = color); }
  void SetSelBkColor(OLE_COLOR color) { m_selBkColor = Translate(m_oleSelBk = color); }
  // The font of the face and the list (not owned).
  void SetComboFont(HFONT font);
  HFONT GetComboFont() const { return m_font; }

  BOOL IsDroppedDown() const;
  // Opens (show) or closes the popup; closing with commit tells the parent
  // the list's selection, without it puts back the selection of the moment
  // the popup opened.
  void ShowDropDown(BOOL show, BOOL commit);
  // Tells the parent the chosen index (WM_COMBO2_SELECT).
  void OnSelection(int index);

  HWND GetPopupWindow() const { return m_popup.m_hWnd; }
  HWND GetListWindow() const { return m_popup.m_list.m_hWnd; }
  bool OpenedBelow() const { return m_openedBelow; }
  // Whether this combo's popup is watched by the outside-click hook now.
  bool Hooked() const;

  // What the list draws with.
  HIMAGELIST Images() const { return m_images; }
  int ImageWidth() const { return m_imageWidth; }
  int ImageHeight() const { return m_imageHeight; }
  UINT TextFormat() const { return m_textFormat; }
  COLORREF TextColor() const { return m_textColor; }
  COLORREF SelTextColor() const { return m_selTextColor; }
  COLORREF BkColor() const { return m_bkColor; }
  COLORREF SelBkColor() const { return m_selBkColor; }

  // The outside-click hook: a press outside the open popup, or a system
  // key, closes it without commit.
  static LRESULT Combo2HookProc(int code, WPARAM wParam, LPARAM lParam);

  BEGIN_MSG_MAP(CCombo2)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(WM_CHAR, OnSwallow)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
  END_MSG_MAP()

 private:
  static COLORREF Translate(OLE_COLOR color);
  // Moves the selection by step (one up or down); false at either end.
  bool Step(int step);
  void PutPopup();
  void Unhook();

  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnSwallow(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

  OLE_COLOR m_oleText = 0x80000008;
  OLE_COLOR m_oleSelText = 0x8000000E;
  OLE_COLOR m_oleBk = 0x80000005;
  OLE_COLOR m_oleSelBk = 0x8000000D;
  COLORREF m_textColor;
  COLORREF m_selTextColor;
  COLORREF m_bkColor;
  COLORREF m_selBkColor;
  HFONT m_font;
  HIMAGELIST m_images = nullptr;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  int m_buttonWidth;
  UINT m_textFormat = 0;
  int m_savedSel = -1;
  bool m_openedBelow = true;
  CCombo2Popup m_popup;
};
