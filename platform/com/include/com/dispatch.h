// Late binding over generated type information.
//
// tools/idlgen turns each IDL file into a header (interfaces, enums, GUIDs)
// and a source with constant tables: one lr::TypeInfoData per interface,
// dispinterface, coclass, enum and module, one lr::TypeLibData per library,
// and for every interface derived from IDispatch an invoker that unpacks
// DISPPARAMS into typed locals and calls the C++ method. This header holds
// the table types, the helpers the generated code calls, the runtime's
// small ITypeInfo, and the implementation templates IDispatchImpl,
// IProvideClassInfoImpl and IProvideClassInfo2Impl.
#pragma once

#include <functional>
#include <type_traits>

#include "com/types.h"

// ---------------------------------------------------------------------------
// Type description vocabulary
// ---------------------------------------------------------------------------
enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8
};
enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
};
enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_STDCALL = 4 };

constexpr USHORT PARAMFLAG_NONE = 0x00;
constexpr USHORT PARAMFLAG_FIN = 0x01;
constexpr USHORT PARAMFLAG_FOUT = 0x02;
constexpr USHORT PARAMFLAG_FLCID = 0x04;
constexpr USHORT PARAMFLAG_FRETVAL = 0x08;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr WORD FUNCFLAG_FRESTRICTED = 0x0001;
constexpr WORD FUNCFLAG_FSOURCE = 0x0002;
constexpr WORD FUNCFLAG_FBINDABLE = 0x0004;
constexpr WORD FUNCFLAG_FREQUESTEDIT = 0x0008;
constexpr WORD FUNCFLAG_FDISPLAYBIND = 0x0010;
constexpr WORD FUNCFLAG_FDEFAULTBIND = 0x0020;
constexpr WORD FUNCFLAG_FHIDDEN = 0x0040;
constexpr WORD FUNCFLAG_FDEFAULTCOLLELEM = 0x0100;
constexpr WORD FUNCFLAG_FUIDEFAULT = 0x0200;
constexpr WORD FUNCFLAG_FNONBROWSABLE = 0x0400;

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x0001;
constexpr WORD TYPEFLAG_FCANCREATE = 0x0002;
constexpr WORD TYPEFLAG_FLICENSED = 0x0004;
constexpr WORD TYPEFLAG_FHIDDEN = 0x0010;
constexpr WORD TYPEFLAG_FCONTROL = 0x0020;
constexpr WORD TYPEFLAG_FDUAL = 0x0040;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x0080;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x0100;
constexpr WORD TYPEFLAG_FRESTRICTED = 0x0200;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;
constexpr INT IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8;

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

using HREFTYPE = DWORD;

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY: the pointed-to or element type
    HREFTYPE hreftype;  // VT_USERDEFINED
  };
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;  // always null here: default values are not described
  USHORT wParamFlags;  // PARAMFLAG_*
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
};
struct VARDESC;
struct ITypeComp;
struct ITypeLib;

// The runtime's ITypeInfo, made over the generated tables (see
// lr::CreateTypeInfo). What answers for real:
//   GetTypeAttr / ReleaseTypeAttr: guid, typekind, cFuncs, cVars (enum
//     items), cImplTypes, wTypeFlags, version numbers; the other fields are 0.
//   GetFuncDesc / ReleaseFuncDesc: memid, invkind, funckind, flags, the
//     parameters with their flags and automation types. A dual interface or
//     dispinterface is described in its dispatch form (TKIND_DISPATCH, the
//     members of its base interfaces first, no HRESULT, the retval as the
//     result); any other interface in its vtable form (its own members, the
//     retval as the last parameter). Own interfaces appear as VT_DISPATCH or
//     VT_UNKNOWN and enums as VT_I4, never as VT_USERDEFINED; default values
//     are flagged, not described.
//   GetNames, GetIDsOfNames (case-insensitive, parameter names too),
//   GetDocumentation (name and help string), GetRefTypeOfImplType,
//   GetImplTypeFlags, GetRefTypeInfo (a coclass's interfaces; an
//     interface's base when that base has generated tables), Invoke (for
//     interfaces with an invoker, on the instance pointer given).
// E_NOTIMPL: GetTypeComp, GetVarDesc, GetDllEntry, AddressOfMember,
//   CreateInstance, GetMops, GetContainingTypeLib. ReleaseVarDesc does
//   nothing.
// An ITypeInfo refers to the tables of the library it came from and must
// not be used after that library was unloaded.
struct ITypeInfo : public IUnknown {
  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) = 0;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) = 0;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) = 0;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) = 0;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) = 0;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) = 0;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  STDMETHOD(Invoke)(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                              DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                         BSTR* pBstrName, WORD* pwOrdinal) = 0;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, void** ppv) = 0;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) = 0;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) = 0;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) = 0;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) = 0;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) = 0;

 protected:
  ~ITypeInfo() = default;
};
LR_DECLARE_IID(ITypeInfo, IID_ITypeInfo);

// ---------------------------------------------------------------------------
// Class information
// ---------------------------------------------------------------------------
struct IProvideClassInfo : public IUnknown {
  STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) = 0;

 protected:
  ~IProvideClassInfo() = default;
};
extern const IID IID_IProvideClassInfo;
LR_DECLARE_IID(IProvideClassInfo, IID_IProvideClassInfo);

constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : public IProvideClassInfo {
  STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};
extern const IID IID_IProvideClassInfo2;
LR_DECLARE_IID(IProvideClassInfo2, IID_IProvideClassInfo2);

// The standard font and picture objects as automation sees them: nothing
// beyond IDispatch. Type libraries name them as parameter types.
struct IFontDisp : public IDispatch {
 protected:
  ~IFontDisp() = default;
};
extern const IID IID_IFontDisp;
LR_DECLARE_IID(IFontDisp, IID_IFontDisp);

struct IPictureDisp : public IDispatch {
 protected:
  ~IPictureDisp() = default;
};
extern const IID IID_IPictureDisp;
LR_DECLARE_IID(IPictureDisp, IID_IPictureDisp);

// A window, font or other handle as a type library carries it.
using OLE_HANDLE = UINT;

namespace lr {

// ---------------------------------------------------------------------------
// Generated tables
// ---------------------------------------------------------------------------
struct TypeInfoData;
struct TypeLibData;
struct DispCall;

// Calls member `index` of `owner` (the interface itself or one of its bases)
// on the interface pointer `itf`.
using DispInvokeFn = HRESULT (*)(void* itf, const TypeInfoData* owner, UINT index, DispCall& call);

struct ParamInfo {
  const char16_t* name;
  VARTYPE vt;      // automation type of the value (VT_I4, VT_BSTR, VT_VARIANT, VT_DISPATCH,
                   // VT_ARRAY | element ...), with VT_BYREF for [out] and [in, out] pointers
  USHORT flags;    // PARAMFLAG_*
  const char16_t* typeName;  // as the IDL spells it: "BSTR", "VARIANT*", "IOperand*", "SortType"
};

struct MemberInfo {
  const char16_t* name;  // without get_/put_/putref_
  DISPID id;
  WORD invkind;          // INVOKE_*
  WORD flags;            // FUNCFLAG_*
  VARTYPE result;        // VT_HRESULT for interface methods, VT_VOID for dispinterface methods
  const ParamInfo* params;
  UINT cParams;          // including an [out, retval] parameter (always the last)
  const char16_t* helpString;
};

struct ImplTypeInfo {
  const TypeInfoData* type;
  INT flags;  // IMPLTYPEFLAG_*
};

struct EnumItem {
  const char16_t* name;
  LONG value;
};

struct TypeInfoData {
  TYPEKIND kind;  // TKIND_DISPATCH for dual interfaces and dispinterfaces
  const GUID* guid;
  const char16_t* name;
  const char16_t* helpString;
  WORD typeFlags;  // TYPEFLAG_*
  const MemberInfo* members;
  UINT cMembers;
  // Coclass: its interfaces. Interface: its base, when the base has tables
  // (IDispatch and IUnknown have none).
  const ImplTypeInfo* impls;
  UINT cImpls;
  const EnumItem* items;
  UINT cItems;
  DispInvokeFn invoke;  // interfaces derived from IDispatch; null otherwise
  const TypeLibData* lib;
};

struct TypeLibData {
  const GUID* libid;
  const char16_t* name;
  const char16_t* helpString;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const TypeInfoData* const* types;
  UINT cTypes;
};

// Maps an interface type to its tables: LR_DECLARE_TYPEINFO(Itf, data) in
// the generated header.
template <class T>
struct typeinfo_traits;
#define LR_DECLARE_TYPEINFO(Itf, data)                                 \
  template <>                                                          \
  struct lr::typeinfo_traits<Itf> {                                    \
    static const ::lr::TypeInfoData& get() { return data; }            \
  }
template <class T>
inline const TypeInfoData& TypeInfoOf() {
  return typeinfo_traits<T>::get();
}

// The type of a library or coclass, found by its GUID; null when absent.
const TypeInfoData* FindType(const TypeLibData& lib, REFGUID guid);
// The member with this DISPID and one of the INVOKE_* kinds in `kinds`,
// searched in the interface and its bases; null when absent.
const MemberInfo* FindMember(const TypeInfoData& type, DISPID id, WORD kinds,
                             const TypeInfoData** owner = nullptr);
// A coclass's [default, source] dispinterface; null when it has none.
const TypeInfoData* DefaultSource(const TypeInfoData& coclass);

// A new ITypeInfo over the tables (one reference).
HRESULT CreateTypeInfo(const TypeInfoData& type, ITypeInfo** ppTInfo);

// IDispatch::GetIDsOfNames over the tables: the first name is a member,
// matched without regard to case; further names are that member's
// parameters (their 0-based positions). Unknown names get DISPID_UNKNOWN
// and the call answers DISP_E_UNKNOWNNAME.
HRESULT DispGetIDsOfNames(const TypeInfoData& type, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                          DISPID* rgDispId);

// IDispatch::Invoke over the tables and the generated invoker; `itf` is the
// interface pointer of `type`. Handles property get and put (a put's value
// is the named argument DISPID_PROPERTYPUT), methods, named arguments,
// optional and default arguments, coercion to the declared types and the
// [out, retval] result. A method that fails answers its HRESULT, or, when
// pExcepInfo is given and the method left error information,
// DISP_E_EXCEPTION with EXCEPINFO filled from it (scode the HRESULT).
HRESULT DispInvoke(const TypeInfoData& type, void* itf, DISPID dispIdMember, REFIID riid, LCID lcid,
                   WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr);

// ---------------------------------------------------------------------------
// Calls from the generated invokers
// ---------------------------------------------------------------------------
struct DispCall {
  const MemberInfo* member;
  VARIANTARG* const* args;  // per declared parameter except the retval; null when not given
  const UINT* argPos;       // rgvarg index of each given argument (for puArgErr)
  VARIANT* result;          // may be null
  UINT* argErr;             // may be null
  bool called = false;      // set by the invoker just before it calls the method
};

namespace disp {

// Whether argument i was left out (not given, or given as the missing marker
// VT_ERROR / DISP_E_PARAMNOTFOUND).
bool Missing(const DispCall& c, UINT i);
// Records argument i in *argErr and returns hr.
HRESULT ArgError(DispCall& c, UINT i, HRESULT hr);
// The argument with any VT_BYREF | VT_VARIANT indirection taken away.
const VARIANT* Deref(const VARIANT* v);
// Converts argument i to vt into *out (VariantChangeType; out is cleared
// first); DISP_E_TYPEMISMATCH with *argErr on failure. VT_UI4 also takes a
// VT_I4 bit pattern (colours and handles arrive as signed longs).
HRESULT Coerce(DispCall& c, UINT i, VARTYPE vt, VARIANT* out);
// QueryInterface of an object argument for iid (null stays null);
// DISP_E_TYPEMISMATCH with *argErr when it is no object or lacks iid.
HRESULT CoerceItf(DispCall& c, UINT i, REFIID iid, void** out);
// Releases what a result of type vt holds (BSTR, interface, VARIANT, array).
void FreeValue(VARTYPE vt, void* value);

// C++ type and VARIANT field of an automation type.
template <VARTYPE VT>
struct Vt;
#define LR_DISP_VT(vtc, T, field)                      \
  template <>                                          \
  struct Vt<vtc> {                                     \
    using type = T;                                    \
    static T& get(VARIANT& v) { return v.field; }      \
  }
LR_DISP_VT(VT_I2, SHORT, iVal);
LR_DISP_VT(VT_I4, LONG, lVal);
LR_DISP_VT(VT_UI1, BYTE, bVal);
LR_DISP_VT(VT_UI4, ULONG, ulVal);
LR_DISP_VT(VT_R4, FLOAT, fltVal);
LR_DISP_VT(VT_R8, DOUBLE, dblVal);
LR_DISP_VT(VT_BOOL, VARIANT_BOOL, boolVal);
LR_DISP_VT(VT_DATE, DATE, date);
LR_DISP_VT(VT_CY, CY, cyVal);
LR_DISP_VT(VT_BSTR, BSTR, bstrVal);
#undef LR_DISP_VT

// An [in] argument of a scalar or BSTR type, converted into a local.
template <VARTYPE VT>
class In {
 public:
  using type = typename Vt<VT>::type;
  In() { VariantInit(&v_); }
  ~In() { VariantClear(&v_); }
  In(const In&) = delete;
  In& operator=(const In&) = delete;
  HRESULT Load(DispCall& c, UINT i) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    return Coerce(c, i, VT, &v_);
  }
  HRESULT LoadOr(DispCall& c, UINT i, type def) {
    if (!Missing(c, i)) return Coerce(c, i, VT, &v_);
    v_.vt = VT;
    Vt<VT>::get(v_) = def;
    return S_OK;
  }
  type get() { return Vt<VT>::get(v_); }

 private:
  VARIANT v_;
};

template <>
class In<VT_BSTR> {
 public:
  In() { VariantInit(&v_); }
  ~In() { VariantClear(&v_); }
  In(const In&) = delete;
  In& operator=(const In&) = delete;
  HRESULT Load(DispCall& c, UINT i) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    return Coerce(c, i, VT_BSTR, &v_);
  }
  HRESULT LoadOr(DispCall& c, UINT i, const char16_t* def) {
    if (!Missing(c, i)) return Coerce(c, i, VT_BSTR, &v_);
    v_.bstrVal = SysAllocString(def);
    if (!v_.bstrVal) return E_OUTOFMEMORY;
    v_.vt = VT_BSTR;
    return S_OK;
  }
  BSTR get() { return v_.bstrVal; }

 private:
  VARIANT v_;
};

// An [in] VARIANT: the caller's own VARIANT as it was passed (a shallow
// copy, by-reference forms included), the missing marker for a left-out
// optional argument, or the declared default.
template <>
class In<VT_VARIANT> {
 public:
  In() { VariantInit(&own_); }
  ~In() { VariantClear(&own_); }
  In(const In&) = delete;
  In& operator=(const In&) = delete;
  HRESULT Load(DispCall& c, UINT i) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    p_ = c.args[i];
    return S_OK;
  }
  // [optional]: a missing argument is VT_ERROR / DISP_E_PARAMNOTFOUND.
  HRESULT LoadOptional(DispCall& c, UINT i) {
    if (!Missing(c, i)) return Load(c, i);
    own_.vt = VT_ERROR;
    own_.scode = DISP_E_PARAMNOTFOUND;
    p_ = &own_;
    return S_OK;
  }
  HRESULT LoadOr(DispCall& c, UINT i, LONG def) {
    if (!Missing(c, i)) return Load(c, i);
    own_.vt = VT_I4;
    own_.lVal = def;
    p_ = &own_;
    return S_OK;
  }
  HRESULT LoadOr(DispCall& c, UINT i, DOUBLE def) {
    if (!Missing(c, i)) return Load(c, i);
    own_.vt = VT_R8;
    own_.dblVal = def;
    p_ = &own_;
    return S_OK;
  }
  HRESULT LoadOr(DispCall& c, UINT i, const char16_t* def) {
    if (!Missing(c, i)) return Load(c, i);
    own_.bstrVal = SysAllocString(def);
    if (!own_.bstrVal) return E_OUTOFMEMORY;
    own_.vt = VT_BSTR;
    p_ = &own_;
    return S_OK;
  }
  VARIANT get() { return *p_; }

 private:
  VARIANT own_;
  const VARIANT* p_ = nullptr;
};

// An [in] enum argument (carried as VT_I4).
template <class E>
class InEnum {
 public:
  HRESULT Load(DispCall& c, UINT i) { return v_.Load(c, i); }
  HRESULT LoadOr(DispCall& c, UINT i, E def) { return v_.LoadOr(c, i, static_cast<LONG>(def)); }
  E get() { return static_cast<E>(v_.get()); }

 private:
  In<VT_I4> v_;
};

// An [in] interface pointer argument, asked for the declared interface.
template <class I>
class InItf {
 public:
  InItf() = default;
  ~InItf() {
    if (p_) p_->Release();
  }
  InItf(const InItf&) = delete;
  InItf& operator=(const InItf&) = delete;
  HRESULT Load(DispCall& c, UINT i) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    return CoerceItf(c, i, __uuidof(I), reinterpret_cast<void**>(&p_));
  }
  HRESULT LoadOr(DispCall& c, UINT i, std::nullptr_t) {
    if (Missing(c, i)) return S_OK;
    return Load(c, i);
  }
  I* get() { return p_; }

 private:
  I* p_ = nullptr;
};

// An [in] SAFEARRAY(T) argument: the caller's array, not copied; an array of
// another element type is a type mismatch.
template <VARTYPE Elem>
class InArray {
 public:
  HRESULT Load(DispCall& c, UINT i) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    const VARIANT* v = Deref(c.args[i]);
    if (v->vt == (VT_ARRAY | Elem)) {
      p_ = v->parray;
    } else if (v->vt == (VT_BYREF | VT_ARRAY | Elem)) {
      p_ = *v->pparray;
    } else {
      return ArgError(c, i, DISP_E_TYPEMISMATCH);
    }
    return S_OK;
  }
  SAFEARRAY* get() { return p_; }

 private:
  SAFEARRAY* p_ = nullptr;
};

// An [in, out] or [out] pointer argument (not the retval). A by-reference
// argument of the exact type is passed through, so the method writes into
// the caller's storage; anything else is converted into a local whose new
// value is dropped after the call.
template <VARTYPE VT>
class Ref {
 public:
  using type = typename Vt<VT>::type;
  Ref() { VariantInit(&v_); }
  ~Ref() { VariantClear(&v_); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  HRESULT Load(DispCall& c, UINT i, bool in) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    VARIANT* a = c.args[i];
    if (a->vt == (VT_BYREF | VT)) {
      p_ = static_cast<type*>(a->byref);
      return S_OK;
    }
    if (a->vt == (VT_BYREF | VT_VARIANT) && a->pvarVal && a->pvarVal->vt == VT) {
      p_ = &Vt<VT>::get(*a->pvarVal);
      return S_OK;
    }
    if (in) {
      HRESULT hr = Coerce(c, i, VT, &v_);
      if (FAILED(hr)) return hr;
    } else {
      v_.vt = VT;
    }
    p_ = &Vt<VT>::get(v_);
    return S_OK;
  }
  type* get() { return p_; }

 private:
  VARIANT v_;
  type* p_ = nullptr;
};

template <>
class Ref<VT_VARIANT> {
 public:
  Ref() { VariantInit(&v_); }
  ~Ref() { VariantClear(&v_); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  HRESULT Load(DispCall& c, UINT i, bool in) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    VARIANT* a = c.args[i];
    if (a->vt == (VT_BYREF | VT_VARIANT) && a->pvarVal) {
      p_ = a->pvarVal;
      return S_OK;
    }
    if (in) {
      HRESULT hr = VariantCopyInd(&v_, a);
      if (FAILED(hr)) return ArgError(c, i, DISP_E_TYPEMISMATCH);
    }
    p_ = &v_;
    return S_OK;
  }
  VARIANT* get() { return p_; }

 private:
  VARIANT v_;
  VARIANT* p_ = nullptr;
};

// An [in, out] or [out] enum pointer: a local, written back to a
// VT_BYREF | VT_I4 argument after the call.
template <class E>
class RefEnum {
 public:
  ~RefEnum() {
    if (back_) *back_ = static_cast<LONG>(v_);
  }
  HRESULT Load(DispCall& c, UINT i, bool in) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    VARIANT* a = c.args[i];
    if (a->vt == (VT_BYREF | VT_I4)) {
      back_ = a->plVal;
    } else if (a->vt == (VT_BYREF | VT_VARIANT) && a->pvarVal && a->pvarVal->vt == VT_I4) {
      back_ = &a->pvarVal->lVal;
    }
    if (back_) {
      v_ = static_cast<E>(*back_);
    } else if (in) {
      In<VT_I4> tmp;
      HRESULT hr = tmp.Load(c, i);
      if (FAILED(hr)) return hr;
      v_ = static_cast<E>(tmp.get());
    }
    return S_OK;
  }
  E* get() { return &v_; }

 private:
  E v_{};
  LONG* back_ = nullptr;
};

// An [out] interface pointer (not the retval): written back to a
// VT_BYREF | VT_DISPATCH, VT_BYREF | VT_UNKNOWN or VT_BYREF | VT_VARIANT
// argument after the call.
template <class I>
class OutItf {
 public:
  OutItf() = default;
  ~OutItf() {
    if (dback_) {
      if constexpr (std::is_base_of_v<IDispatch, I>) *dback_ = p_;
    } else if (back_) {
      *back_ = p_;
    } else if (var_) {
      VariantClear(var_);
      if constexpr (std::is_base_of_v<IDispatch, I>) {
        var_->vt = VT_DISPATCH;
      } else {
        var_->vt = VT_UNKNOWN;
      }
      var_->punkVal = p_;
    } else if (p_) {
      p_->Release();
    }
  }
  OutItf(const OutItf&) = delete;
  OutItf& operator=(const OutItf&) = delete;
  HRESULT Load(DispCall& c, UINT i) {
    if (Missing(c, i)) return ArgError(c, i, DISP_E_PARAMNOTOPTIONAL);
    VARIANT* a = c.args[i];
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      if (a->vt == (VT_BYREF | VT_DISPATCH)) dback_ = a->ppdispVal;
    }
    if (a->vt == (VT_BYREF | VT_UNKNOWN)) back_ = a->ppunkVal;
    if (a->vt == (VT_BYREF | VT_VARIANT) && a->pvarVal) var_ = a->pvarVal;
    if (!dback_ && !back_ && !var_) return ArgError(c, i, DISP_E_TYPEMISMATCH);
    return S_OK;
  }
  I** get() { return &p_; }

 private:
  I* p_ = nullptr;
  IDispatch** dback_ = nullptr;
  IUnknown** back_ = nullptr;
  VARIANT* var_ = nullptr;
};

// The [out, retval] result: a local handed to the method, moved into
// pVarResult on success and freed otherwise.
template <VARTYPE VT>
class Ret {
 public:
  using type = typename Vt<VT>::type;
  ~Ret() { FreeValue(VT, &v_); }
  type* get() { return &v_; }
  HRESULT Store(HRESULT hr, DispCall& c) {
    if (SUCCEEDED(hr) && c.result) {
      VariantInit(c.result);
      c.result->vt = VT;
      Vt<VT>::get(*c.result) = v_;
      v_ = type{};
    }
    return hr;
  }

 private:
  type v_{};
};

template <>
class Ret<VT_VARIANT> {
 public:
  Ret() { VariantInit(&v_); }
  ~Ret() { VariantClear(&v_); }
  Ret(const Ret&) = delete;
  Ret& operator=(const Ret&) = delete;
  VARIANT* get() { return &v_; }
  HRESULT Store(HRESULT hr, DispCall& c) {
    if (SUCCEEDED(hr) && c.result) {
      *c.result = v_;
      VariantInit(&v_);
    }
    return hr;
  }

 private:
  VARIANT v_;
};

template <class E>
class RetEnum {
 public:
  E* get() { return &v_; }
  HRESULT Store(HRESULT hr, DispCall& c) {
    if (SUCCEEDED(hr) && c.result) {
      VariantInit(c.result);
      c.result->vt = VT_I4;
      c.result->lVal = static_cast<LONG>(v_);
    }
    return hr;
  }

 private:
  E v_{};
};

template <class I>
class RetItf {
 public:
  ~RetItf() {
    if (p_) p_->Release();
  }
  I** get() { return &p_; }
  HRESULT Store(HRESULT hr, DispCall& c) {
    if (SUCCEEDED(hr) && c.result) {
      VariantInit(c.result);
      if constexpr (std::is_base_of_v<IDispatch, I>) {
        c.result->vt = VT_DISPATCH;
        c.result->pdispVal = p_;
      } else {
        c.result->vt = VT_UNKNOWN;
        c.result->punkVal = p_;
      }
      p_ = nullptr;
    }
    return hr;
  }

 private:
  I* p_ = nullptr;
};

template <VARTYPE Elem>
class RetArray {
 public:
  ~RetArray() { FreeValue(VT_ARRAY | Elem, &p_); }
  SAFEARRAY** get() { return &p_; }
  HRESULT Store(HRESULT hr, DispCall& c) {
    if (SUCCEEDED(hr) && c.result) {
      VariantInit(c.result);
      c.result->vt = VT_ARRAY | Elem;
      c.result->parray = p_;
      p_ = nullptr;
    }
    return hr;
  }

 private:
  SAFEARRAY* p_ = nullptr;
};

// No result: pVarResult, when given, is VT_EMPTY.
inline HRESULT NoResult(HRESULT hr, DispCall& c) {
  if (SUCCEEDED(hr) && c.result) VariantInit(c.result);
  return hr;
}

// Building event arguments (generated Fire_ methods). Every value is an
// owned copy; ClearArgs releases them. By-reference entries point at the
// caller's storage and are left alone by ClearArgs.
void PutBstr(VARIANTARG& v, BSTR s);
void PutDispatch(VARIANTARG& v, IDispatch* p);
void PutUnknown(VARIANTARG& v, IUnknown* p);
void PutVariant(VARIANTARG& v, const VARIANT& value);
void PutArray(VARIANTARG& v, VARTYPE elem, SAFEARRAY* psa);
void PutRef(VARIANTARG& v, VARTYPE vt, void* p);
void ClearArgs(VARIANTARG* args, UINT count);

}  // namespace disp

// A dispinterface sink for hosts and tests: answers IUnknown, IDispatch and
// the given dispinterface IID, and hands every Invoke to the handler.
// GetTypeInfoCount answers 0, GetIDsOfNames DISP_E_UNKNOWNNAME.
using DispSinkHandler = std::function<HRESULT(DISPID id, DISPPARAMS* params, VARIANT* result)>;
HRESULT CreateDispSink(REFIID diid, DispSinkHandler handler, IDispatch** ppSink);

}  // namespace lr

// ---------------------------------------------------------------------------
// Implementation templates
// ---------------------------------------------------------------------------

// IDispatch of a dual interface over its generated tables. The object class
// derives from IDispatchImpl<Itf> instead of Itf; the further parameters
// exist for familiar spellings and are not used (the tables say it all).
template <class Itf, const IID* piid = nullptr, const GUID* plibid = nullptr, WORD wMajor = 1,
          WORD wMinor = 0>
class IDispatchImpl : public Itf {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return lr::CreateTypeInfo(lr::TypeInfoOf<Itf>(), ppTInfo);
  }
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                           DISPID* rgDispId) override {
    return lr::DispGetIDsOfNames(lr::TypeInfoOf<Itf>(), riid, rgszNames, cNames, rgDispId);
  }
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr) override {
    return lr::DispInvoke(lr::TypeInfoOf<Itf>(), static_cast<Itf*>(this), dispIdMember, riid, lcid,
                          wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  }

 protected:
  ~IDispatchImpl() = default;
};

// IProvideClassInfo of a coclass: IProvideClassInfoImpl<&TypeInfo_Coclass>.
template <const lr::TypeInfoData* coclass>
class IProvideClassInfoImpl : public IProvideClassInfo {
 public:
  STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override {
    if (!ppTI) return E_POINTER;
    *ppTI = nullptr;
    return lr::CreateTypeInfo(*coclass, ppTI);
  }

 protected:
  ~IProvideClassInfoImpl() = default;
};

// IProvideClassInfo2 of a coclass; GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID)
// answers the coclass's [default, source] dispinterface.
template <const lr::TypeInfoData* coclass>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
 public:
  STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override {
    if (!ppTI) return E_POINTER;
    *ppTI = nullptr;
    return lr::CreateTypeInfo(*coclass, ppTI);
  }
  STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) override {
    if (!pGUID) return E_POINTER;
    *pGUID = GUID_NULL;
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    const lr::TypeInfoData* src = lr::DefaultSource(*coclass);
    if (!src) return E_UNEXPECTED;
    *pGUID = *src->guid;
    return S_OK;
  }

 protected:
  ~IProvideClassInfo2Impl() = default;
};
