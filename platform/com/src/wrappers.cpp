// CComBSTR, CComVariant and lr::bstr members that are not inline (the
// stream form of CComVariant is in wrappers_stream.cpp).
#include "com/wrappers.h"

#include <cstring>
#include <vector>

#include "stream_io.h"
#include "vt_size.h"

namespace {

// Allocates a BSTR the caller owns. With a null p the characters are left unset, and n = 0 still
// gives an allocated empty string rather than null.
BSTR CopyOrThrow(const OLECHAR* p, std::size_t n) {
  // The length is checked before the cast to UINT, which would otherwise cut a huge value down to
  // a small one.
  if (n > 0x7FFFFFF0u) throw lr::com_error(E_OUTOFMEMORY);
  BSTR s = SysAllocStringLen(p, static_cast<UINT>(n));
  if (!s) throw lr::com_error(E_OUTOFMEMORY);
  return s;
}

// The pointer must not be null and the text must end in NUL; the callers test for null first.
std::size_t StrLen(LPCOLESTR p) {
  std::size_t n = 0;
  while (p[n]) ++n;
  return n;
}

}  // namespace

using lr::detail::ReadAll;
using lr::detail::WriteAll;

// ---------------------------------------------------------------------------
// CComBSTR
// ---------------------------------------------------------------------------
CComBSTR::CComBSTR(int nSize) {
  if (nSize < 0) throw lr::com_error(E_INVALIDARG);
  m_str = CopyOrThrow(nullptr, static_cast<std::size_t>(nSize));
}

CComBSTR::CComBSTR(int nSize, LPCOLESTR sz) {
  if (nSize < 0) throw lr::com_error(E_INVALIDARG);
  // Takes exactly nSize characters, embedded NULs included, so sz must hold that many. A null sz
  // gives an empty string instead of nSize unset characters.
  m_str = CopyOrThrow(sz, sz ? static_cast<std::size_t>(nSize) : 0);
}

CComBSTR::CComBSTR(LPCOLESTR psz) {
  // A null pointer allocates nothing, unlike an empty text, which allocates an empty string.
  if (psz) m_str = CopyOrThrow(psz, StrLen(psz));
}

CComBSTR::CComBSTR(std::u16string_view s) : m_str(CopyOrThrow(s.data(), s.size())) {}

CComBSTR::CComBSTR(const CComBSTR& src) {
  if (src.m_str) {
    m_str = src.Copy();
    // The source is known to be non-null here, so a null copy can only mean that the allocation
    // failed.
    if (!m_str) throw lr::com_error(E_OUTOFMEMORY);
  }
}

CComBSTR& CComBSTR::operator=(const CComBSTR& src) {
  if (this != std::addressof(src)) {
    // The copy is made before the swap, so an exception leaves this string unchanged; the old one
    // goes away with tmp.
    CComBSTR tmp(src);
    std::swap(m_str, tmp.m_str);
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR psz) {
  // Assigning the object's own pointer is a no-op. A pointer into the middle of the string also
  // works, since it is copied before the old text is released.
  if (psz != m_str) {
    CComBSTR tmp(psz);
    std::swap(m_str, tmp.m_str);
  }
  return *this;
}

HRESULT CComBSTR::Append(const OLECHAR* pch, UINT cch) noexcept {
  if (cch == 0) {
    // Appending nothing to a null string still makes it an empty string.
    if (!m_str) {
      m_str = SysAllocStringLen(nullptr, 0);
      if (!m_str) return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  if (!pch) return E_POINTER;
  UINT old = Length();
  // Subtracting from the limit instead of adding keeps a large cch from wrapping the sum.
  if (cch > 0x7FFFFFF0u - old) return E_OUTOFMEMORY;
  // A new block is filled before the old one is freed, so a failed allocation leaves the string as
  // it was. SysAllocStringLen also places the terminating NUL after old + cch characters.
  BSTR n = SysAllocStringLen(nullptr, old + cch);
  if (!n) return E_OUTOFMEMORY;
  if (old) std::memcpy(n, m_str, old * sizeof(OLECHAR));
  // pch may point into m_str: it is still alive here.
  std::memcpy(n + old, pch, cch * sizeof(OLECHAR));
  SysFreeString(m_str);
  m_str = n;
  return S_OK;
}

HRESULT CComBSTR::Append(LPCOLESTR psz) noexcept {
  // A null pointer changes nothing, while an empty text reaches the other overload with a count of
  // 0 and turns a null string into an empty one.
  if (!psz) return S_OK;
  std::size_t n = StrLen(psz);
  if (n > 0x7FFFFFF0u) return E_OUTOFMEMORY;
  return Append(psz, static_cast<UINT>(n));
}

bool CComBSTR::operator==(LPCOLESTR psz) const noexcept {
  // Null equals both a null and an empty string.
  if (!psz) return Length() == 0;
  std::size_t n = StrLen(psz);
  // psz ends at its first NUL, so a string with an embedded NUL cannot equal it: the lengths
  // differ. Testing the full n also rules out a length cut by the cast.
  return Compare(psz, static_cast<UINT>(n)) == 0 && n == Length();
}

// Compares code units, not by locale or case, and counts embedded NULs. Null ranks as empty, and a
// prefix sorts first: ab comes before abc.
int CComBSTR::Compare(const OLECHAR* p, UINT n) const noexcept {
  std::u16string_view a(m_str ? m_str : u"", Length());
  std::u16string_view b(p ? p : u"", p ? n : 0);
  return a.compare(b);
}

HRESULT CComBSTR::WriteToStream(IStream* pStream) const noexcept {
  if (!pStream) return E_INVALIDARG;
  // The count includes the NUL, which keeps null and empty apart: null is written as 0, an empty
  // string as 2, and ab as 6.
  ULONG cb = m_str ? ByteLength() + sizeof(OLECHAR) : 0;
  BYTE prefix[4] = {BYTE(cb), BYTE(cb >> 8), BYTE(cb >> 16), BYTE(cb >> 24)};
  HRESULT hr = WriteAll(pStream, prefix, 4);
  if (FAILED(hr) || cb == 0) return hr;
  return WriteAll(pStream, m_str, cb);  // the characters and their NUL
}

HRESULT CComBSTR::ReadFromStream(IStream* pStream) noexcept {
  if (!pStream) return E_INVALIDARG;
  BYTE prefix[4];
  HRESULT hr = ReadAll(pStream, prefix, 4);
  if (FAILED(hr)) return hr;
  ULONG cb = ULONG(prefix[0]) | (ULONG(prefix[1]) << 8) | (ULONG(prefix[2]) << 16) |
             (ULONG(prefix[3]) << 24);
  if (cb == 0) {
    Empty();
    return S_OK;
  }
  // A count other than 0 must cover at least the NUL and whole characters.
  if (cb < sizeof(OLECHAR) || cb % sizeof(OLECHAR) != 0) return E_FAIL;
  // Read in pieces so that a damaged count cannot make a huge allocation.
  std::vector<char> bytes;
  // The method is noexcept, so an exception from the vector would end the program unless it is
  // turned into an error code here.
  try {
    constexpr ULONG kChunk = 64 * 1024;
    while (bytes.size() < cb) {
      // A count of 150000 is read as 65536, 65536 and 18928 bytes; a stream that ends early fails
      // after at most one piece too many.
      ULONG want = std::min<ULONG>(kChunk, cb - static_cast<ULONG>(bytes.size()));
      std::size_t at = bytes.size();
      bytes.resize(at + want);
      hr = ReadAll(pStream, bytes.data() + at, want);
      if (FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The last two bytes are the written NUL and are not part of the length. The member is replaced
  // only now, so a failed read keeps the old string.
  BSTR s = SysAllocStringByteLen(bytes.data(), cb - sizeof(OLECHAR));
  if (!s) return E_OUTOFMEMORY;
  Attach(s);
  return S_OK;
}

// ---------------------------------------------------------------------------
// CComVariant
// ---------------------------------------------------------------------------
CComVariant::CComVariant(const VARIANT& src) {
  VariantInit(this);
  HRESULT hr = VariantCopy(this, &src);
  if (FAILED(hr)) throw lr::com_error(hr);
}

CComVariant::CComVariant(LPCOLESTR psz) {
  VariantInit(this);
  // A null pointer still makes a VT_BSTR, holding a null string.
  bstrVal = psz ? CopyOrThrow(psz, StrLen(psz)) : nullptr;
  vt = VT_BSTR;
}

CComVariant::CComVariant(std::u16string_view s) {
  VariantInit(this);
  bstrVal = CopyOrThrow(s.data(), s.size());
  vt = VT_BSTR;
}

CComVariant::CComVariant(const CComBSTR& s) {
  VariantInit(this);
  bstrVal = s.Copy();
  // Copy gives null for a null string too, so the source tells that case from a failed allocation.
  if (s.m_str && !bstrVal) throw lr::com_error(E_OUTOFMEMORY);
  vt = VT_BSTR;
}

CComVariant::CComVariant(IDispatch* p) noexcept {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = p;
  // The variant holds a reference of its own; a null pointer is allowed and keeps the type.
  if (p) p->AddRef();
}

CComVariant::CComVariant(IUnknown* p) noexcept {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = p;
  if (p) p->AddRef();
}

CComVariant::CComVariant(const SAFEARRAY* psa) {
  VariantInit(this);
  if (!psa) throw lr::com_error(E_INVALIDARG);
  SAFEARRAY* copy = nullptr;
  HRESULT hr = SafeArrayCopy(const_cast<SAFEARRAY*>(psa), &copy);
  if (FAILED(hr)) throw lr::com_error(hr);
  parray = copy;
  // The element type comes from the array itself: an array of VT_I4 becomes VT_ARRAY | VT_I4.
  vt = VT_ARRAY | psa->vt;
}

HRESULT CComVariant::Attach(VARIANT* pSrc) noexcept {
  if (!pSrc) return E_INVALIDARG;
  if (pSrc == this) return S_OK;
  // The old value is released first; if that fails, pSrc keeps its value. Afterwards pSrc is
  // empty, so the value has a single owner.
  HRESULT hr = Clear();
  if (FAILED(hr)) return hr;
  std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
  VariantInit(pSrc);
  return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* pDest) noexcept {
  if (!pDest) return E_POINTER;
  if (pDest == this) return S_OK;
  // pDest is cleared before it is overwritten, so it must hold an initialised VARIANT. If clearing
  // fails, this object keeps its value.
  HRESULT hr = VariantClear(pDest);
  if (FAILED(hr)) return hr;
  std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
  VariantInit(this);
  return S_OK;
}

// The result belongs to the caller. The old content of pstrDest is overwritten, not freed, and a
// null string counts as success with a null result.
HRESULT CComVariant::CopyTo(BSTR* pstrDest) const noexcept {
  if (!pstrDest) return E_POINTER;
  *pstrDest = nullptr;
  if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  if (!bstrVal) return S_OK;
  *pstrDest = SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal),
                                    SysStringByteLen(bstrVal));
  return *pstrDest ? S_OK : E_OUTOFMEMORY;
}

bool CComVariant::operator==(const VARIANT& v) const noexcept { return lr::VariantEquals(*this, v); }

namespace lr {

bool VariantEquals(const VARIANT& a, const VARIANT& b) noexcept {
  if (a.vt != b.vt) return false;
  VARTYPE vt = a.vt;
  // References and arrays are compared by pointer: two separate arrays with equal elements are
  // unequal.
  if (vt & (VT_BYREF | VT_ARRAY)) return a.byref == b.byref;
  switch (vt) {
    case VT_EMPTY: case VT_NULL:
      return true;
    case VT_BSTR:
      // A null string equals an empty one, and embedded NULs take part in the comparison.
      return std::u16string_view(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal)) ==
             std::u16string_view(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
    case VT_UNKNOWN: case VT_DISPATCH:
      return a.punkVal == b.punkVal;
    case VT_R4:
      // Compared as numbers, not bits: 0.0 equals -0.0, and a NaN is unequal even to itself.
      return a.fltVal == b.fltVal;
    case VT_R8: case VT_DATE:
      return a.dblVal == b.dblVal;
    case VT_DECIMAL:
      // Compares the representation, so 1.0 (10 with scale 1) and 1.00 (100 with scale 2) are
      // unequal.
      return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign &&
             a.decVal.Hi32 == b.decVal.Hi32 && a.decVal.Lo64 == b.decVal.Lo64;
    default: {
      ULONG size = lr::detail::FixedSize(vt);
      // Only the bytes of the type are compared, since the rest of the union may hold leftovers. A
      // type of size 0 is unequal even to itself.
      return size && std::memcmp(&a.llVal, &b.llVal, size) == 0;
    }
  }
}

// ---------------------------------------------------------------------------
// bstr
// ---------------------------------------------------------------------------
bstr::bstr(LPCOLESTR s) {
  if (s) s_ = CopyOrThrow(s, StrLen(s));
}

bstr::bstr(std::u16string_view s) : s_(CopyOrThrow(s.data(), s.size())) {}

bstr::bstr(const char* utf8) {
  if (utf8) *this = bstr(std::string(utf8));
}

bstr::bstr(const std::string& utf8) {
  std::optional<std::u16string> w = Utf8ToUtf16(utf8);
  if (!w) throw com_error(E_INVALIDARG);
  s_ = CopyOrThrow(w->data(), w->size());
}

// With copy false the object takes over s, and the caller must no longer free it.
bstr::bstr(BSTR s, bool copy) {
  if (!copy) {
    s_ = s;
  } else if (s) {
    s_ = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
    if (!s_) throw com_error(E_OUTOFMEMORY);
  }
}

bstr::bstr(const bstr& other) : bstr(other.s_, true) {}

// The caller owns the returned string and must free it; null stays null.
BSTR bstr::copy() const {
  if (!s_) return nullptr;
  BSTR c = SysAllocStringByteLen(reinterpret_cast<const char*>(s_), SysStringByteLen(s_));
  if (!c) throw com_error(E_OUTOFMEMORY);
  return c;
}

std::string bstr::utf8() const {
  std::optional<std::string> s = Utf16ToUtf8(view());
  if (!s) throw com_error(E_INVALIDARG);
  return *s;
}

bstr& bstr::operator+=(const bstr& other) {
  std::u16string joined;
  joined.reserve(length() + other.length());
  joined.append(view());
  joined.append(other.view());
  // The joined text is complete before s_ is freed, so appending a string to itself works and an
  // exception leaves it unchanged. Two null strings join to an empty one.
  BSTR n = CopyOrThrow(joined.data(), joined.size());
  SysFreeString(s_);
  s_ = n;
  return *this;
}

}  // namespace lr
