// What the two popup selectors share: the four colours of their entries,
// their font, and the comparison of model objects by identity.
#pragma once

#include <string_view>

#include "com/com.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "ui/types.h"

class SelectorStyle {
 public:
  // The system's window and highlight colours, no font.
  SelectorStyle();

  // Translates the OLE colours (the results are not checked: an invalid
  // colour gives black).
  void TranslateColors(OLE_COLOR text, OLE_COLOR back, OLE_COLOR textHi, OLE_COLOR backHi);
  HRESULT GetFont(IFontDisp** pVal) const;
  // The handle of the font, or the stock DEFAULT_GUI_FONT when none is set.
  HFONT FontHandle() const;

  COLORREF m_clrText, m_clrBack, m_clrTextHi, m_clrBackHi;
  CComPtr<IFontDisp> m_font;
};

// Whether two pointers are the same COM object (identity of IUnknown).
bool SameObject(IUnknown* a, IUnknown* b);

inline std::u16string_view View(BSTR b) { return std::u16string_view(b ? b : u"", SysStringLen(b)); }
