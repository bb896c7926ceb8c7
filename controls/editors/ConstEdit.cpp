/*
 * Provides three in-place editors for an operand's constant: text with an optional suggestion
 * list, date or time, and boolean. In each, CreateChild makes the Win32 control, SetOperand loads
 * the operand's value into it and works out the wanted size, SizeChild fits it to a rectangle, and
 * CommitEdit turns its content into a VARIANT for Commit. They share m_child and the minimum
 * sizes, so the control has to exist before the other steps run. A suggestion list must be set
 * before CreateChild, which copies it into the combo box.
 */
#include "editors/ConstEdit.h"

#include <algorithm>
#include <cstring>

#include "com/trace.h"
#include "com/varconv.h"
#include "lib/UiModule.h"

namespace {

constexpr DWORD kEditStyle = 0x50000080;          // child, visible, auto scroll
constexpr DWORD kPickListStyle = 0x50200003;      // child, visible, v-scroll, pick-only list
constexpr DWORD kEditableComboStyle = 0x50200042; // child, visible, v-scroll, auto scroll, editable
constexpr DWORD kPlainStyle = 0x50000000;         // child, visible
constexpr DWORD kPickerStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
constexpr DWORD kBoolStyle = 0x50000003;          // child, visible, pick-only list

bool Is(BSTR b, const char16_t* s) {
  size_t n = std::char_traits<char16_t>::length(s);
  return b && SysStringLen(b) == n && std::memcmp(b, s, n * sizeof(char16_t)) == 0;
}

// Uses the stored length, so embedded null characters survive; a null BSTR becomes an empty
// string.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

}  // namespace

// ---- string editor ----------------------------------------------------------------
void CEStr::FinalRelease() {
  CConstEdit::FinalRelease();
  m_items.clear();
}

STDMETHODIMP CEStr::get_EditType(EditBoxType* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_editType;
  return S_OK;
}

// Only before the window exists.
STDMETHODIMP CEStr::put_EditType(EditBoxType newVal) {
  // CreateChild picks the window class from m_editType, and later steps use the type to decide how
  // to treat that window. A late change is therefore ignored, yet reported as S_OK.
  if (m_hWndCD) return S_OK;
  m_editType = newVal;
  return S_OK;
}

STDMETHODIMP CEStr::SetSuggestList(SAFEARRAY* values) {
  // A plain edit field has no list, so the call succeeds without storing anything. The edit type
  // must be set before the list.
  if (m_editType == EditBoxType_SimpleEdit) return S_OK;
  if (values == nullptr) return E_POINTER;
  if (SafeArrayGetDim(values) != 1) return E_INVALIDARG;
  return SetSuggestItems(values, nullptr);
}

STDMETHODIMP CEStr::SetSuggestListDescs(SAFEARRAY* values, SAFEARRAY* descriptions) {
  if (m_editType == EditBoxType_SimpleEdit) return S_OK;
  if (values == nullptr || descriptions == nullptr) return E_POINTER;
  if (SafeArrayGetDim(values) != 1 || SafeArrayGetDim(descriptions) != 1) return E_INVALIDARG;
  return SetSuggestItems(values, descriptions);
}

HRESULT CEStr::SetSuggestItems(SAFEARRAY* values, SAFEARRAY* descriptions) {
  LONG lo = 0, hi = -1;
  HRESULT hr = SafeArrayGetLBound(values, 1, &lo);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(values, 1, &hi);
  if (FAILED(hr)) return hr;
  if (descriptions) {
    LONG dlo = 0, dhi = -1;
    hr = SafeArrayGetLBound(descriptions, 1, &dlo);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(descriptions, 1, &dhi);
    if (FAILED(hr)) return hr;
    // The bounds themselves must match, not just the counts, because one index reads both arrays:
    // values 0..2 with descriptions 1..3 are refused.
    if (dlo != lo || dhi != hi) return E_INVALIDARG;
  }
  VARTYPE vt = VT_EMPTY;
  hr = SafeArrayGetVartype(values, &vt);
  if (FAILED(hr)) return hr;
  // Values must be an array of VARIANT and descriptions one of BSTR, because the loop below reads
  // the elements straight into those types.
  if (vt != VT_VARIANT) return E_INVALIDARG;
  if (descriptions) {
    hr = SafeArrayGetVartype(descriptions, &vt);
    if (FAILED(hr)) return hr;
    if (vt != VT_BSTR) return E_INVALIDARG;
  }
  // Built aside and moved into m_items at the end, so an error part-way leaves the previous list
  // intact. An empty array (0 to -1) skips the loop and gives an empty list.
  std::vector<std::pair<CComVariant, CComBSTR>> items;
  for (LONG i = lo; i <= hi; ++i) {
    CComVariant value;
    hr = SafeArrayGetElement(values, &i, &value);
    if (FAILED(hr)) return hr;
    CComBSTR text;
    if (descriptions) {
      BSTR d = nullptr;
      hr = SafeArrayGetElement(descriptions, &i, &d);
      if (FAILED(hr)) return hr;
      // SafeArrayGetElement returned a copy of the string; Attach takes it over, so text frees it.
      text.Attach(d);
    }
    items.emplace_back(std::move(value), std::move(text));
  }
  m_items = std::move(items);
  m_hasDescs = descriptions != nullptr;
  return S_OK;
}

// Value 5 with the description "Open" gives "5 - Open", or "5" when the list has no descriptions.
// A value that cannot become text shows as "?". CommitEdit compares typed text with this same
// string, so both uses must stay alike.
std::u16string CEStr::ItemText(size_t index) const {
  const auto& [value, desc] = m_items[index];
  CComVariant text;
  std::u16string v = SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) ? Str(text.bstrVal) : u"?";
  return m_hasDescs ? v + u" - " + Str(desc) : v;
}

void CEStr::FillSuggestList() {
  CComboBox combo(m_child);
  // The combo styles do not sort, so a line's index in the combo equals its index in m_items.
  // SetOperand and CommitEdit depend on that.
  for (size_t i = 0; i < m_items.size(); ++i) combo.AddString(ItemText(i));
  // Enter typed into the editable field does not reach the combo box.
  if (m_editType == EditBoxType_ComboDropList)
    if (HWND field = combo.GetEditHandle()) m_editHook.SubclassWindow(field);
}

HWND CEStr::CreateChild(HWND parent, const RECT& rc) {
  m_minWidth = 80;
  m_minHeight = 22;
  HWND h = nullptr;
  switch (m_editType) {
    case EditBoxType_SimpleEdit:
      h = CEdit().Create(parent, rc, kEditStyle, WS_EX_CLIENTEDGE);
      break;
    // Here ComboDropDown is the pick-only list and ComboDropList the one with an editable field.
    // FillSuggestList and CommitEdit rely on this assignment.
    case EditBoxType_ComboDropDown:
      h = CComboBox().Create(parent, rc, kPickListStyle, WS_EX_CLIENTEDGE);
      break;
    case EditBoxType_ComboDropList:
      h = CComboBox().Create(parent, rc, kEditableComboStyle, WS_EX_CLIENTEDGE);
      break;
    default:
      h = CEdit().Create(parent, rc, kPlainStyle, WS_EX_CLIENTEDGE);
      break;
  }
  if (h && IsCombo()) {
    // FillSuggestList works on m_child, so it has to be set before this method returns the handle.
    m_child = h;
    FillSuggestList();
  }
  return h;
}

// The window that holds the text: the edit field, or the combo's own.
HWND CEStr::TextWindow() const {
  if (!IsCombo()) return m_child;
  return CComboBox(m_child).GetEditHandle();
}

void CEStr::SizeChild(const RECT& rc) {
  // The list of a combo box drops in a window of its own here: the box
  // keeps the rectangle's height.
  ::SetWindowPos(m_child, nullptr, 0, 0, RectWidth(rc), RectHeight(rc), SWP_NOZORDER | SWP_NOACTIVATE);
  if (HWND text = TextWindow()) {
    std::u16string t = ::GetWindowText(text);
    ::SetWindowText(text, t.c_str());
    // With everything selected, the first key typed replaces the old value.
    CEdit(text).SetSel(0, -1);
  }
}

HRESULT CEStr::SetOperand() {
  CComVariant value, text;
  LR_CHECK(m_operand->get_Value(&value));
  LR_CHECK(VariantChangeType(&text, &value, 0, VT_BSTR));
  std::u16string s = Str(text.bstrVal);
  if (HWND t = TextWindow()) ::SetWindowText(t, s.c_str());
  ::SetWindowText(m_child, s.c_str());
  // A text 100 wide asks for 120, and in a combo with scroll bars 17 wide for 154. The parent's
  // width is applied last, so a narrow parent wins even over the minimum of 50.
  LONG wanted = Measure(s).cx + 20;
  if (IsCombo()) wanted += 2 * GetSystemMetrics(SM_CXVSCROLL);
  wanted = std::max<LONG>(wanted, 50);
  wanted = std::min<LONG>(wanted, ParentClientWidth());
  m_minWidth = wanted;
  if (IsCombo()) {
    CComboBox combo(m_child);
    // The list drops as wide as its widest line, when that is wider.
    LONG widest = 0;
    for (int i = 0; i < combo.GetCount(); ++i) {
      std::u16string line;
      combo.GetLBText(i, line);
      widest = std::max(widest, Measure(line).cx);
    }
    LONG dropped = widest + 2 * GetSystemMetrics(SM_CXVSCROLL);
    // The drop width is set only when the longest line needs more room than the box itself.
    if (dropped > m_minWidth) combo.SetDroppedWidth(dropped);
    for (size_t i = 0; i < m_items.size(); ++i) {
      // Compares the values and not the shown texts, and the first equal item wins. In the
      // editable combo the selection also puts the item's full line into the field, the text that
      // CommitEdit later compares with.
      if (VarCmp(&value, &m_items[i].first, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) {
        combo.SetCurSel(static_cast<int>(i));
        break;
      }
    }
  }
  return S_OK;
}

// Returns FALSE in one case, a pick-only list with nothing chosen. An edit type that is neither
// the simple edit nor a combo returns TRUE without committing.
BOOL CEStr::CommitEdit() {
  CComVariant value;
  if (m_editType == EditBoxType_SimpleEdit) {
    value = CComVariant(std::u16string_view(::GetWindowText(m_child)));
  } else if (IsCombo()) {
    int sel = CComboBox(m_child).GetCurSel();
    std::u16string typed = TextWindow() ? ::GetWindowText(TextWindow()) : std::u16string();
    // A typed text that is not the chosen item's is what the user wants.
    if (sel >= 0 && static_cast<size_t>(sel) < m_items.size() &&
        (m_editType == EditBoxType_ComboDropDown || typed == ItemText(static_cast<size_t>(sel)))) {
      // The item's own value keeps its type: an untouched "5 - Open" commits the original 5, while
      // a field changed to "57" commits the string "57".
      value = m_items[static_cast<size_t>(sel)].first;
    } else if (m_editType == EditBoxType_ComboDropDown) {
      return FALSE;  // nothing picked: Enter goes on to the list
    } else {
      value = CComVariant(std::u16string_view(typed));
    }
  } else {
    return TRUE;
  }
  Commit(value);
  return TRUE;
}

// ---- date editor ------------------------------------------------------------------------
HWND CEDate::CreateChild(HWND parent, const RECT& rc) {
  m_minWidth = 90;
  m_minHeight = 22;
  return CDateTimePickerCtrl().Create(parent, rc, kPickerStyle, 0, 0);
}

void CEDate::SizeChild(const RECT& rc) {
  ::SetWindowPos(m_child, nullptr, 0, 0, std::max<LONG>(RectWidth(rc), m_minWidth),
                 std::max<LONG>(RectHeight(rc), m_minHeight), SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CEDate::SetOperand() {
  CComBSTR format;
  LR_CHECK(m_operand->get_ConstDateTimeFormat(&format));
  CDateTimePickerCtrl picker(m_child);
  // 0x0D covers the bits of the four format styles (0, 4, 0x0C and 9), so the old kind is cleared
  // before the new one is set. The null format then drops any custom format in favour of the
  // style's own.
  auto restyle = [&](DWORD kind) {
    ::ModifyStyle(m_child, 0x0D, kind);
    picker.SetFormat(nullptr);
  };
  if (Is(format, u"LONGDATEFORMAT")) {
    restyle(DTS_LONGDATEFORMAT);
  } else if (Is(format, u"SHORTDATEFORMAT")) {
    restyle(DTS_SHORTDATEFORMAT);
  } else if (Is(format, u"SHORTDATECENTURYFORMAT")) {
    restyle(DTS_SHORTDATECENTURYFORMAT);
  } else if (Is(format, u"TIMEFORMAT")) {
    // A time is edited with an up-down picker: a new window of that style.
    RECT r{};
    ::GetWindowRect(m_child, &r);
    POINT tl{r.left, r.top};
    ::ScreenToClient(m_hWndCD, &tl);
    DWORD style = (::GetWindowStyle(m_child) & ~DWORD{0x0D}) | DTS_TIMEFORMAT;
    // Read from the old picker before it is replaced, since the new window does not start with
    // this font.
    HFONT font = CWindow(m_child).GetFont();
    HWND h = CDateTimePickerCtrl().Create(m_hWndCD, RECT{tl.x, tl.y, tl.x + RectWidth(r), tl.y + RectHeight(r)},
                                          style, 0, 0);
    ReplaceChild(h);
    // The wrapper still holds the old window's handle; the value set further down must go to the
    // new picker.
    picker = CDateTimePickerCtrl(m_child);
    if (font) picker.SetFont(font);
    ::SetFocus(m_child);
  } else {
    // Any other text goes to the picker as a custom format string, such as "yyyy-MM-dd".
    picker.SetFormat(Str(format).c_str());
  }
  VARIANT_BOOL empty = VARIANT_FALSE;
  LR_CHECK(m_operand->get_IsEmpty(&empty));
  if (empty == VARIANT_TRUE) return S_OK;  // today, as the picker starts
  CComVariant value, date;
  LR_CHECK(m_operand->get_Value(&value));
  // The operand's value may have another type, such as a string; one that cannot be read as a date
  // makes the method fail.
  LR_CHECK(VariantChangeType(&date, &value, 0, VT_DATE));
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date.date, &st)) return E_FAIL;
  picker.SetSystemTime(&st);
  RECT client{};
  ::GetClientRect(m_hWndCD, &client);
  // Grows the minimum to the host's client width plus room for the button: a width of 100, with
  // metrics of 17 and 2, gives 123. The earlier minimum still holds if it is larger.
  m_minWidth = std::max<LONG>(m_minWidth, RectWidth(client) + GetSystemMetrics(SM_CXHTHUMB) +
                                              GetSystemMetrics(SM_CXEDGE) + 4);
  return S_OK;
}

BOOL CEDate::CommitEdit() {
  SYSTEMTIME st{};
  // If the picker yields no date, the editor ends without a Commit.
  if (!CDateTimePickerCtrl(m_child).GetSystemTime(&st)) return TRUE;
  DOUBLE d = 0;
  if (!SystemTimeToVariantTime(&st, &d)) return TRUE;
  CComVariant value;
  // The type is set by hand because DATE is a plain double: a CComVariant built from d would be
  // VT_R8, a number and not a date.
  value.vt = VT_DATE;
  value.date = d;
  Commit(value);
  return TRUE;
}

// The calendar closed: the picker has the focus again.
BOOL CEDate::OnNotify(NMHDR* hdr) {
  if (hdr && hdr->code == DTN_CLOSEUP && hdr->idFrom == 0 && ::IsWindow(m_child)) ::SetFocus(m_child);
  return FALSE;
}

// ---- boolean editor ------------------------------------------------------------------------
HWND CEBool::CreateChild(HWND parent, const RECT& rc) {
  CComboBox combo;
  HWND h = combo.Create(parent, rc, kBoolStyle, 0, 0);
  if (!h) return nullptr;
  m_child = h;
  BSTR yes = _Module.Text(101);
  BSTR no = _Module.Text(102);
  std::u16string t = yes ? Str(yes) : u"True";
  std::u16string f = no ? Str(no) : u"False";
  combo.AddString(t);
  combo.AddString(f);
  // Measured as two lines, so the width fits the longer text and half the height is one line: 32
  // gives 16.
  SIZE both = Measure(t + u"\r\n" + f);
  m_minWidth = both.cx + 10 + GetSystemMetrics(SM_CXHTHUMB);
  m_minHeight = both.cy / 2;
  return h;
}

void CEBool::SizeChild(const RECT& rc) {
  // The list drops in a window of its own: the box keeps the rectangle's
  // height, at least its own.
  const LONG height = std::max<LONG>(RectHeight(rc), m_minHeight);
  ::SetWindowPos(m_child, nullptr, 0, 0, RectWidth(rc), height, SWP_NOZORDER | SWP_NOACTIVATE);
  lr::Trace("CEBool::SetObjectRects H=%d\n", static_cast<int>(height));
}

HRESULT CEBool::SetOperand() {
  CComVariant value;
  LR_CHECK(m_operand->get_Value(&value));
  VARIANT_BOOL empty = VARIANT_FALSE;
  LR_CHECK(m_operand->get_IsEmpty(&empty));
  if (empty != VARIANT_TRUE) {
    CComVariant b;
    // Converts a number such as 0 to False and 5 to True. If the conversion fails, the value keeps
    // its type.
    if (SUCCEEDED(VariantChangeType(&b, &value, 0, VT_BOOL))) value = b;
  }
  CComboBox combo(m_child);
  // Anything that is not a boolean by now, such as an empty operand without a boolean value,
  // starts on True.
  if (value.vt != VT_BOOL || value.boolVal == VARIANT_TRUE)
    combo.SetCurSel(0);
  else if (value.boolVal == VARIANT_FALSE)
    combo.SetCurSel(1);
  BSTR no = _Module.Text(102);
  LONG wanted = Measure(no ? Str(no) : u"False").cx + GetSystemMetrics(SM_CXHTHUMB) + 20;
  RECT client{};
  ::GetClientRect(m_child, &client);
  m_minHeight = std::max<LONG>(m_minHeight, RectHeight(client));
  // The limit of three quarters of the parent comes last and can go below 50: a parent 60 wide
  // gives 45.
  wanted = std::max<LONG>(wanted, 50);
  wanted = std::min<LONG>(wanted, ParentClientWidth() * 3 / 4);
  m_minWidth = wanted;
  m_dropHeight = 3 * RectHeight(client);
  return S_OK;
}

BOOL CEBool::CommitEdit() {
  int sel = CComboBox(m_child).GetCurSel();
  // With nothing chosen the index is -1; the editor then ends without a Commit.
  if (sel != 0 && sel != 1) return TRUE;
  Commit(CComVariant(sel == 0));
  return TRUE;
}
