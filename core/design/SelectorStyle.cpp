/*
 * Keeps the selectors' colours already translated for drawing, while the font stays a COM object
 * whose handle is fetched anew on each request.
 */
#include "design/SelectorStyle.h"

#include "ui/gdi.h"
#include "ui/olefont.h"
#include "ui/window.h"

SelectorStyle::SelectorStyle()
    : m_clrText(GetSysColor(COLOR_WINDOWTEXT)),
      m_clrBack(GetSysColor(COLOR_WINDOW)),
      m_clrTextHi(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_clrBackHi(GetSysColor(COLOR_HIGHLIGHT)) {}

void SelectorStyle::TranslateColors(OLE_COLOR text, OLE_COLOR back, OLE_COLOR textHi, OLE_COLOR backHi) {
  OleTranslateColor(text, nullptr, &m_clrText);
  OleTranslateColor(back, nullptr, &m_clrBack);
  OleTranslateColor(textHi, nullptr, &m_clrTextHi);
  OleTranslateColor(backHi, nullptr, &m_clrBackHi);
}

HRESULT SelectorStyle::GetFont(IFontDisp** pVal) const {
  if (!pVal) return E_POINTER;
  *pVal = m_font;
  // The caller receives its own reference and has to release it; without a font it gets null and
  // S_OK.
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HFONT SelectorStyle::FontHandle() const {
  HFONT font = nullptr;
  // The handle still belongs to the font object, so callers must not delete it.
  if (CComQIPtr<IFont> f(m_font.p); f) f->get_hFont(&font);
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  // COM promises a stable pointer only for IUnknown; other interfaces of one object may differ in
  // address.
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}
