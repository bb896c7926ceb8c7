// Value wrappers: CComBSTR and CComVariant (HRESULT-returning, familiar
// spelling), lr::bstr and lr::variant (value classes that throw com_error).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/strconv.h"
#include "com/stream.h"
#include "com/types.h"

// ---------------------------------------------------------------------------
// CComBSTR: owns one BSTR. Constructors throw com_error(E_OUTOFMEMORY) when
// the string cannot be allocated; the other members return an HRESULT.
// ---------------------------------------------------------------------------
class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  CComBSTR(std::nullptr_t) noexcept {}
  // nSize characters, all zero.
  explicit CComBSTR(int nSize);
  // The first nSize characters of sz (zero characters when sz is null).
  CComBSTR(int nSize, LPCOLESTR sz);
  CComBSTR(LPCOLESTR psz);
  CComBSTR(std::u16string_view s);
  CComBSTR(const CComBSTR& src);
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src);
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
      SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR psz);
  CComBSTR& operator=(std::u16string_view s) { return *this = CComBSTR(s); }

  UINT Length() const noexcept { return SysStringLen(m_str); }
  UINT ByteLength() const noexcept { return SysStringByteLen(m_str); }
  // A new copy (embedded NULs kept); null for a null string.
  BSTR Copy() const noexcept {
    return m_str ? SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), ByteLength())
                 : nullptr;
  }
  HRESULT CopyTo(BSTR* pbstr) const noexcept {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    return (m_str && !*pbstr) ? E_OUTOFMEMORY : S_OK;
  }
  // Takes ownership of src.
  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }

  HRESULT Append(const OLECHAR* pch, UINT cch) noexcept;
  HRESULT Append(LPCOLESTR psz) noexcept;
  HRESULT Append(const CComBSTR& s) noexcept { return AppendBSTR(s.m_str); }
  HRESULT Append(std::u16string_view s) noexcept {
    return Append(s.data(), static_cast<UINT>(s.size()));
  }
  HRESULT Append(OLECHAR ch) noexcept { return Append(&ch, 1); }
  HRESULT AppendBSTR(BSTR p) noexcept { return Append(p, SysStringLen(p)); }
  CComBSTR& operator+=(const CComBSTR& s) {
    if (FAILED(Append(s))) throw lr::com_error(E_OUTOFMEMORY);
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR psz) {
    if (FAILED(Append(psz))) throw lr::com_error(E_OUTOFMEMORY);
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  // For [out] parameters; whatever the string held is not freed.
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }

  // Content comparison (all characters; a null string equals an empty one).
  bool operator==(const CComBSTR& s) const noexcept { return Compare(s.m_str, s.Length()) == 0; }
  bool operator==(LPCOLESTR psz) const noexcept;
  bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }
  bool operator<(const CComBSTR& s) const noexcept { return Compare(s.m_str, s.Length()) < 0; }

  // The length-prefixed form: 4 bytes n (little-endian; 0 for a null string,
  // else the byte length plus 2), then n bytes: the characters and a zero
  // character.
  HRESULT WriteToStream(IStream* pStream) const noexcept;
  // Reads that form back; a short read gives E_FAIL and leaves the string
  // as it was.
  HRESULT ReadFromStream(IStream* pStream) noexcept;

  BSTR m_str = nullptr;

 private:
  int Compare(const OLECHAR* p, UINT n) const noexcept;
};

// ---------------------------------------------------------------------------
// CComVariant: a VARIANT that clears itself. Constructors throw
// com_error(E_OUTOFMEMORY) when a copy cannot be made.
// ---------------------------------------------------------------------------
class CComVariant : public VARIANT {
 public:
  CComVariant() noexcept { VariantInit(this); }
  ~CComVariant() { VariantClear(this); }
  CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
  CComVariant(CComVariant&& src) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
    VariantInit(&src);
  }
  CComVariant(const VARIANT& src);
  CComVariant(LPCOLESTR psz);  // VT_BSTR (null text: a null BSTR)
  CComVariant(std::u16string_view s);
  CComVariant(const CComBSTR& s);
  CComVariant(const char*) = delete;  // no narrow texts: say u"..."
  CComVariant(bool b) noexcept { Set(VT_BOOL).boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  CComVariant(BYTE v) noexcept { Set(VT_UI1).bVal = v; }
  CComVariant(CHAR v) noexcept { Set(VT_I1).cVal = v; }
  CComVariant(SHORT v) noexcept { Set(VT_I2).iVal = v; }
  CComVariant(USHORT v) noexcept { Set(VT_UI2).uiVal = v; }
  // VT_I4, VT_INT or VT_ERROR.
  CComVariant(INT v, VARTYPE vtSrc = VT_I4) noexcept {
    Set(vtSrc == VT_INT || vtSrc == VT_ERROR ? vtSrc : VARTYPE(VT_I4)).lVal = v;
  }
  // VT_UI4 or VT_UINT.
  CComVariant(UINT v, VARTYPE vtSrc = VT_UI4) noexcept {
    Set(vtSrc == VT_UINT ? vtSrc : VARTYPE(VT_UI4)).ulVal = v;
  }
  CComVariant(LONGLONG v) noexcept { Set(VT_I8).llVal = v; }
  CComVariant(ULONGLONG v) noexcept { Set(VT_UI8).ullVal = v; }
  CComVariant(FLOAT v) noexcept { Set(VT_R4).fltVal = v; }
  // VT_R8 or VT_DATE.
  CComVariant(DOUBLE v, VARTYPE vtSrc = VT_R8) noexcept {
    Set(vtSrc == VT_DATE ? vtSrc : VARTYPE(VT_R8)).dblVal = v;
  }
  CComVariant(CY v) noexcept { Set(VT_CY).cyVal = v; }
  CComVariant(const DECIMAL& v) noexcept {
    decVal = v;
    vt = VT_DECIMAL;
  }
  CComVariant(IDispatch* p) noexcept;  // VT_DISPATCH, AddRef
  CComVariant(IUnknown* p) noexcept;   // VT_UNKNOWN, AddRef
  // VT_ARRAY | element type, a copy of the array.
  CComVariant(const SAFEARRAY* psa);

  CComVariant& operator=(const CComVariant& src) {
    if (this != std::addressof(src)) {
      CComVariant tmp(src);
      Swap(tmp);
    }
    return *this;
  }
  CComVariant& operator=(CComVariant&& src) noexcept {
    if (this != std::addressof(src)) Swap(src);
    return *this;
  }
  template <class T>
  CComVariant& operator=(const T& v) {
    CComVariant tmp(v);
    Swap(tmp);
    return *this;
  }

  HRESULT Clear() noexcept { return VariantClear(this); }
  HRESULT Copy(const VARIANT* pSrc) noexcept {
    if (!pSrc) return E_POINTER;
    return VariantCopy(this, pSrc);
  }
  // Takes over *pSrc's value (pSrc becomes VT_EMPTY).
  HRESULT Attach(VARIANT* pSrc) noexcept;
  // Moves the value into *pDest (cleared first); this becomes VT_EMPTY.
  HRESULT Detach(VARIANT* pDest) noexcept;
  // Converts pSrc (this when null) to vtNew into this; on failure this
  // keeps its value.
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept {
    CComVariant tmp;
    HRESULT hr = VariantChangeType(&tmp, pSrc ? pSrc : this, 0, vtNew);
    if (SUCCEEDED(hr)) Swap(tmp);
    return hr;
  }
  // A copy of the string of a VT_BSTR variant; DISP_E_TYPEMISMATCH else.
  HRESULT CopyTo(BSTR* pstrDest) const noexcept;

  // Same type and same value (strings by content, interfaces by pointer).
  bool operator==(const VARIANT& v) const noexcept;
  bool operator==(const CComVariant& v) const noexcept {
    return *this == static_cast<const VARIANT&>(v);
  }

  // The variant's stream form: its VARTYPE (2 bytes), then the value:
  // numbers as their bytes, a string in the length-prefixed form, an
  // object as its class identifier and its IPersistStream data (an object
  // without IPersistStream cannot be written).
  HRESULT WriteToStream(IStream* pStream) const noexcept;
  // Reads that form. An object that cannot be created or loaded reads as
  // a null object, and the read still succeeds.
  HRESULT ReadFromStream(IStream* pStream) noexcept;

  void Swap(CComVariant& other) noexcept {
    VARIANT t;
    std::memcpy(&t, static_cast<VARIANT*>(this), sizeof(VARIANT));
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
    std::memcpy(static_cast<VARIANT*>(&other), &t, sizeof(VARIANT));
  }

 private:
  VARIANT& Set(VARTYPE t) noexcept {
    VariantInit(this);
    vt = t;
    return *this;
  }
};

namespace lr {

// Same type and same value (strings by content, interfaces by pointer).
bool VariantEquals(const VARIANT& a, const VARIANT& b) noexcept;

// ---------------------------------------------------------------------------
// lr::bstr: a BSTR value class (each copy owns its own string). Failures
// throw com_error: E_OUTOFMEMORY, E_INVALIDARG for text that is not valid
// UTF-8 or UTF-16.
// ---------------------------------------------------------------------------
class bstr {
 public:
  bstr() noexcept = default;
  bstr(std::nullptr_t) noexcept {}
  bstr(LPCOLESTR s);
  bstr(std::u16string_view s);
  bstr(const std::u16string& s) : bstr(std::u16string_view(s)) {}
  // UTF-8 text.
  bstr(const char* utf8);
  bstr(const std::string& utf8);
  // copy == false takes ownership of s.
  bstr(BSTR s, bool copy);
  bstr(const bstr& other);
  bstr(bstr&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
  ~bstr() { SysFreeString(s_); }

  bstr& operator=(const bstr& other) {
    if (this != std::addressof(other)) {
      bstr tmp(other);
      std::swap(s_, tmp.s_);
    }
    return *this;
  }
  bstr& operator=(bstr&& other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }

  operator BSTR() const noexcept { return s_; }
  BSTR GetBSTR() const noexcept { return s_; }
  // For [out] parameters: frees the string first.
  BSTR* GetAddress() noexcept {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  // A new copy for the caller (an [out] BSTR); null for a null string.
  BSTR copy() const;
  void Attach(BSTR s) noexcept {
    if (s != s_) {
      SysFreeString(s_);
      s_ = s;
    }
  }
  BSTR Detach() noexcept {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }

  UINT length() const noexcept { return SysStringLen(s_); }
  bool empty() const noexcept { return length() == 0; }
  bool operator!() const noexcept { return s_ == nullptr; }
  std::u16string_view view() const noexcept { return {s_ ? s_ : u"", length()}; }
  std::u16string str() const { return std::u16string(view()); }
  explicit operator std::u16string() const { return str(); }
  // Throws E_INVALIDARG when the text holds a lone surrogate.
  std::string utf8() const;

  bstr& operator+=(const bstr& other);
  friend bstr operator+(const bstr& a, const bstr& b) {
    bstr r(a);
    r += b;
    return r;
  }
  bool operator==(const bstr& other) const noexcept { return view() == other.view(); }
  bool operator==(LPCOLESTR s) const noexcept {
    return view() == std::u16string_view(s ? s : u"");
  }
  bool operator<(const bstr& other) const noexcept { return view() < other.view(); }

 private:
  BSTR s_ = nullptr;
};

// ---------------------------------------------------------------------------
// lr::variant: a CComVariant whose failures throw com_error, with typed
// extraction through the platform's conversion.
// ---------------------------------------------------------------------------
class variant : public CComVariant {
 public:
  using CComVariant::CComVariant;
  variant() noexcept = default;
  variant(const variant& src) = default;
  variant(variant&& src) noexcept = default;
  variant(const bstr& s) : CComVariant(s.view()) {}
  variant& operator=(const variant& src) = default;
  variant& operator=(variant&& src) noexcept = default;
  template <class T>
  variant& operator=(const T& v) {
    variant tmp(v);
    Swap(tmp);
    return *this;
  }

  void Clear() { Check(VariantClear(this)); }
  void ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) {
    HRESULT hr = CComVariant::ChangeType(vtNew, pSrc);
    if (FAILED(hr)) throw com_error(hr);
  }
  // Attach / Detach as in CComVariant, throwing on failure.
  void Attach(VARIANT* pSrc) { Check(CComVariant::Attach(pSrc)); }
  void Detach(VARIANT* pDest) { Check(CComVariant::Detach(pDest)); }

  // The value as another type (converted when the variant holds another).
  operator SHORT() const { return As(VT_I2).iVal; }
  operator LONG() const { return As(VT_I4).lVal; }
  operator LONGLONG() const { return As(VT_I8).llVal; }
  operator BYTE() const { return As(VT_UI1).bVal; }
  operator FLOAT() const { return As(VT_R4).fltVal; }
  operator DOUBLE() const { return As(VT_R8).dblVal; }
  operator bool() const { return As(VT_BOOL).boolVal != VARIANT_FALSE; }
  operator bstr() const {
    if (vt == VT_BSTR) return bstr(bstrVal, true);
    variant v = As(VT_BSTR);
    return bstr(v.bstrVal, true);
  }
  std::u16string str() const { return static_cast<bstr>(*this).str(); }
  com_ptr<IDispatch> dispatch() const {
    variant v = As(VT_DISPATCH);
    return com_ptr<IDispatch>(v.pdispVal);
  }
  com_ptr<IUnknown> unknown() const {
    variant v = As(VT_UNKNOWN);
    return com_ptr<IUnknown>(v.punkVal);
  }

 private:
  variant As(VARTYPE t) const {
    if (vt == t) return *this;
    variant v;
    v.ChangeType(t, this);
    return v;
  }
};

}  // namespace lr
