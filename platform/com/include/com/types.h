// Basic types of the component object runtime: integer and string types,
// HRESULT codes, GUIDs, IUnknown, IDispatch, BSTR, VARIANT and SAFEARRAY.
// Everything above the platform layer includes this header (directly or
// through com/com.h) and speaks in these terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// ---------------------------------------------------------------------------
// Integer and character types
// ---------------------------------------------------------------------------
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;
using OLE_COLOR = DWORD;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;

// A loaded library is known by its load base address, as on the original
// platform (see com/dl.h).
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

using OLECHAR = char16_t;
using WCHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using BSTR = OLECHAR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All sixteen bits are set, so ~VARIANT_TRUE is VARIANT_FALSE. This is not the BOOL value TRUE: a
// VARIANT_BOOL given TRUE holds 1, which is nonzero but compares unequal to VARIANT_TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Interface method declarations, in the familiar spelling.
#define STDMETHODCALLTYPE
// The macro takes only the name; the parameter list follows the closing parenthesis, so
// STDMETHOD(Revert)() = 0 becomes virtual HRESULT Revert() = 0. Methods take their vtable slots in
// declaration order, so reordering or inserting one breaks modules built against the old layout.
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name
// Carries no virtual, because C++ does not allow that keyword on a definition outside the class.
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0

// ---------------------------------------------------------------------------
// HRESULT values
// ---------------------------------------------------------------------------
#define LR_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))

// Tests the sign bit alone, so S_FALSE (1) counts as success too. Code that must tell S_FALSE from
// S_OK has to compare the value itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
  // Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and passes
  // unchanged. Anything else keeps its low 16 bits and gains the failure bit and facility 7: 5
  // becomes 0x80070005, which is E_ACCESSDENIED.
  return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                      : LR_HR((x & 0x0000FFFFu) | 0x80070000u);
}
constexpr HRESULT MAKE_HRESULT(DWORD sev, DWORD fac, DWORD code) {
  // Nothing is masked, so a code above 0xFFFF would spill into the facility bits. For example, (1,
  // 4, 0x154) gives 0x80000000 | 0x00040000 | 0x154 = 0x80040154, REGDB_E_CLASSNOTREG.
  return LR_HR((sev << 31) | (fac << 16) | code);
}
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
// The cast to unsigned keeps the shift from copying the sign bit downwards, and the mask then
// drops the severity bit: 0x80070005 shifts to 0x8007 and yields 7.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT NOERROR = 0;

constexpr HRESULT E_NOTIMPL = LR_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = LR_HR(0x80004002);
constexpr HRESULT E_POINTER = LR_HR(0x80004003);
constexpr HRESULT E_ABORT = LR_HR(0x80004004);
constexpr HRESULT E_FAIL = LR_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = LR_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = LR_HR(0x80070005);
constexpr HRESULT E_HANDLE = LR_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = LR_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = LR_HR(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = LR_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = LR_HR(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = LR_HR(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = LR_HR(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = LR_HR(0x80040152);
constexpr HRESULT REGDB_E_CLASSNOTREG = LR_HR(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = LR_HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = LR_HR(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = LR_HR(0x800401F9);
constexpr HRESULT SELFREG_E_TYPELIB = LR_HR(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = LR_HR(0x80040201);
constexpr HRESULT OLE_E_BLANK = LR_HR(0x80040007);
constexpr HRESULT OLE_E_NOCONNECTION = LR_HR(0x80040004);
constexpr HRESULT OLE_E_NOTRUNNING = LR_HR(0x80040005);
// A success code despite its nonzero facility: the top bit is clear, so SUCCEEDED accepts it.
constexpr HRESULT OLE_S_USEREG = LR_HR(0x00040000);
constexpr HRESULT DV_E_FORMATETC = LR_HR(0x80040064);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = LR_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = LR_HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = LR_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = LR_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = LR_HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = LR_HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = LR_HR(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = LR_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = LR_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = LR_HR(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = LR_HR(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = LR_HR(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = LR_HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = LR_HR(0x8002000F);
constexpr HRESULT DISP_E_BADCALLEE = LR_HR(0x80020010);
constexpr HRESULT DISP_E_NOTACOLLECTION = LR_HR(0x80020011);
constexpr HRESULT DISP_E_DIVBYZERO = LR_HR(0x80020012);

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = LR_HR(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = LR_HR(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = LR_HR(0x80029C4A);

// This value and the next equal SELFREG_E_TYPELIB and SELFREG_E_CLASS. Such a code has a meaning
// only together with the interface that returned it, and one switch cannot have a case for both
// names.
constexpr HRESULT CONNECT_E_NOCONNECTION = LR_HR(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = LR_HR(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = LR_HR(0x80040202);
constexpr HRESULT CONNECT_E_OVERRIDDEN = LR_HR(0x80040203);

constexpr HRESULT STG_E_INVALIDFUNCTION = LR_HR(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = LR_HR(0x80030002);
constexpr HRESULT STG_E_PATHNOTFOUND = LR_HR(0x80030003);
constexpr HRESULT STG_E_ACCESSDENIED = LR_HR(0x80030005);
constexpr HRESULT STG_E_INVALIDPOINTER = LR_HR(0x80030009);
// Shares the low word 0x57 with E_INVALIDARG but has facility 3 instead of 7, so a comparison with
// one does not match the other.
constexpr HRESULT STG_E_INVALIDPARAMETER = LR_HR(0x80030057);
constexpr HRESULT STG_E_WRITEFAULT = LR_HR(0x8003001D);
constexpr HRESULT STG_E_READFAULT = LR_HR(0x8003001E);
constexpr HRESULT STG_E_FILEALREADYEXISTS = LR_HR(0x80030050);
constexpr HRESULT STG_E_INVALIDNAME = LR_HR(0x800300FC);
constexpr HRESULT STG_E_MEDIUMFULL = LR_HR(0x80030070);
constexpr HRESULT STG_E_REVERTED = LR_HR(0x80030102);

// ---------------------------------------------------------------------------
// GUIDs
// ---------------------------------------------------------------------------
struct GUID {
  // The fields add up to 4 + 2 + 2 + 8 = 16 bytes without padding. The first three are integers in
  // the machine's byte order, while Data4 is plain bytes, so a byte-wise file format has to treat
  // the two groups differently.
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool InlineIsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
inline bool IsEqualIID(const IID& a, const IID& b) { return a == b; }
inline bool IsEqualCLSID(const CLSID& a, const CLSID& b) { return a == b; }
// Lets a GUID be the key of std::map or std::set, whose default comparison uses this operator.
bool operator<(const GUID& a, const GUID& b);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces required, hex digits of
// either case). Returns false and leaves *out untouched on a bad text.
bool GuidFromString(const std::u16string& text, GUID* out);
bool GuidFromString(const std::string& text, GUID* out);
// Upper-case braced form.
std::u16string GuidToString(const GUID& g);
std::string GuidToUtf8(const GUID& g);
// A constexpr GUID literal from its parts, for generated code.
constexpr GUID MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t b0,
                        std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                        std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
  return GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

extern const GUID GUID_NULL;
extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_ITypeInfo;

// Passed as the hash argument of an unordered container, which then compares keys with operator==
// above. GUIDs that compare equal must therefore hash equal.
struct GuidHash {
  std::size_t operator()(const GUID& g) const noexcept;
};

// ---------------------------------------------------------------------------
// IUnknown
// ---------------------------------------------------------------------------
struct IUnknown {
  // These three methods fill the first vtable slots of every interface derived from IUnknown. A
  // successful query hands the caller a reference of its own, to be given back with Release.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;

 protected:
  // Protected, so deleting an object through an interface pointer does not compile and Release
  // stays the way to let go of it. Non-virtual, so it adds no vtable slot that would shift the
  // methods of derived interfaces.
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Associates an interface type with its IID: specialise through
// LR_DECLARE_IID(Interface, IID_Interface) in the header that declares it.
template <class T>
struct iid_traits;
// Specialises a template of the global namespace, so it has to be used there, after both the
// interface and its IID variable are declared. The closing semicolon is left to the user.
#define LR_DECLARE_IID(Itf, iidvar)                     \
  template <>                                           \
  struct iid_traits<Itf> {                              \
    static const IID& iid() { return iidvar; }          \
  }
template <class T>
inline const IID& uuidof() {
  // The primary iid_traits is declared but not defined, so asking for an interface without
  // LR_DECLARE_IID is a compile error rather than a wrong IID at run time.
  return iid_traits<T>::iid();
}
// Takes a type name only, since the argument becomes a template argument; an expression does not
// work here.
#define __uuidof(T) (::uuidof<T>())

LR_DECLARE_IID(IUnknown, IID_IUnknown);

// ---------------------------------------------------------------------------
// BSTR: a counted UTF-16 string; the byte length sits in the 4 bytes before
// the characters and a NUL follows them. A null BSTR is the empty string for
// every reader, but stays distinct from an allocated empty one.
// ---------------------------------------------------------------------------
BSTR SysAllocString(LPCOLESTR psz);
// Here cch counts characters, while the len of SysAllocStringByteLen counts bytes. Three
// characters give a byte prefix of 6, so SysStringLen reports 3 and SysStringByteLen 6. Because
// the length is stored, embedded NULs can be part of the string.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
BSTR SysAllocStringByteLen(const char* psz, UINT len);
int SysReAllocString(BSTR* pbstr, LPCOLESTR psz);
int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// ---------------------------------------------------------------------------
// VARIANT
// ---------------------------------------------------------------------------
enum VARENUM : VARTYPE {
  // Zero, so a VARIANT whose bytes are all zero is an empty one. VT_NULL is a separate state: a
  // value that is explicitly null, as in a database.
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  // Holds an SCODE in scode. With DISP_E_PARAMNOTFOUND it is the usual way to pass an optional
  // argument that was left out.
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_CLSID = 72,
  // From here on the values are modifier bits to be combined with a base type: VT_ARRAY | VT_I4 is
  // 0x2003, and masking with VT_TYPEMASK gives back 3. A test for vt == VT_I4 misses the array and
  // by-reference forms.
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit integer scaled by 10,000.
union CY {
  // The amount 1.5 is stored as 15000. The two halves in s put the low word first, which matches
  // this integer on a little-endian machine.
  LONGLONG int64;
  struct {
    ULONG Lo;
    LONG Hi;
  } s;
};

// 96-bit unsigned integer scaled by a power of ten (0..28), with a sign.
struct DECIMAL {
  // Stands first so that it falls on the vt of a VARIANT when the two are overlaid.
  USHORT wReserved;
  BYTE scale;
  BYTE sign;  // 0 or DECIMAL_NEG
  // The upper 32 bits of the 96-bit number; the value is (Hi32 * 2^64 + Lo64) / 10^scale. So 12.34
  // is Lo64 = 1234 with scale 2, and -0.5 is Lo64 = 5 with scale 1 and sign DECIMAL_NEG.
  ULONG Hi32;
  ULONGLONG Lo64;
};
constexpr BYTE DECIMAL_NEG = 0x80;

// VARIANT holds only pointers to these types, so declarations are enough. They also break a cycle,
// as IDispatch::Invoke takes VARIANT pointers in turn.
struct IDispatch;
struct IRecordInfo;
struct SAFEARRAY;

struct VARIANT {
  union {
    struct {
      // Tells which member of the union below is in use. With VT_BYREF the matching pointer member
      // applies: VT_BSTR reads bstrVal, VT_BYREF | VT_BSTR reads pbstrVal.
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // Two pointers wide, so on a 64-bit platform it widens the union to 16 bytes and the
        // VARIANT to 24. Code that steps through or copies VARIANTs must use sizeof, not a fixed
        // 16.
        struct {
          void* pvRecord;
          IRecordInfo* pRecInfo;
        } rec;
      };
    };
    // Lies outside the inner union because its 16 bytes start at the header: scale and sign cover
    // wReserved1, Hi32 the next two words, and Lo64 the start of the value.
    DECIMAL decVal;  // overlays vt with wReserved: set vt after the value
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// Marks raw storage as VT_EMPTY without releasing anything. On a VARIANT that already owns a
// string or an interface it would leak that value; VariantClear is the call for that case.
void VariantInit(VARIANT* pvarg);
HRESULT VariantClear(VARIANT* pvarg);
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);
// Differs from VariantCopy for a VT_BYREF source: it follows the pointer and stores the value
// itself, so the result does not depend on the caller's variable.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc);
// Conversions (VARIANT_NOVALUEPROP, VARIANT_ALPHABOOL ... flags in wFlags).
HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt);
// Separate bits that can be combined in wFlags. VARIANT_ALPHABOOL turns a boolean into the words
// True or False instead of -1 or 0.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// ---------------------------------------------------------------------------
// SAFEARRAY (one or more dimensions; the runtime uses one)
// ---------------------------------------------------------------------------
struct SAFEARRAYBOUND {
  // The last valid index is lLbound + cElements - 1: three elements from 1 run from 1 to 3. An
  // empty dimension has an upper bound one below its lower bound.
  ULONG cElements;
  LONG lLbound;
};
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  // Raised by SafeArrayLock and SafeArrayAccessData and lowered by their counterparts, so the
  // calls must pair up. While it is nonzero, destroying the array is refused with
  // DISP_E_ARRAYISLOCKED.
  ULONG cLocks;
  VARTYPE vt;  // element type
  void* pvData;
  // Has to stay the last member, since the bounds of further dimensions can only follow it in
  // memory; sizeof(SAFEARRAY) counts one.
  SAFEARRAYBOUND rgsabound[1];
};
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// nDim counts from 1, here and in SafeArrayGetUBound, so a one-dimensional array is asked with 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// For BSTR and interface elements pv is the pointer itself, not its address; for other types it
// points to the value. SafeArrayGetElement takes an address in every case.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Task allocator (counted arrays handed across interfaces).
void* CoTaskMemAlloc(SIZE_T cb);
void* CoTaskMemRealloc(void* pv, SIZE_T cb);
// Memory from this allocator has to come back here and not to delete or free. STATSTG::pwcsName in
// com/stream.h is one such case.
void CoTaskMemFree(void* pv);

// ---------------------------------------------------------------------------
// IDispatch
// ---------------------------------------------------------------------------
struct DISPPARAMS {
  // For f(a, b, c) rgvarg[0] is c and rgvarg[2] is a, so the first positional argument sits at
  // index cArgs - 1.
  VARIANTARG* rgvarg;       // arguments in reverse order
  // Entry i names rgvarg[i], so named arguments come first in the array, and cArgs includes them.
  // A property put passes its new value this way, as rgvarg[0] named DISPID_PROPERTYPUT.
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  // The three strings pass to the caller of Invoke, who frees them with SysFreeString.
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  // When this is not null, the caller runs it before reading the other fields, so the callee can
  // put off building the texts until they are wanted.
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Bits, not alternatives: a caller whose language cannot tell a call from a property read passes
// DISPATCH_METHOD | DISPATCH_PROPERTYGET, which is 3.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// What GetIDsOfNames stores for a name it does not know. Standard members use zero and negative
// numbers, which keeps them apart from an object's own positive ones.
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_INVARIANT = 0x007F;

// Type information of one interface or coclass, from the generated tables.
// The runtime's ITypeInfo is small: it is what IDispatch and
// IProvideClassInfo hand out, and what the runtime itself reads.
struct ITypeInfo;

struct IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // The first name is the member and the rest are names of its parameters; rgDispId needs room for
  // cNames entries.
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                           DISPID* rgDispId) = 0;
  // Carries out the member found by GetIDsOfNames. On DISP_E_EXCEPTION the details are in
  // pExcepInfo; on DISP_E_TYPEMISMATCH or DISP_E_PARAMNOTFOUND puArgErr receives the index into
  // rgvarg, which counts from the last argument.
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;
LR_DECLARE_IID(IDispatch, IID_IDispatch);
