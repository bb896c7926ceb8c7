// Property browsing of the Schema control: a host's property browser shows
// each property as its value and offers lists of predefined texts for the
// true and false texts and the two date formats.
#include "com/trace.h"
#include "model/Schema.h"
#include "ole/PropsXml.h"

namespace {

// Four properties offer lists here, each row pairing a cookie with a text. A browser gets texts
// and cookies from GetPredefinedStrings and hands a chosen cookie to GetPredefinedValue, so both
// must read the same table. A null text ends a list, not a zero cookie, because cookie 0 belongs
// to the first entry: in this list 0 is True, 1 is 1 and 2 is -1.
const PerPropertyItem kBoolTrue[] = {{0, u"True"}, {1, u"1"}, {2, u"-1"}, {0, nullptr}};
const PerPropertyItem kBoolFalse[] = {{0, u"False"}, {1, u"0"}, {0, nullptr}};
// These cookies are not positions in the settings page's combo box, whose list starts with three
// named formats: MM/dd/yy is cookie 0 here but entry 3 there.
const PerPropertyItem kDateTimeFormat[] = {{0, u"MM/dd/yy"},          {1, u"MM/dd/yyyy"}, {2, u"MM/dd/yy hh:mm:ss"},
                                           {3, u"dd/MM/yy"},          {4, u"dd/MM/yyyy"}, {5, u"dd/MM/yy hh:mm:ss"},
                                           {0, nullptr}};
const PerPropertyItem kDateTimeFormatSQL[] = {{0, u"#MM/dd/yy#"},
                                              {1, u"#MM/dd/yyyy#"},
                                              {2, u"#MM/dd/yy hh:mm:ss#"},
                                              {3, u"#dd/MM/yy#"},
                                              {4, u"#dd/MM/yyyy#"},
                                              {5, u"#dd/MM/yy hh:mm:ss#"},
                                              {6, u"''''MM/dd/yy''''"},
                                              {7, u"''''MM/dd/yyyy''''"},
                                              {8, u"''''MM/dd/yy hh:mm:ss''''"},
                                              {9, u"''''dd/MM/yy''''"},
                                              {10, u"''''dd/MM/yyyy''''"},
                                              {11, u"''''dd/MM/yy hh:mm:ss''''"},
                                              {0, nullptr}};

// Keyed by DISPID, with the same numbers as kSqlSettingBindings: 28 is ConstBoolTrue, 24 is
// ConstDateTimeFormat.
const PerPropertyTable kSchemaBrowsing[] = {
    {28, kBoolTrue}, {29, kBoolFalse}, {24, kDateTimeFormat}, {25, kDateTimeFormatSQL}, {0, nullptr}};

}  // namespace

STDMETHODIMP CSchema::GetDisplayString(DISPID dispID, BSTR* pBstr) {
  lr::Trace("IPPB::GetDisplayString(%d)\n", static_cast<int>(dispID));
  return GetPerPropertyDisplayString(kSchemaBrowsing, static_cast<ISchema*>(this), dispID, pBstr, true);
}

STDMETHODIMP CSchema::MapPropertyToPage(DISPID dispID, CLSID* pClsid) {
  lr::Trace("IPPB::MapPropertyToPage(%d)\n", static_cast<int>(dispID));
  // The CLSID is cleared even though the call fails, so a caller that reads it anyway finds
  // CLSID_NULL and not stale bytes.
  if (pClsid) *pClsid = CLSID_NULL;
  return E_NOTIMPL;
}

STDMETHODIMP CSchema::GetPredefinedStrings(DISPID dispID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) {
  lr::Trace("IPPB::GetPredefinedStrings(%d, 0x%08x)\n", static_cast<int>(dispID),
            lr::TraceAddress(pCaStringsOut));
  return GetPerPropertyStrings(kSchemaBrowsing, dispID, pCaStringsOut, pCaCookiesOut, false);
}

STDMETHODIMP CSchema::GetPredefinedValue(DISPID dispID, DWORD dwCookie, VARIANT* pVarOut) {
  lr::Trace("IPPB::GetPredefinedValue(%d, %d)\n", static_cast<int>(dispID), static_cast<int>(dwCookie));
  if (pVarOut == nullptr) return E_POINTER;
  // VariantInit frees nothing, so the caller must pass a variant that owns no string or object.
  VariantInit(pVarOut);
  GetPerPropertyValue(kSchemaBrowsing, dispID, dwCookie, pVarOut, false);
  return S_OK;
}
