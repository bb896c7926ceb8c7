// The stock font page and the stock colour page: property pages over
// dialogs of this library that edit the font properties (values that are
// font objects) and the colour properties (OLE_COLOR) of the objects through
// their IDispatch. The property names come from the objects' type
// information; a change is kept per property until Apply writes it to
// every object.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/create.h"
#include "com/dispatch.h"
#include "com/dl.h"
#include "com/object.h"
#include "com/wrappers.h"
#include "ole/propframe.h"
#include "ole/proppage.h"
#include "ui/controls.h"
#include "ui/olefont.h"

LR_DEFINE_MODULE_ANCHOR();

const CLSID CLSID_StockFontPage = {0x7EBDAAE0, 0x8120, 0x11CF, {0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10}};
const CLSID CLSID_StockColorPage = {0x7EBDAAE1, 0x8120, 0x11CF, {0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10}};

namespace lr::ole {
namespace {

// The combo box that lists the properties, under the same control id in both dialogs. The controls
// that show the value follow from 202.
constexpr int kProperty = 201;

struct Property {
  DISPID id;
  std::u16string name;
};

// The properties that can be read and written of the first object whose
// type information lists them, in the order it lists them.
template <class Accept>
std::vector<Property> PropertiesOf(IUnknown* object, Accept accept) {
  // An object without IDispatch or type information gives an empty list, which the pages show as
  // disabled controls.
  std::vector<Property> out;
  CComQIPtr<IDispatch> disp(object);
  CComPtr<ITypeInfo> info;
  if (!disp || FAILED(disp->GetTypeInfo(0, 0, &info)) || !info) return out;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return out;
  // The setters are collected in a pass of their own, because a getter may be listed before its
  // setter and a single pass would then miss the property.
  std::vector<DISPID> puts;
  for (WORD i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
    if (f->invkind == INVOKE_PROPERTYPUT || f->invkind == INVOKE_PROPERTYPUTREF) puts.push_back(f->memid);
    info->ReleaseFuncDesc(f);
  }
  for (WORD i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
    // A getter with parameters is an indexed property and is left out. accept comes last because
    // it can be costly: the font page's version reads the property from the object.
    bool take = f->invkind == INVOKE_PROPERTYGET && f->cParams == 0 &&
                std::find(puts.begin(), puts.end(), f->memid) != puts.end() && accept(disp.p, *f);
    // The id is copied because the description may not be touched after ReleaseFuncDesc.
    DISPID id = f->memid;
    info->ReleaseFuncDesc(f);
    if (!take) continue;
    BSTR name = nullptr;
    UINT count = 0;
    if (SUCCEEDED(info->GetNames(id, &name, 1, &count)) && count == 1 && name) {
      out.push_back({id, std::u16string(name)});
      SysFreeString(name);
    }
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

// value must be an initialised VARIANT, and the caller clears it; Read passes a CComVariant, which
// does both.
HRESULT GetProperty(IUnknown* object, DISPID id, VARIANT* value) {
  CComQIPtr<IDispatch> disp(object);
  if (!disp) return E_NOINTERFACE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return disp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

HRESULT PutProperty(IUnknown* object, DISPID id, VARIANT value, WORD how = DISPATCH_PROPERTYPUT) {
  CComQIPtr<IDispatch> disp(object);
  if (!disp) return E_NOINTERFACE;
  // IDispatch requires the new value of a property to be passed as a named argument with this id.
  // The value stays the caller's and is not cleared here.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return disp->Invoke(id, IID_NULL, 0, how, &params, nullptr, nullptr, nullptr);
}

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// What both pages share: the property list, the values kept per property
// until Apply, and the page's init and change handling.
template <class T, class Value>
class StockPage : public CComObjectRootEx<CComSingleThreadModel>, public CPropertyPageImpl<T> {
 public:
  BEGIN_COM_MAP(StockPage)
    COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()

  StockPage() { this->SetResourceModule(LR_THIS_MODULE()); }

  STDMETHOD(Apply)() override {
    // A failed write does not stop the others: two changed properties on three objects are always
    // six writes, and the first failure is what is returned.
    HRESULT result = S_OK;
    for (auto& [id, value] : m_changed)
      for (auto& object : this->m_ppUnk) {
        HRESULT hr = static_cast<T*>(this)->Write(object, id, value);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    m_changed.clear();
    this->SetDirty(FALSE);
    return result;
  }

 protected:
  // The value of the property chosen now: as changed, else as the first object has it.
  std::optional<Value> Current() {
    int pick = CComboBox(this->GetDlgItem(kProperty)).GetCurSel();
    // GetCurSel is negative when nothing is selected, as with an empty property list.
    if (pick < 0 || pick >= static_cast<int>(m_properties.size())) return std::nullopt;
    DISPID id = m_properties[static_cast<size_t>(pick)].id;
    // A pending change comes before the object's own value, so going to another property and back
    // shows the edit that has not been applied yet.
    if (auto it = m_changed.find(id); it != m_changed.end()) return it->second;
    if (this->m_ppUnk.empty()) return std::nullopt;
    return static_cast<T*>(this)->Read(this->m_ppUnk[0], id);
  }
  void Change(const Value& v) {
    int pick = CComboBox(this->GetDlgItem(kProperty)).GetCurSel();
    // Filling the controls from code can raise the same notifications as the user's input. Without
    // the m_filling test, merely showing a value would be recorded as a change and mark the page
    // dirty.
    if (m_filling || pick < 0 || pick >= static_cast<int>(m_properties.size())) return;
    m_changed[m_properties[static_cast<size_t>(pick)].id] = v;
    this->SetDirty(TRUE);
  }
  // Lists the first object's properties that accept takes and shows the
  // first one's value (T::Show), without marking the page dirty.
  template <class Accept>
  void FillProperties(Accept accept) {
    // Set for the whole of the filling and cleared only after ShowValues, because the
    // notifications to be ignored can come from any step between.
    m_filling = true;
    if (!this->m_ppUnk.empty()) m_properties = PropertiesOf(this->m_ppUnk[0], accept);
    CComboBox list(this->GetDlgItem(kProperty));
    for (const Property& p : m_properties) list.AddString(p.name);
    if (!m_properties.empty()) list.SetCurSel(0);
    // The range covers the value controls of both dialogs; ids that a dialog lacks are skipped.
    // With no property to edit they are disabled.
    for (int id = 202; id <= 210; ++id)
      if (HWND h = this->GetDlgItem(id)) ::EnableWindow(h, !m_properties.empty());
    static_cast<T*>(this)->ShowValues();
    m_filling = false;
  }
  // Another property chosen: its value shown.
  LRESULT OnProperty(WORD, WORD, HWND, BOOL&) {
    m_filling = true;
    static_cast<T*>(this)->ShowValues();
    m_filling = false;
    return 0;
  }

  // In the order of the combo box: the selected position is used directly as the index here, so
  // both must be filled together and the list must not be sorted.
  std::vector<Property> m_properties;
  // The values not yet applied, by property id. Editing a property again replaces its entry, so
  // Apply writes only the last value.
  std::map<DISPID, Value> m_changed;
  bool m_filling = false;
};

// ---- the font page ----------------------------------------------------------------
struct FontValue {
  std::u16string name;
  long long size = 80000;  // points times 10000
  bool bold = false, italic = false, underline = false, strike = false;
};

class FontPage : public StockPage<FontPage, FontValue> {
 public:
  // Names the dialog template, which is looked up in the module that the StockPage constructor
  // sets.
  enum { IDD = 1 };
  std::u16string GetPageTitle() const { return u"Font"; }

  // The entry for the property list must stay ahead of the code handlers: those match a
  // notification from any control, so a CBN_SELCHANGE of the property list would otherwise reach
  // OnEdit.
  BEGIN_MSG_MAP(FontPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kProperty, CBN_SELCHANGE, OnProperty)
    COMMAND_CODE_HANDLER(CBN_SELCHANGE, OnEdit)
    COMMAND_CODE_HANDLER(CBN_EDITCHANGE, OnEdit)
    COMMAND_CODE_HANDLER(BN_CLICKED, OnEdit)
  END_MSG_MAP()

  std::optional<FontValue> Read(IUnknown* object, DISPID id) {
    CComVariant v;
    // Both types are read through punkVal, since the VARIANT members share storage and IDispatch
    // derives from IUnknown. An empty result also serves as the page's filter: a property that
    // holds no font object at the moment is not listed.
    if (FAILED(GetProperty(object, id, &v)) || (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal)
      return std::nullopt;
    CComQIPtr<IFont> font(v.punkVal);
    if (!font) return std::nullopt;
    FontValue f;
    BSTR name = nullptr;
    if (SUCCEEDED(font->get_Name(&name)) && name) f.name = name;
    SysFreeString(name);
    CY size{};
    // IFont gives the size as a CY, an integer scaled by 10000, which is the scale of
    // FontValue::size. No conversion is needed, and 12 points arrive as 120000.
    if (SUCCEEDED(font->get_Size(&size))) f.size = size.int64;
    BOOL b = FALSE;
    if (SUCCEEDED(font->get_Bold(&b))) f.bold = b != FALSE;
    if (SUCCEEDED(font->get_Italic(&b))) f.italic = b != FALSE;
    if (SUCCEEDED(font->get_Underline(&b))) f.underline = b != FALSE;
    if (SUCCEEDED(font->get_Strikethrough(&b))) f.strike = b != FALSE;
    return f;
  }
  // A new font object with the chosen description, put by value and, when
  // the object wants it so, by reference.
  HRESULT Write(IUnknown* object, DISPID id, const FontValue& f) {
    FONTDESC desc;
    desc.lpstrName = const_cast<LPOLESTR>(f.name.c_str());
    desc.cySize.int64 = f.size;
    desc.sWeight = static_cast<SHORT>(f.bold ? FW_BOLD : FW_NORMAL);
    desc.fItalic = f.italic;
    desc.fUnderline = f.underline;
    desc.fStrikethrough = f.strike;
    CComPtr<IDispatch> font;
    HRESULT hr = OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font));
    if (FAILED(hr)) return hr;
    VARIANT v;
    v.vt = VT_DISPATCH;
    // The pointer is lent without AddRef, and v is never cleared; the CComPtr keeps the font alive
    // over both attempts and releases it once.
    v.pdispVal = font;
    hr = PutProperty(object, id, v);
    // Any failure of the put by value leads to the second attempt, and the caller then sees the
    // result of that one.
    if (FAILED(hr)) hr = PutProperty(object, id, v, DISPATCH_PROPERTYPUTREF);
    return hr;
  }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    m_filling = true;
    // The family and size lists are filled before FillProperties, which ends by showing the first
    // property's values in these controls.
    CComboBox families(GetDlgItem(202));
    for (const std::u16string& f : lr::ui::FontFamilies()) families.AddString(f);
    CComboBox sizes(GetDlgItem(203));
    for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"})
      sizes.AddString(Ascii(s));
    m_filling = false;
    // m_ppUnk[0] is there whenever this runs, because FillProperties calls PropertiesOf only when
    // the page has objects.
    FillProperties([this](IDispatch*, const FUNCDESC& f) { return Read(m_ppUnk[0], f.memid).has_value(); });
    return TRUE;
  }
  LRESULT OnEdit(WORD, WORD id, HWND, BOOL& handled) {
    // The code handlers in the message map bring in notifications of every control, so those
    // outside 202 to 207 are passed on as not handled.
    if (id == kProperty || id < 202 || id > 207) {
      handled = FALSE;
      return 0;
    }
    // The edit starts from the current value, so whatever the controls cannot supply, such as a
    // half-typed size, keeps its former value.
    FontValue f = Current().value_or(FontValue{});
    f.name = GetDlgItemText(202);
    bool ok = false;
    double points = QStringToDouble(GetDlgItemText(203), &ok);
    // Adding 0.5 rounds to the nearest ten-thousandth of a point: "10.5" gives 105000. Text that
    // is not a number, zero, negative sizes and sizes from 1000 up leave the size as it was.
    if (ok && points > 0 && points < 1000) f.size = static_cast<long long>(points * 10000 + 0.5);
    f.bold = IsDlgButtonChecked(204) == BST_CHECKED;
    f.italic = IsDlgButtonChecked(205) == BST_CHECKED;
    f.underline = IsDlgButtonChecked(206) == BST_CHECKED;
    f.strike = IsDlgButtonChecked(207) == BST_CHECKED;
    Change(f);
    Sample(f);
    return 0;
  }
  // StockPage calls ShowValues through a T pointer, and it is private here.
  friend class StockPage<FontPage, FontValue>;
  // Both callers in StockPage set m_filling first; the notifications that setting these controls
  // may raise are then not kept as changes.
  void ShowValues() {
    FontValue f = Current().value_or(FontValue{});
    SetDlgItemText(202, f.name.c_str());
    char size[32];
    // %g drops trailing zeros, so 120000 is shown as "12", as in the size list, and 105000 as
    // "10.5".
    std::snprintf(size, sizeof size, "%g", static_cast<double>(f.size) / 10000.0);
    SetDlgItemText(203, Ascii(size).c_str());
    CheckDlgButton(204, f.bold ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(205, f.italic ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(206, f.underline ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(207, f.strike ? BST_CHECKED : BST_UNCHECKED);
    Sample(f);
  }
  // The sample shows the font as chosen.
  void Sample(const FontValue& f) {
    FONTDESC desc;
    desc.lpstrName = const_cast<LPOLESTR>(f.name.c_str());
    desc.cySize.int64 = f.size;
    desc.sWeight = static_cast<SHORT>(f.bold ? FW_BOLD : FW_NORMAL);
    desc.fItalic = f.italic;
    desc.fUnderline = f.underline;
    desc.fStrikethrough = f.strike;
    // Released first because the address of the CComPtr is passed as an output below, which would
    // overwrite a pointer it still held.
    m_sample.Release();
    if (FAILED(OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&m_sample)))) return;
    HFONT h = nullptr;
    if (SUCCEEDED(m_sample->get_hFont(&h)) && h) CWindow(GetDlgItem(208)).SetFont(h);
  }
  static double QStringToDouble(const std::u16string& s, bool* ok) {
    std::string narrow;
    for (char16_t c : s) {
      // A number needs only ASCII characters; anything else is refused here, so the narrowing
      // below loses nothing.
      if (c > 0x7F) {
        *ok = false;
        return 0;
      }
      narrow += static_cast<char>(c);
    }
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the whole text counts as a number only
    // if end is at the terminating null: "12" passes, "12pt" and an empty text do not.
    double v = std::strtod(narrow.c_str(), &end);
    *ok = !narrow.empty() && end && *end == 0;
    return v;
  }

  // The HFONT that the sample control draws with belongs to this object, so the object is a member
  // and not a local of Sample.
  CComPtr<IFont> m_sample;
};

// ---- the colour page --------------------------------------------------------------
struct ColorChoice {
  const char* name;
  OLE_COLOR value;
};
// The position in this table is also the position in the colour list, so the list must be filled
// in this order. Values with the top byte 0x80 name a system colour by index; the others are
// 0x00BBGGRR, which makes red 0x000000FF and blue 0x00FF0000.
constexpr ColorChoice kColors[] = {
    {"Window Background", 0x80000005}, {"Window Text", 0x80000008},      {"Highlight", 0x8000000D},
    {"Highlighted Text", 0x8000000E},   {"Active Title Bar", 0x80000002}, {"Inactive Title Bar", 0x80000003},
    {"Inactive Border", 0x8000000B},    {"Button Face", 0x8000000F},      {"Button Text", 0x80000012},
    {"Button Shadow", 0x80000010},      {"Disabled Text", 0x80000011},    {"Window Frame", 0x80000006},
    {"Menu Bar", 0x80000004},           {"Menu Text", 0x80000007},        {"Desktop", 0x80000001},
    {"Black", 0x00000000},              {"White", 0x00FFFFFF},            {"Gray", 0x00808080},
    {"Silver", 0x00C0C0C0},             {"Red", 0x000000FF},              {"Maroon", 0x00000080},
    {"Yellow", 0x0000FFFF},             {"Olive", 0x00008080},            {"Lime", 0x0000FF00},
    {"Green", 0x00008000},              {"Aqua", 0x00FFFF00},             {"Teal", 0x00808000},
    {"Blue", 0x00FF0000},               {"Navy", 0x00800000},             {"Fuchsia", 0x00FF00FF},
    {"Purple", 0x00800080},
};

class ColorPage : public StockPage<ColorPage, OLE_COLOR> {
 public:
  enum { IDD = 2 };
  std::u16string GetPageTitle() const { return u"Color"; }

  BEGIN_MSG_MAP(ColorPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kProperty, CBN_SELCHANGE, OnProperty)
    COMMAND_HANDLER(202, CBN_SELCHANGE, OnColor)
  END_MSG_MAP()

  std::optional<OLE_COLOR> Read(IUnknown* object, DISPID id) {
    CComVariant v;
    if (FAILED(GetProperty(object, id, &v))) return std::nullopt;
    // The signed and the unsigned type share the same storage and bits, so lVal serves for both. A
    // value of any other type is not taken for a colour.
    if (v.vt == VT_I4 || v.vt == VT_UI4) return static_cast<OLE_COLOR>(v.lVal);
    return std::nullopt;
  }
  HRESULT Write(IUnknown* object, DISPID id, OLE_COLOR value) {
    VARIANT v;
    v.vt = VT_I4;
    // A system colour becomes a negative number here: 0x80000005 is -2147483643 as a LONG. The
    // bits are unchanged, and Read casts them back.
    v.lVal = static_cast<LONG>(value);
    return PutProperty(object, id, v);
  }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    m_filling = true;
    CComboBox colors(GetDlgItem(202));
    // The colours must be in the list before FillProperties runs, since that selects the entry of
    // the first property's colour.
    for (const ColorChoice& c : kColors) colors.AddString(Ascii(c.name));
    m_filling = false;
    // OLE_COLOR properties are unsigned 32-bit values in the type information.
    FillProperties([](IDispatch*, const FUNCDESC& f) { return f.elemdescFunc.tdesc.vt == VT_UI4; });
    return TRUE;
  }
  LRESULT OnColor(WORD, WORD, HWND, BOOL&) {
    int pick = CComboBox(GetDlgItem(202)).GetCurSel();
    if (pick < 0 || pick >= static_cast<int>(std::size(kColors))) return 0;
    Change(kColors[pick].value);
    ShowValue(kColors[pick].value);
    return 0;
  }
  friend class StockPage<ColorPage, OLE_COLOR>;
  void ShowValues() {
    std::optional<OLE_COLOR> c = Current();
    // Stays -1 when there is no value or the colour is not in the table, which clears the
    // selection. A colour such as 0x00123456 thus has no entry selected, but its number still
    // appears in 203.
    int at = -1;
    for (size_t i = 0; c && i < std::size(kColors); ++i)
      if (kColors[i].value == *c) at = static_cast<int>(i);
    CComboBox(GetDlgItem(202)).SetCurSel(at);
    if (c)
      ShowValue(*c);
    else
      SetDlgItemText(203, u"");
  }
  void ShowValue(OLE_COLOR c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(c));
    SetDlgItemText(203, Ascii(text).c_str());
  }
};

template <class Page>
HRESULT CreatePage(REFIID riid, void** ppv) {
  auto* page = new CComObjectNoLock<Page>();
  // A new CComObjectNoLock has a count of zero. This reference holds the page during
  // QueryInterface; the Release below then leaves the caller's reference alone, or deletes the
  // page if the interface was refused.
  page->AddRef();
  HRESULT hr = page->QueryInterface(riid, ppv);
  page->Release();
  return hr;
}

// Both factories must stay above g_pages: objects in one source file are constructed in order and
// destroyed in reverse, so the factories exist before they are registered and until after they are
// revoked.
BuiltinClassFactory g_fontPageFactory(&CreatePage<FontPage>);
BuiltinClassFactory g_colorPageFactory(&CreatePage<ColorPage>);

// The constructor and destructor of the single g_pages object tie the registration of both classes
// to the lifetime of this module's static objects.
struct PageRegistration {
  PageRegistration() {
    RegisterBuiltinClass(CLSID_StockFontPage, u"Lr.StockFontPage", &g_fontPageFactory);
    RegisterBuiltinClass(CLSID_StockColorPage, u"Lr.StockColorPage", &g_colorPageFactory);
  }
  ~PageRegistration() {
    RevokeBuiltinClass(CLSID_StockFontPage);
    RevokeBuiltinClass(CLSID_StockColorPage);
  }
} g_pages;

}  // namespace
}  // namespace lr::ole
