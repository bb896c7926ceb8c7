#include "Combo2.h"

#include <algorithm>

#include "SharedHook.h"
#include "com/trace.h"
#include "ui/drawing.h"
#include "ui/olefont.h"

namespace {

// The combos whose popup is open now, watched by the one hook.
SharedMessageHook<CCombo2>& OpenCombos() {
  static SharedMessageHook<CCombo2> hook(&CCombo2::Combo2HookProc);
  return hook;
}

bool IsPress(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

bool IsNonClientPress(UINT msg) {
  return msg == WM_NCLBUTTONDOWN || msg == WM_NCRBUTTONDOWN || msg == WM_NCMBUTTONDOWN;
}

RECT Rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

}  // namespace

// ---- the list --------------------------------------------------------------------
LRESULT CCombo2List::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  std::u16string text;
  GetText(static_cast<int>(mis->itemID), text);
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, m_owner.GetComboFont());
  RECT r{0, 0, 0, 0};
  DrawText(dc, text, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  int width = RectWidth(r) + 4;
  int height = RectHeight(r);
  if (m_owner.Images()) {
    width = RectWidth(r) + m_owner.ImageWidth() + 6;
    height = std::max<int>(height, m_owner.ImageHeight() + 2 * GetSystemMetrics(SM_CYBORDER));
  }
  mis->itemWidth = static_cast<UINT>(width);
  mis->itemHeight = static_cast<UINT>(std::max(height, 1));
  m_itemHeight = static_cast<int>(mis->itemHeight);
  m_widest = std::max(m_widest, width);
  return TRUE;
}

LRESULT CCombo2List::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (static_cast<int>(dis->itemID) < 0 || static_cast<int>(dis->itemID) >= GetCount()) return TRUE;
  bool selected = (dis->itemState & ODS_SELECTED) != 0;
  HDC dc = dis->hDC;
  RECT rc = dis->rcItem;
  HBRUSH back = CreateSolidBrush(selected ? m_owner.SelBkColor() : m_owner.BkColor());
  FillRect(dc, &rc, back);
  DeleteObject(back);
  RECT text = rc;
  text.left += 2;
  if (HIMAGELIST images = m_owner.Images()) {
    RECT column{rc.left, rc.top, rc.left + m_owner.ImageWidth() + 4, rc.bottom};
    HBRUSH normal = CreateSolidBrush(m_owner.BkColor());
    FillRect(dc, &column, normal);
    DeleteObject(normal);
    int x = column.left + (RectWidth(column) - m_owner.ImageWidth()) / 2;
    int y = column.top + (RectHeight(column) - m_owner.ImageHeight()) / 2;
    ImageList_Draw(images, static_cast<int>(dis->itemData), dc, x, y,
                   ILD_TRANSPARENT | (selected ? UINT{ILD_BLEND25} : 0u));
    text.left = column.right;
  }
  text.top += 1;
  std::u16string s;
  GetText(static_cast<int>(dis->itemID), s);
  HGDIOBJ oldFont = SelectObject(dc, m_owner.GetComboFont());
  ::SetTextColor(dc, selected ? m_owner.SelTextColor() : m_owner.TextColor());
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, s, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | m_owner.TextFormat());
  SelectObject(dc, oldFont);
  return TRUE;
}

bool CCombo2List::TrackPoint(LPARAM lParam) {
  BOOL outside = TRUE;
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  UINT index = ItemFromPoint(pt, outside);
  if (outside) return false;
  if (GetCurSel() != static_cast<int>(index)) SetCurSel(static_cast<int>(index));
  return true;
}

LRESULT CCombo2List::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!TrackPoint(lParam) && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  return 0;
}

LRESULT CCombo2List::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The item under the pointer is the one chosen, also when the pointer
  // did not move since the popup opened.
  TrackPoint(lParam);
  int sel = GetCurSel();
  if (sel != LB_ERR) ::SendMessage(GetParent(), WM_COMBO2_SELECT, static_cast<WPARAM>(sel), 0);
  return 0;
}

// ---- the popup --------------------------------------------------------------------
LRESULT CCombo2Popup::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (m_list.m_hWnd) m_list.SetWindowPos(nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

LRESULT CCombo2Popup::OnWindowPosChanged(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  RECT rc;
  GetClientRect(&rc);
  SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  bHandled = FALSE;
  return 0;
}

LRESULT CCombo2Popup::OnCommit(UINT, WPARAM, LPARAM, BOOL&) {
  m_owner.ShowDropDown(FALSE, TRUE);
  return 0;
}

LRESULT CCombo2Popup::OnCancel(UINT, WPARAM, LPARAM, BOOL&) {
  m_owner.ShowDropDown(FALSE, FALSE);
  return 0;
}

LRESULT CCombo2Popup::OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (!wParam && ::IsWindowVisible(m_hWnd)) m_owner.ShowDropDown(FALSE, FALSE);
  bHandled = FALSE;
  return 0;
}

// ---- the face ----------------------------------------------------------------------
CCombo2::CCombo2()
    : m_textColor(Translate(m_oleText)),
      m_selTextColor(Translate(m_oleSelText)),
      m_bkColor(Translate(m_oleBk)),
      m_selBkColor(Translate(m_oleSelBk)),
      m_font(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))),
      m_buttonWidth(GetSystemMetrics(SM_CXHTHUMB)),
      m_popup(*this) {}

CCombo2::~CCombo2() {
  // The face goes with its popup and the hook while this object is whole.
  if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  Unhook();
}

COLORREF CCombo2::Translate(OLE_COLOR color) {
  COLORREF rgb = 0;
  OleTranslateColor(color, nullptr, &rgb);
  return rgb;
}

HWND CCombo2::Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle, UINT id) {
  m_textColor = Translate(m_oleText);
  m_selTextColor = Translate(m_oleSelText);
  m_bkColor = Translate(m_oleBk);
  m_selBkColor = Translate(m_oleSelBk);
  if (!CWindowImpl<CCombo2>::Create(parent, rect, nullptr, style, exStyle, id)) return nullptr;
  ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  if (!m_popup.Create(GetDesktopWindow(), RECT{}, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER,
                      WS_EX_TOOLWINDOW, CCombo2Popup::kId) ||
      !m_popup.m_list.Create(m_popup, RECT{}, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS,
                             0, CCombo2List::kId)) {
    DestroyWindow();
    return nullptr;
  }
  m_popup.m_list.SetFont(m_font, FALSE);
  return m_hWnd;
}

int CCombo2::AddItem(std::u16string_view text, std::uintptr_t data) {
  CCombo2List& list = m_popup.m_list;
  if (!list.m_hWnd) return LB_ERR;
  int index = list.AddString(text);
  if (index >= 0) list.SetItemData(index, data);
  return index;
}

int CCombo2::GetCount() const { return m_popup.m_list.m_hWnd ? m_popup.m_list.GetCount() : 0; }
int CCombo2::GetCurSel() const { return m_popup.m_list.m_hWnd ? m_popup.m_list.GetCurSel() : LB_ERR; }
int CCombo2::SetCurSel(int index) {
  int r = m_popup.m_list.m_hWnd ? m_popup.m_list.SetCurSel(index) : LB_ERR;
  if (m_hWnd) Invalidate(FALSE);
  return r;
}

std::u16string CCombo2::GetItemText(int index) const {
  std::u16string s;
  if (m_popup.m_list.m_hWnd) m_popup.m_list.GetText(index, s);
  return s;
}

void CCombo2::SetImageList(HIMAGELIST images) {
  m_images = images;
  m_imageWidth = m_imageHeight = 0;
  if (images) ImageList_GetIconSize(images, &m_imageWidth, &m_imageHeight);
}

void CCombo2::SetComboFont(HFONT font) {
  m_font = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (m_hWnd) ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
  if (m_popup.m_list.m_hWnd) m_popup.m_list.SetFont(m_font, TRUE);
}

BOOL CCombo2::IsDroppedDown() const {
  return m_popup.m_hWnd && ::IsWindow(m_popup.m_hWnd) && ::IsWindowVisible(m_popup.m_hWnd);
}

bool CCombo2::Hooked() const { return OpenCombos().Has(this) && OpenCombos().Installed(); }

void CCombo2::Unhook() { OpenCombos().Leave(this); }

void CCombo2::PutPopup() {
  RECT face;
  GetWindowRect(&face);
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  LONG below = std::max<LONG>(0, work.bottom - face.bottom);
  LONG above = std::max<LONG>(0, face.top - work.top);
  const CCombo2List& list = m_popup.m_list;
  LONG height = static_cast<LONG>(list.GetCount()) * list.m_itemHeight + 2 * GetSystemMetrics(SM_CYBORDER);
  LONG width = std::max<LONG>(list.m_widest + 2 * GetSystemMetrics(SM_CXBORDER), RectWidth(face));
  // Below when it fits there, above when it fits there; a list too long
  // for either side goes to the side with more room and is cut to it (the
  // list scrolls), so that it never runs off the work area.
  if (height <= below) {
    m_openedBelow = true;
  } else if (height <= above) {
    m_openedBelow = false;
  } else {
    m_openedBelow = below >= above;
    height = m_openedBelow ? below : above;
  }
  LONG top = m_openedBelow ? face.bottom : face.top - height;
  m_popup.SetWindowPos(HWND_TOP, face.left, top, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  RECT rc;
  m_popup.GetClientRect(&rc);
  m_popup.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
}

void CCombo2::ShowDropDown(BOOL show, BOOL commit) {
  if (!m_hWnd || !m_popup.m_hWnd) return;
  if (show) {
    if (IsDroppedDown()) return;
    m_savedSel = m_popup.m_list.GetCurSel();
    PutPopup();
    if (int sel = m_popup.m_list.GetCurSel(); sel != LB_ERR) m_popup.m_list.SetCurSel(sel);
    OpenCombos().Join(this);
  } else {
    Unhook();
    if (!IsDroppedDown()) return;
    m_popup.ShowWindow(SW_HIDE);
    if (commit) {
      int sel = m_popup.m_list.GetCurSel();
      Invalidate(FALSE);
      if (sel != LB_ERR) OnSelection(sel);
      return;
    }
    m_popup.m_list.SetCurSel(m_savedSel);
  }
  if (::IsWindow(m_hWnd)) Invalidate(FALSE);
}

void CCombo2::OnSelection(int index) {
  lr::Trace("CCombo2::OnSelection(%d)\n", index);
  ::SendMessage(GetParent(), WM_COMBO2_SELECT, static_cast<WPARAM>(index), 0);
}

bool CCombo2::Step(int step) {
  int count = GetCount();
  int sel = GetCurSel();
  int next = sel == LB_ERR ? 0 : sel + step;
  if (count == 0 || next < 0 || next >= count) return false;
  m_popup.m_list.SetCurSel(next);
  Invalidate(FALSE);
  return true;
}

LRESULT CCombo2::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetFocus(m_hWnd);
  ShowDropDown(TRUE, FALSE);
  Invalidate(FALSE);
  return 0;
}

LRESULT CCombo2::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bool open = IsDroppedDown() != FALSE;
  switch (wParam) {
    case VK_RETURN:
      if (open) ShowDropDown(FALSE, TRUE);
      else bHandled = FALSE;
      return 0;
    case VK_ESCAPE:
      if (open) ShowDropDown(FALSE, FALSE);
      else bHandled = FALSE;
      return 0;
    case VK_SPACE:
    case VK_F4:
      if (!open) ShowDropDown(TRUE, FALSE);
      return 0;
    case VK_UP:
    case VK_DOWN:
      if (Step(wParam == VK_UP ? -1 : 1) && !open) OnSelection(GetCurSel());
      return 0;
    default:
      bHandled = FALSE;
      return 0;
  }
}

LRESULT CCombo2::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (IsDroppedDown()) {
    bHandled = FALSE;
    return 0;
  }
  short delta = GET_WHEEL_DELTA_WPARAM(wParam);
  if (delta != 0 && Step(delta > 0 ? -1 : 1)) OnSelection(GetCurSel());
  return 0;
}

LRESULT CCombo2::OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) {
  return IsDroppedDown() ? DLGC_WANTALLKEYS : (DLGC_WANTARROWS | DLGC_WANTCHARS);
}

LRESULT CCombo2::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  Invalidate(FALSE);
  return 0;
}

LRESULT CCombo2::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&) {
  Invalidate(FALSE);
  ::SendMessage(GetParent(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(m_hWnd), CBN_KILLFOCUS),
                reinterpret_cast<LPARAM>(m_hWnd));
  return 0;
}

LRESULT CCombo2::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // A face destroyed while its popup is open takes the hook away first: a
  // hook left behind would answer for a popup that no longer exists.
  Unhook();
  if (m_popup.m_hWnd) m_popup.DestroyWindow();
  m_images = nullptr;
  m_imageWidth = m_imageHeight = 0;
  m_textFormat = 0;
  m_popup.m_list.m_itemHeight = 0;
  m_popup.m_list.m_widest = 0;
  bHandled = FALSE;
  return 0;
}

LRESULT CCombo2::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(&client);
  HBRUSH back = CreateSolidBrush(m_bkColor);
  FillRect(dc, &client, back);
  DeleteObject(back);
  bool open = IsDroppedDown() != FALSE;
  RECT button = Rect(std::max(client.left, client.right - m_buttonWidth), client.top, client.right, client.bottom);
  DrawFrameControl(dc, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (open ? UINT{DFCS_PUSHED | DFCS_FLAT} : 0u));
  int sel = GetCurSel();
  if (sel != LB_ERR) {
    bool focus = ::GetFocus() == m_hWnd;
    RECT item = Rect(client.left, client.top, button.left, client.bottom);
    HBRUSH itemBack = CreateSolidBrush(focus ? m_selBkColor : m_bkColor);
    FillRect(dc, &item, itemBack);
    DeleteObject(itemBack);
    RECT text = item;
    text.left += 2;
    std::uintptr_t data = m_popup.m_list.GetItemData(sel);
    if (m_images && data != 0) {
      int column = m_imageWidth + 2 * GetSystemMetrics(SM_CXEDGE);
      int x = item.left + (column - m_imageWidth) / 2;
      int y = item.top + (RectHeight(item) - m_imageHeight) / 2;
      ImageList_Draw(m_images, static_cast<int>(data), dc, x, y, ILD_TRANSPARENT | (focus ? UINT{ILD_BLEND25} : 0u));
      text.left = item.left + column;
    }
    HGDIOBJ oldFont = SelectObject(dc, m_font);
    ::SetTextColor(dc, focus ? m_selTextColor : m_textColor);
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, GetItemText(sel), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | m_textFormat);
    SelectObject(dc, oldFont);
  }
  EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CCombo2::Combo2HookProc(int code, WPARAM wParam, LPARAM lParam) {
  auto& hook = OpenCombos();
  // The next hooks first: closing the last open popup below takes this
  // hook away, and with it the place in the chain.
  LRESULT result = CallNextHookEx(hook.Handle(), code, wParam, lParam);
  if (code >= 0 && lParam) {
    const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
    bool press = IsPress(msg.message);
    bool ncPress = IsNonClientPress(msg.message);
    bool sysKey = msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR;
    if (press || ncPress || sysKey) {
      POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
      if (press) ::ClientToScreen(msg.hwnd, &pt);
      for (CCombo2* combo : hook.Clients()) {
        if (!hook.Has(combo)) continue;
        RECT popup{};
        ::GetWindowRect(combo->GetPopupWindow(), &popup);
        bool inside = pt.x >= popup.left && pt.x < popup.right && pt.y >= popup.top && pt.y < popup.bottom;
        if (sysKey || !inside) ::SendMessage(combo->GetPopupWindow(), WM_COMBO2_CANCEL, 0, 0);
      }
    }
  }
  return result;
}
