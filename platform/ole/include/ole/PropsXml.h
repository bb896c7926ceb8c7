// Control properties as XML: every control of the system keeps the
// properties of its property map in the host's stream as one XML text with
// root `data` (one child per map entry), written and read by SavePropsToXml
// and LoadPropsFromXml; object-valued properties (the font) travel as the
// object's variant stream in hexadecimal. The property-browsing routines
// answer IPerPropertyBrowsing of a control from a small static table.
//
// The file depends on the platform layers only, so that every component
// library can build the same routines into itself.
#pragma once

#include "com/com.h"
#include "com/ole.h"
#include "ole/propmap.h"

// The most a length-prefixed string of a persisted control may hold (bytes,
// with its terminating zero): 256 MiB, far above a document of thousands of
// tables, far below what a damaged count could ask for.
inline constexpr ULONG kMaxPersistedStringBytes = 256u * 1024u * 1024u;

// The length-prefixed string of the stream layout: n (unsigned 32-bit
// little-endian) = 2 x (characters + 1), then the UTF-16LE text and its
// terminating zero; n = 0 for a null text.
HRESULT WritePersistedString(IStream* stream, BSTR text);
// Reads one such string. The count is checked before anything is allocated:
// odd, or 2 without room for the text, or above kMaxPersistedStringBytes, or
// more than the stream still holds, gives E_FAIL; so does a short read. A
// count of 0 gives a null text.
HRESULT ReadPersistedString(IStream* stream, BSTR* text);

// Writes the properties of the map (read from the object at pThis and
// through pUnk's dispatch interfaces) as one length-prefixed XML text.
// fClearDirty is not read: the caller clears its own flag.
HRESULT SavePropsToXml(IStream* pStm, BOOL fClearDirty, const ATL_PROPMAP_ENTRY* pMap, void* pThis,
                       IUnknown* pUnk);
// Reads one length-prefixed XML text and sets the properties it names; a
// missing element leaves its property alone. E_FAIL when the text does not
// parse; a failing entry stops the load (the entries before it keep their
// new values).
HRESULT LoadPropsFromXml(IStream* pStm, const ATL_PROPMAP_ENTRY* pMap, void* pThis, IUnknown* pUnk);

// A new empty memory stream in *ppStream (any stream there is released
// first). FALSE for a null slot or when no stream can be made.
BOOL CreateMemoryStream(IStream** ppStream);
// The whole stream as upper-case hexadecimal, two digits per byte, into
// *pbstr (replacing its text); the stream is left at position 0.
BOOL IStreamToHexStr(IStream* pStream, BSTR* pbstr);
// A new memory stream at position 0 from hexadecimal text (upper- or
// lower-case digits; the last character of an odd-length text is ignored).
// Any other character refuses the text (FALSE, nothing in the slot).
BOOL HexStrToIStream(IStream** ppStream, BSTR hex);

// The class of the only object a persisted property may create: the
// standard font.
extern const CLSID& kPersistedFontClsid;

// Property browsing: rows of a DISPID and its items (value and name; a null
// name ends the items); a row with DISPID 0 ends the table.
struct PerPropertyItem {
  LONG value;
  LPCOLESTR name;
};
struct PerPropertyTable {
  DISPID dispid;
  const PerPropertyItem* items;
};

HRESULT GetPerPropertyDisplayString(const PerPropertyTable* table, IDispatch* control, DISPID dispid,
                                    BSTR* pBstr, bool valueOnly);
HRESULT GetPerPropertyStrings(const PerPropertyTable* table, DISPID dispid, CALPOLESTR* pCaStringsOut,
                              CADWORD* pCaCookiesOut, bool withValues);
HRESULT GetPerPropertyValue(const PerPropertyTable* table, DISPID dispid, DWORD cookie, VARIANT* pVarOut,
                            bool asNumber);
