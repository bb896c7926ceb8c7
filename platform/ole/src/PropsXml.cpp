/*
 * Saves a control's mapped properties as an XML text in a stream, loads them back, and serves the
 * choice lists of a property browser from static tables. Saving walks the property map and makes
 * one child element of "data" per named entry; loading walks the same map and looks each element
 * up by name. Data members are copied straight from and to the object, other entries go through
 * IDispatch, and a font object travels as the hexadecimal text of its variant stream. The XML
 * itself is stored as a length-prefixed string, whose count is checked before the text is read.
 */
#include "ole/PropsXml.h"

#include <cstring>
#include <string>
#include <vector>

#include "com/trace.h"
#include "ui/olefont.h"
#include "xml/dom.h"

// The one object class that is stored: ObjectToHex writes no other, and HexToVariant refuses
// another before it creates anything.
const CLSID& kPersistedFontClsid = CLSID_StdFont;

namespace {

constexpr char16_t kDocumentProgId[] = u"MSXML2.DOMDocument.3.0";
constexpr char16_t kBinHex[] = u"bin.hex";

HRESULT ReadExactly(IStream* s, void* p, ULONG cb) {
  // A stream may return success with fewer bytes than asked, so the count decides as well: 2 bytes
  // of 4 give E_FAIL.
  ULONG done = 0;
  HRESULT hr = s->Read(p, cb, &done);
  if (FAILED(hr)) return hr;
  return done == cb ? S_OK : E_FAIL;
}

// Bytes left between the stream's position and its end; false when the
// stream cannot tell.
bool BytesLeft(IStream* s, ULONGLONG* left) {
  STATSTG st{};
  if (FAILED(s->Stat(&st, STATFLAG_NONAME))) return false;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  // A move by zero from the current position changes nothing and reports where the stream stands.
  if (FAILED(s->Seek(zero, STREAM_SEEK_CUR, &pos))) return false;
  *left = st.cbSize.QuadPart > pos.QuadPart ? st.cbSize.QuadPart - pos.QuadPart : 0;
  return true;
}

// Widths of the data-member types a property map may name.
ULONG DataWidth(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_BOOL:
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    // Zero means that the type is not stored as a data member, as with VT_BSTR or VT_R8;
    // StoredDataEntry turns that into a refusal.
    default:
      return 0;
  }
}

// A data-member entry whose type the routines store (and whose member is as
// wide as that type).
bool StoredDataEntry(const ATL_PROPMAP_ENTRY& e) {
  ULONG w = DataWidth(e.vt);
  // ReadMember and WriteMember copy by the type's width, so a member of another size would be
  // overrun or half filled. A VT_UI4 entry over a 4-byte member passes; VT_BOOL (2 bytes) over a
  // 1-byte bool does not.
  return w != 0 && w == e.dwSizeData;
}

void ReadMember(const ATL_PROPMAP_ENTRY& e, const void* pThis, VARIANT* v) {
  const BYTE* p = static_cast<const BYTE*>(pThis) + e.dwOffsetData;
  v->vt = e.vt;
  // The whole 8-byte value is zeroed first, as the copy fills only the member's width. The
  // variant's value fields share one address, so the bytes land in the field that vt selects. The
  // entry must have passed StoredDataEntry.
  v->llVal = 0;
  std::memcpy(&v->llVal, p, DataWidth(e.vt));
}

void WriteMember(const ATL_PROPMAP_ENTRY& e, void* pThis, const VARIANT& v) {
  BYTE* p = static_cast<BYTE*>(pThis) + e.dwOffsetData;
  // The value must already have been changed to the entry's type, as only that type's bytes are
  // taken from the union.
  std::memcpy(p, &v.llVal, DataWidth(e.vt));
}

bool IsObject(const VARIANT& v) { return v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH; }

// The dispatch interface of an entry: queried again only when the IID
// differs from the previous dispatch entry's.
class DispatchOfEntry {
 public:
  // The object is held without a reference, so it must outlive this helper; both users keep the
  // helper within one call.
  explicit DispatchOfEntry(IUnknown* unk) : m_unk(unk) {}
  // index: the entry's place in the map, for the trace of a failure.
  IDispatch* Get(const ATL_PROPMAP_ENTRY& e, int index) {
    const IID& iid = e.piidDispatch ? *e.piidDispatch : IID_IDispatch;
    // A failed query leaves no pointer, so the next entry asks again even with the same IID. The
    // returned pointer is lent and holds until a call with another IID.
    if (!m_disp || iid != m_iid) {
      m_disp.Release();
      m_iid = iid;
      if (m_unk == nullptr ||
          FAILED(m_unk->QueryInterface(iid, reinterpret_cast<void**>(&m_disp))) || !m_disp)
        m_disp.Release();
    }
    if (!m_disp) lr::Trace("Failed to get a dispatch pointer for property #%i\n", index);
    return m_disp;
  }

 private:
  IUnknown* m_unk;
  IID m_iid = GUID_NULL;
  CComPtr<IDispatch> m_disp;
};

HRESULT GetByDispid(IDispatch* disp, DISPID id, VARIANT* value) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

HRESULT PutByDispid(IDispatch* disp, DISPID id, VARIANT& value) {
  // A property put must pass its new value as the argument named DISPID_PROPERTYPUT; without that
  // name Invoke implementations may reject the call.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  bool byRef = IsObject(value) || (value.vt & (VT_BYREF | VT_ARRAY)) != 0;
  // Objects, arrays and by-reference values are offered as a put by reference first; a property
  // that has only the plain put refuses that and gets the second call.
  if (byRef &&
      SUCCEEDED(disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params, nullptr,
                             nullptr, nullptr)))
    return S_OK;
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                      nullptr);
}

// The variant stream of an object property: VARTYPE, class identifier,
// the object's own data. Only the font class is written.
bool ObjectToHex(const VARIANT& value, BSTR* hex) {
  CComPtr<IPersistStream> persist;
  // The object pointer must not be null; SavePropsToXml sorts out null objects before it calls.
  if (FAILED(value.punkVal->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) ||
      !persist)
    return false;
  CLSID clsid{};
  if (FAILED(persist->GetClassID(&clsid)) || clsid != kPersistedFontClsid) return false;
  CComPtr<IStream> stream;
  if (!CreateMemoryStream(&stream)) return false;
  // The variant's own writer puts the type and the class identifier ahead of the object's data,
  // which is the layout HexToVariant takes apart.
  CComVariant copy(value);
  if (FAILED(copy.WriteToStream(stream))) return false;
  return IStreamToHexStr(stream, hex) != FALSE;
}

// Reads the variant of a "bin.hex" element. S_FALSE: skip the entry (the
// text or its type does not decode, or the object is not of the font
// class); an object that cannot be made or loaded reads as a null object.
HRESULT HexToVariant(BSTR hex, CComVariant* out) {
  CComPtr<IStream> stream;
  if (!HexStrToIStream(&stream, hex)) return S_FALSE;
  BYTE head[2];
  if (FAILED(ReadExactly(stream, head, 2))) return S_FALSE;
  // The type is stored low byte first: 0D 00 reads as 13 (VT_UNKNOWN), 09 00 as 9 (VT_DISPATCH).
  VARTYPE vt = static_cast<VARTYPE>(head[0] | (head[1] << 8));
  if (vt != VT_UNKNOWN && vt != VT_DISPATCH) {
    LARGE_INTEGER zero{};
    // Back to the start, because the variant's reader expects to read the type itself.
    if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return S_FALSE;
    return SUCCEEDED(out->ReadFromStream(stream)) ? S_OK : S_FALSE;
  }
  CLSID clsid{};
  if (FAILED(ReadClassStm(stream, &clsid))) return S_FALSE;
  // Checked before OleLoadFromStream, which would create an object of whatever class the text
  // names.
  if (clsid != kPersistedFontClsid) return S_FALSE;
  LARGE_INTEGER back{};
  // A class identifier is 16 bytes; OleLoadFromStream reads it again, so the stream goes back over
  // it.
  back.QuadPart = -16;
  if (FAILED(stream->Seek(back, STREAM_SEEK_CUR, nullptr))) return S_FALSE;
  void* obj = nullptr;
  if (FAILED(OleLoadFromStream(stream, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &obj))) obj = nullptr;
  out->Clear();
  out->vt = vt;
  // The reference from OleLoadFromStream passes to the variant, which releases it; no AddRef is
  // due here.
  out->punkVal = static_cast<IUnknown*>(obj);
  return S_OK;
}

int HexDigit(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

std::u16string Decimal(LONG v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

const PerPropertyTable* FindRow(const PerPropertyTable* table, DISPID dispid) {
  if (table == nullptr) return nullptr;
  // A row with DISPID 0 ends the table, so a property with DISPID 0 can have no row.
  for (const PerPropertyTable* row = table; row->dispid != 0; ++row)
    if (row->dispid == dispid) return row;
  return nullptr;
}

LPOLESTR TaskString(const std::u16string& s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
  return p;
}

// The property's value as text; the empty text when it does not convert.
HRESULT PropertyText(IDispatch* control, DISPID dispid, std::u16string* text) {
  if (control == nullptr) return S_FALSE;
  CComVariant value;
  // S_FALSE means that no value could be read at all; a value that was read but has no text form
  // gives S_OK and an empty text.
  if (FAILED(GetByDispid(control, dispid, &value))) return S_FALSE;
  text->clear();
  if (SUCCEEDED(value.ChangeType(VT_BSTR)) && value.bstrVal)
    text->assign(value.bstrVal, SysStringLen(value.bstrVal));
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Length-prefixed strings
// ---------------------------------------------------------------------------
HRESULT WritePersistedString(IStream* stream, BSTR text) {
  if (stream == nullptr) return E_POINTER;
  CComBSTR borrowed;
  // The caller's text is lent to the wrapper to use its stream writer. It must be taken out again
  // below, or the wrapper's destructor would free a string the caller still owns.
  borrowed.m_str = text;
  HRESULT hr = borrowed.WriteToStream(stream);
  borrowed.m_str = nullptr;
  return hr;
}

HRESULT ReadPersistedString(IStream* stream, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (stream == nullptr) return E_POINTER;
  BYTE prefix[4];
  HRESULT hr = ReadExactly(stream, prefix, 4);
  if (FAILED(hr)) return hr;
  ULONG cb = ULONG(prefix[0]) | (ULONG(prefix[1]) << 8) | (ULONG(prefix[2]) << 16) | (ULONG(prefix[3]) << 24);
  // A count of zero stands for no string: the result is S_OK with a null text, which
  // LoadPropsFromXml then refuses as XML.
  if (cb == 0) return S_OK;
  // The count is in bytes of UTF-16 text, so an odd one is damage, and the upper limit bounds what
  // a bad count can make the reader allocate.
  if (cb % sizeof(OLECHAR) != 0 || cb < sizeof(OLECHAR) || cb > kMaxPersistedStringBytes) return E_FAIL;
  ULONGLONG left = 0;
  // A count of 10 with 6 bytes left fails here, before memory is taken for it. A stream that
  // cannot tell its size skips this test.
  if (BytesLeft(stream, &left) && left < cb) return E_FAIL;
  // The count holds: the runtime's string reader takes it from here (in
  // pieces, for a stream that cannot tell its size).
  LARGE_INTEGER back{};
  // The string reader wants the 4-byte count too, so the stream goes back to it.
  back.QuadPart = -4;
  hr = stream->Seek(back, STREAM_SEEK_CUR, nullptr);
  if (FAILED(hr)) return hr;
  CComBSTR read;
  hr = read.ReadFromStream(stream);
  if (FAILED(hr)) return hr;
  *text = read.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------
// Properties as XML
// ---------------------------------------------------------------------------
HRESULT SavePropsToXml(IStream* pStm, BOOL, const ATL_PROPMAP_ENTRY* pMap, void* pThis, IUnknown* pUnk) {
  if (pStm == nullptr || pMap == nullptr) return E_POINTER;
  try {
    CComPtr<IXMLDOMDocument> doc;
    HRESULT hr = doc.CoCreateInstance(kDocumentProgId);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMElement> root;
    hr = doc->createElement(CComBSTR(u"data"), &root);
    if (FAILED(hr)) return hr;
    hr = doc->putref_documentElement(root);
    if (FAILED(hr)) return hr;

    DispatchOfEntry dispatch(pUnk);
    // The null page pointer ends the map, so entries without a page carry the address of
    // CLSID_NULL instead. Entries without a name are property pages and hold no value.
    for (const ATL_PROPMAP_ENTRY* e = pMap; e->pclsidPropPage != nullptr; ++e) {
      if (e->szDesc == nullptr) continue;
      const int index = static_cast<int>(e - pMap);
      CComPtr<IXMLDOMElement> element;
      hr = doc->createElement(CComBSTR(e->szDesc), &element);
      if (FAILED(hr)) return hr;
      CComPtr<IXMLDOMNode> added;
      // The element joins the tree before its value is known. An entry passed over below therefore
      // still leaves an empty element, which loading must cope with.
      hr = root->appendChild(element, &added);
      if (FAILED(hr)) return hr;

      CComVariant value;
      if (e->dwSizeData != 0) {
        if (!StoredDataEntry(*e)) continue;
        ReadMember(*e, pThis, &value);
      } else {
        IDispatch* disp = dispatch.Get(*e, index);
        if (disp == nullptr) return E_FAIL;
        // A property that cannot be read fails the whole save. The stream is still untouched then,
        // as it is written only after the last entry.
        if (FAILED(GetByDispid(disp, e->dispid, &value))) {
          lr::Trace("Invoked failed on DISPID %x\n", static_cast<unsigned>(e->dispid));
          return E_FAIL;
        }
        if (IsObject(value)) {
          if (value.punkVal == nullptr) {
            lr::Trace("Warning skipping empty IUnknown in Save\n");
            continue;
          }
          CComBSTR hex;
          // An object that is not a storable font is left out without an error; its element stays
          // empty and has no dataType.
          if (!ObjectToHex(value, &hex)) continue;
          // This mark tells the loader to decode the text as a variant stream instead of taking it
          // as the value.
          hr = element->setAttribute(CComBSTR(u"dataType"), CComVariant(kBinHex));
          if (FAILED(hr)) return hr;
          hr = element->put_text(hex);
          if (FAILED(hr)) return hr;
          continue;
        }
      }
      // Every plain value is stored as text; loading converts it back to the member's type or
      // leaves the conversion to the property.
      hr = value.ChangeType(VT_BSTR);
      if (FAILED(hr)) return hr;
      hr = element->put_text(value.bstrVal);
      if (FAILED(hr)) return hr;
    }
    CComBSTR xml;
    hr = root->get_xml(&xml);
    if (FAILED(hr)) return hr;
    return WritePersistedString(pStm, xml);
  } catch (const lr::com_error& e) {
    return e.Error();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Restores the properties in map order from the text SavePropsToXml wrote. Each value is applied
// as soon as it is read, so on an error return the entries before the failing one already hold
// their new values. Elements the map does not name are ignored.
HRESULT LoadPropsFromXml(IStream* pStm, const ATL_PROPMAP_ENTRY* pMap, void* pThis, IUnknown* pUnk) {
  if (pStm == nullptr || pMap == nullptr) return E_POINTER;
  try {
    CComBSTR text;
    HRESULT hr = ReadPersistedString(pStm, &text);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMDocument> doc;
    hr = doc.CoCreateInstance(kDocumentProgId);
    if (FAILED(hr)) return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // loadXML can report a text that does not parse through ok instead of its HRESULT, so both are
    // tested.
    if (!text || FAILED(doc->loadXML(text, &ok)) || ok != VARIANT_TRUE) return E_FAIL;

    DispatchOfEntry dispatch(pUnk);
    for (const ATL_PROPMAP_ENTRY* e = pMap; e->pclsidPropPage != nullptr; ++e) {
      if (e->szDesc == nullptr) continue;
      const int index = static_cast<int>(e - pMap);
      std::u16string path = u"data/";
      path += e->szDesc;
      CComPtr<IXMLDOMNode> node;
      // A property without an element keeps its present value, so a text saved with a shorter map
      // still loads.
      if (FAILED(doc->selectSingleNode(CComBSTR(path), &node)) || !node) continue;
      CComBSTR nodeText;
      hr = node->get_text(&nodeText);
      if (FAILED(hr)) return hr;
      CComVariant value(nodeText.m_str ? nodeText.m_str : u"");

      if (e->dwSizeData != 0) {
        if (!StoredDataEntry(*e)) continue;
        // Text that does not convert to the member's type ends the load with an error, before the
        // member is touched.
        hr = value.ChangeType(e->vt);
        if (FAILED(hr)) return hr;
        WriteMember(*e, pThis, value);
        continue;
      }
      IDispatch* disp = dispatch.Get(*e, index);
      if (disp == nullptr) return E_FAIL;
      CComQIPtr<IXMLDOMElement> element(node);
      CComVariant dataType;
      if (element && SUCCEEDED(element->getAttribute(CComBSTR(u"dataType"), &dataType)) &&
          dataType.vt == VT_BSTR && dataType.bstrVal && std::u16string_view(dataType.bstrVal) == kBinHex) {
        CComVariant decoded;
        // Text that does not decode leaves the property as it is, while a font that decodes but
        // cannot be loaded arrives as a null object and is put as such.
        if (HexToVariant(nodeText, &decoded) != S_OK) continue;
        value = decoded;
      } else if (nodeText.Length() == 0) {
        // An object property saved while it held no object is an empty
        // element: it keeps what it holds, as text would not fit it.
        CComVariant current;
        // For a property that holds a string now, the empty text is a real value and is put below.
        if (SUCCEEDED(GetByDispid(disp, e->dispid, &current)) && IsObject(current)) continue;
      }
      if (FAILED(PutByDispid(disp, e->dispid, value))) {
        lr::Trace("Invoked failed on DISPID %x\n", static_cast<unsigned>(e->dispid));
        return E_FAIL;
      }
    }
    return S_OK;
  } catch (const lr::com_error& e) {
    return e.Error();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------------------
// Object values as hexadecimal text
// ---------------------------------------------------------------------------
BOOL CreateMemoryStream(IStream** ppStream) {
  if (ppStream == nullptr) return FALSE;
  // The target must be null or a stream the caller owns, since what it holds is released first,
  // even if the call then fails.
  if (*ppStream) {
    (*ppStream)->Release();
    *ppStream = nullptr;
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  if (block == nullptr) return FALSE;
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it with its last reference; the block must be
  // movable for this.
  HRESULT hr = CreateStreamOnHGlobal(block, TRUE, &stream);
  if (stream == nullptr) {
    if (FAILED(hr)) GlobalFree(block);
    return FALSE;
  }
  // The stream holds what is written to it and nothing of the block's
  // first bytes.
  ULARGE_INTEGER empty{};
  stream->SetSize(empty);
  *ppStream = stream;
  return TRUE;
}

BOOL IStreamToHexStr(IStream* pStream, BSTR* pbstr) {
  if (pStream == nullptr || pbstr == nullptr) return FALSE;
  STATSTG st{};
  if (FAILED(pStream->Stat(&st, STATFLAG_NONAME))) return FALSE;
  // Each byte becomes two digits of two bytes each, so 1 byte takes 4 bytes of text. A quarter of
  // the limit is the largest stream whose text still fits it.
  if (st.cbSize.QuadPart > kMaxPersistedStringBytes / 4) return FALSE;
  LARGE_INTEGER zero{};
  // The whole stream is converted wherever it stood, and it is left at its start afterwards.
  if (FAILED(pStream->Seek(zero, STREAM_SEEK_SET, nullptr))) return FALSE;
  ULONG size = static_cast<ULONG>(st.cbSize.QuadPart);
  std::vector<BYTE> bytes(size);
  ULONG done = 0;
  HRESULT hr = size ? pStream->Read(bytes.data(), size, &done) : S_OK;
  pStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr) || done != size) return FALSE;
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string hex;
  hex.reserve(size * 2);
  for (BYTE b : bytes) {
    // High digit first: the byte 0x3F becomes "3F".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  BSTR s = SysAllocStringLen(hex.data(), static_cast<UINT>(hex.size()));
  if (s == nullptr) return FALSE;
  // The old string is freed only once the new one exists, so a failed call leaves the caller's
  // text intact. The target must be null or a string of its own.
  SysFreeString(*pbstr);
  *pbstr = s;
  return TRUE;
}

BOOL HexStrToIStream(IStream** ppStream, BSTR hex) {
  if (ppStream == nullptr) return FALSE;
  if (*ppStream) {
    (*ppStream)->Release();
    *ppStream = nullptr;
  }
  // An odd last digit is dropped: "0D0" gives the single byte 0D. A null or empty text gives an
  // empty stream and TRUE.
  UINT n = SysStringLen(hex) & ~1u;
  std::vector<BYTE> bytes(n / 2);
  for (UINT i = 0; i < n; i += 2) {
    int hi = HexDigit(hex[i]);
    int lo = HexDigit(hex[i + 1]);
    // Any other character, a space or line break included, refuses the whole text; the target is
    // null then.
    if (hi < 0 || lo < 0) return FALSE;
    bytes[i / 2] = static_cast<BYTE>(hi * 16 + lo);
  }
  CComPtr<IStream> stream;
  if (!CreateMemoryStream(&stream)) return FALSE;
  ULARGE_INTEGER size{};
  size.QuadPart = bytes.size();
  if (FAILED(stream->SetSize(size))) return FALSE;
  if (!bytes.empty()) {
    ULONG done = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done)) || done != bytes.size())
      return FALSE;
  }
  LARGE_INTEGER zero{};
  // The reader starts where the stream stands, which is the end after the write.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return FALSE;
  *ppStream = stream.Detach();
  return TRUE;
}

// ---------------------------------------------------------------------------
// Property browsing
// ---------------------------------------------------------------------------
HRESULT GetPerPropertyDisplayString(const PerPropertyTable* table, IDispatch* control, DISPID dispid,
                                    BSTR* pBstr, bool valueOnly) {
  // Builds the text a property browser shows for the present value: with a row whose item 2 is
  // named "Raised", the value 2 becomes "2 - Raised". With valueOnly the table is not consulted
  // and the text is "2". S_FALSE means that the property could not be read, E_NOTIMPL that the
  // table has no row or no item for it.
  if (pBstr == nullptr) return E_POINTER;
  *pBstr = nullptr;
  const PerPropertyTable* row = nullptr;
  if (!valueOnly) {
    row = FindRow(table, dispid);
    if (row == nullptr) return E_NOTIMPL;
  }
  std::u16string text;
  if (PropertyText(control, dispid, &text) != S_OK) return S_FALSE;
  if (!valueOnly) {
    const PerPropertyItem* match = nullptr;
    // The comparison is on text, so a value matches only when it converts to the same decimal
    // digits as the item's number.
    for (const PerPropertyItem* item = row->items; item && item->name && !match; ++item)
      if (Decimal(item->value) == text) match = item;
    if (match == nullptr) return E_NOTIMPL;
    text += u" - ";
    text += match->name;
  }
  *pBstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pBstr ? S_OK : E_OUTOFMEMORY;
}

// Lists the choices of a property in table order. Both arrays and each string are task memory that
// passes to the caller; the counts are set last, so a failure leaves both lists empty.
HRESULT GetPerPropertyStrings(const PerPropertyTable* table, DISPID dispid, CALPOLESTR* pCaStringsOut,
                              CADWORD* pCaCookiesOut, bool withValues) {
  if (pCaStringsOut == nullptr || pCaCookiesOut == nullptr) return E_POINTER;
  pCaStringsOut->cElems = 0;
  pCaStringsOut->pElems = nullptr;
  pCaCookiesOut->cElems = 0;
  pCaCookiesOut->pElems = nullptr;
  const PerPropertyTable* row = FindRow(table, dispid);
  if (row == nullptr) return E_NOTIMPL;
  ULONG count = 0;
  while (row->items && row->items[count].name) ++count;
  if (count == 0) return S_OK;
  auto* strings = static_cast<LPOLESTR*>(CoTaskMemAlloc(sizeof(LPOLESTR) * count));
  auto* cookies = static_cast<DWORD*>(CoTaskMemAlloc(sizeof(DWORD) * count));
  if (strings == nullptr || cookies == nullptr) {
    CoTaskMemFree(strings);
    CoTaskMemFree(cookies);
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < count; ++i) {
    const PerPropertyItem& item = row->items[i];
    std::u16string s = withValues ? Decimal(item.value) + u" - " + item.name : std::u16string(item.name);
    strings[i] = TaskString(s);
    // The cookie is the item's own value, not its position, so GetPerPropertyValue can turn it
    // back without this list. A value of -1 travels as 0xFFFFFFFF.
    cookies[i] = static_cast<DWORD>(item.value);
    if (strings[i] == nullptr) {
      // Only the strings before this one exist, so the clean-up stops short of i.
      for (ULONG j = 0; j < i; ++j) CoTaskMemFree(strings[j]);
      CoTaskMemFree(strings);
      CoTaskMemFree(cookies);
      return E_OUTOFMEMORY;
    }
  }
  pCaStringsOut->cElems = count;
  pCaStringsOut->pElems = strings;
  pCaCookiesOut->cElems = count;
  pCaCookiesOut->pElems = cookies;
  return S_OK;
}

// Turns a cookie of GetPerPropertyStrings into the value to set, as a number or as the item's
// name. A property without a row, or a name lookup without a match, gives S_OK and leaves the
// variant as it was, so the caller must initialise it and look at its type.
HRESULT GetPerPropertyValue(const PerPropertyTable* table, DISPID dispid, DWORD cookie, VARIANT* pVarOut,
                            bool asNumber) {
  if (pVarOut == nullptr) return E_POINTER;
  const PerPropertyTable* row = FindRow(table, dispid);
  if (row == nullptr) return S_OK;
  if (asNumber) {
    // The variant is cleared, not just overwritten, so it must hold a valid value or VT_EMPTY on
    // entry. The number is the cookie itself and is not looked up among the items.
    VariantClear(pVarOut);
    pVarOut->vt = VT_I4;
    pVarOut->lVal = static_cast<LONG>(cookie);
    return S_OK;
  }
  for (const PerPropertyItem* item = row->items; item && item->name; ++item) {
    // The item's value is converted the same way as when the cookie was made, so negative values
    // match too.
    if (static_cast<DWORD>(item->value) != cookie) continue;
    // Allocated before the variant is cleared, so running out of memory leaves its old value in
    // place.
    BSTR s = SysAllocString(item->name);
    if (s == nullptr) return E_OUTOFMEMORY;
    VariantClear(pVarOut);
    pVarOut->vt = VT_BSTR;
    pVarOut->bstrVal = s;
    return S_OK;
  }
  return S_OK;
}
