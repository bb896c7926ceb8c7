// The standard font object (IFont, with IFontDisp for automation) over the
// layer's fonts, and the translation of OLE colours.
#pragma once

#include "com/dispatch.h"
#include "com/types.h"
#include "ui/types.h"

struct IFont : public IUnknown {
  STDMETHOD(get_Name)(BSTR* pName) = 0;
  STDMETHOD(put_Name)(BSTR name) = 0;
  // Points, as currency (10000 per point).
  STDMETHOD(get_Size)(CY* pSize) = 0;
  STDMETHOD(put_Size)(CY size) = 0;
  STDMETHOD(get_Bold)(BOOL* pBold) = 0;
  STDMETHOD(put_Bold)(BOOL bold) = 0;
  STDMETHOD(get_Italic)(BOOL* pItalic) = 0;
  STDMETHOD(put_Italic)(BOOL italic) = 0;
  STDMETHOD(get_Underline)(BOOL* pUnderline) = 0;
  STDMETHOD(put_Underline)(BOOL underline) = 0;
  STDMETHOD(get_Strikethrough)(BOOL* pStrike) = 0;
  STDMETHOD(put_Strikethrough)(BOOL strike) = 0;
  STDMETHOD(get_Weight)(SHORT* pWeight) = 0;
  STDMETHOD(put_Weight)(SHORT weight) = 0;
  STDMETHOD(get_Charset)(SHORT* pCharset) = 0;
  STDMETHOD(put_Charset)(SHORT charset) = 0;
  // The font's handle, owned by the font object: valid while the object
  // lives and its description does not change.
  STDMETHOD(get_hFont)(HFONT* phFont) = 0;
  STDMETHOD(Clone)(IFont** ppFont) = 0;
  // S_OK when both describe the same font, else S_FALSE.
  STDMETHOD(IsEqual)(IFont* pFontOther) = 0;

 protected:
  ~IFont() = default;
};
extern const IID IID_IFont;
LR_DECLARE_IID(IFont, IID_IFont);

struct FONTDESC {
  UINT cbSizeofstruct = sizeof(FONTDESC);
  LPOLESTR lpstrName = nullptr;
  CY cySize{};
  SHORT sWeight = 400;
  SHORT sCharset = 0;
  BOOL fItalic = FALSE;
  BOOL fUnderline = FALSE;
  BOOL fStrikethrough = FALSE;
};

// Member ids of IFontDisp's properties.
enum : DISPID {
  DISPID_FONT_NAME = 0,
  DISPID_FONT_SIZE = 2,
  DISPID_FONT_BOLD = 3,
  DISPID_FONT_ITALIC = 4,
  DISPID_FONT_UNDER = 5,
  DISPID_FONT_STRIKE = 6,
  DISPID_FONT_WEIGHT = 7,
  DISPID_FONT_CHARSET = 8,
};

// The font class: CoCreateInstance makes a font of the default description,
// and a font persists through IPersistStream (its class identifier, then
// its description: a version byte 1, the character set and the weight as
// 16-bit values, the italic, underline and strike-through flags as one
// byte, the size in ten-thousandths of a point as 32 bits, a zero byte,
// then the name as a character count byte and that many UTF-16
// characters; all little-endian).
extern const CLSID CLSID_StdFont;

// A new font object (IFont, IFontDisp) with the description.
HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID riid, void** ppv);

// An OLE colour as a plain RGB colour: 0x00bbggrr stays, 0x800000nn is the
// system colour nn; anything else is E_INVALIDARG (out set to 0).
HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE palette, COLORREF* out);
