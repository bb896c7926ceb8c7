// The stream form of CComVariant (VARTYPE, then the value; objects through
// their class identifier and IPersistStream data).
#include <cstring>

#include "com/persist.h"
#include "com/wrappers.h"
#include "stream_io.h"
#include "vt_size.h"

using lr::detail::ReadAll;
using lr::detail::WriteAll;

HRESULT CComVariant::WriteToStream(IStream* pStream) const noexcept {
  if (!pStream) return E_INVALIDARG;
  // The type goes out low byte first, so VT_BSTR (8) is written as 08 00.
  BYTE head[2] = {BYTE(vt), BYTE(vt >> 8)};
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IPersistStream* ps = nullptr;
    // The interface is obtained before anything is written, so a null object or one that cannot be
    // saved leaves the stream untouched.
    if (!punkVal ||
        FAILED(punkVal->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps))) || !ps)
      return E_NOINTERFACE;
    HRESULT hr = WriteAll(pStream, head, 2);
    if (SUCCEEDED(hr)) hr = OleSaveToStream(ps, pStream);
    ps->Release();
    return hr;
  }
  if (vt == VT_BSTR) {
    HRESULT hr = WriteAll(pStream, head, 2);
    if (FAILED(hr)) return hr;
    CComBSTR s;
    s.m_str = bstrVal;  // borrowed for the write
    hr = s.WriteToStream(pStream);
    // The string still belongs to this variant; without this reset the destructor of s would free
    // it.
    s.m_str = nullptr;
    return hr;
  }
  if (vt == VT_EMPTY || vt == VT_NULL) return WriteAll(pStream, head, 2);
  ULONG size = lr::detail::FixedSize(vt);
  // Types without a fixed size, such as arrays, references and VT_DECIMAL, are refused before the
  // type is written.
  if (!size) return DISP_E_BADVARTYPE;
  HRESULT hr = WriteAll(pStream, head, 2);
  if (FAILED(hr)) return hr;
  BYTE bytes[8];
  std::uint64_t v = 0;
  std::memcpy(&v, &llVal, size);
  // The lowest byte goes first: a VT_I4 of 258 is written as 02 01 00 00.
  for (ULONG i = 0; i < size; ++i) bytes[i] = BYTE(v >> (8 * i));
  return WriteAll(pStream, bytes, size);
}

HRESULT CComVariant::ReadFromStream(IStream* pStream) noexcept {
  if (!pStream) return E_INVALIDARG;
  BYTE head[2];
  HRESULT hr = ReadAll(pStream, head, 2);
  if (FAILED(hr)) return hr;
  VARTYPE t = static_cast<VARTYPE>(head[0] | (head[1] << 8));
  // The value is built in tmp, so a failed read leaves this variant unchanged, although the stream
  // has moved on.
  CComVariant tmp;
  if (t == VT_UNKNOWN || t == VT_DISPATCH) {
    void* p = nullptr;
    // An object that cannot be made or loaded reads as a null object.
    if (FAILED(OleLoadFromStream(pStream, t == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
      p = nullptr;
    // The loaded pointer already carries a reference, which tmp takes over without another AddRef.
    tmp.punkVal = static_cast<IUnknown*>(p);
    tmp.vt = t;
  } else if (t == VT_BSTR) {
    CComBSTR s;
    hr = s.ReadFromStream(pStream);
    if (FAILED(hr)) return hr;
    // Detach passes the string on, so the destructor of s does not free it.
    tmp.bstrVal = s.Detach();
    tmp.vt = VT_BSTR;
  } else if (t == VT_EMPTY || t == VT_NULL) {
    tmp.vt = t;
  } else {
    ULONG size = lr::detail::FixedSize(t);
    if (!size) return DISP_E_BADVARTYPE;
    BYTE bytes[8];
    hr = ReadAll(pStream, bytes, size);
    if (FAILED(hr)) return hr;
    std::uint64_t v = 0;
    // Rebuilds the number from the order WriteToStream uses: 02 01 00 00 gives 258.
    for (ULONG i = 0; i < size; ++i) v |= std::uint64_t(bytes[i]) << (8 * i);
    std::memcpy(&tmp.llVal, &v, size);
    tmp.vt = t;
  }
  hr = Clear();
  if (FAILED(hr)) return hr;
  // This variant is empty after Clear, so the swap gives it the new value and leaves tmp nothing
  // to release.
  Swap(tmp);
  return S_OK;
}

