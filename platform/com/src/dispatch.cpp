// IDispatch over the generated tables: member lookup, argument mapping,
// coercion helpers for the generated invokers, and error reporting through
// EXCEPINFO.
#include "com/dispatch.h"

#include <vector>

#include "com/comerror.h"
#include "com/errorinfo.h"
#include "typedata.h"

// Implements IDispatch calls from static type tables. DispGetIDsOfNames turns names into DISPIDs.
// DispInvoke picks a member by DISPID and call flags, sorts the arguments into declaration order
// and hands them to the type's invoke function in a DispCall. The helpers in disp work on that
// DispCall to convert arguments and report the failing one, or build and free values. Failures
// that come with an error object reach the caller as DISP_E_EXCEPTION with a filled EXCEPINFO.
const IID IID_IProvideClassInfo =
    MakeGuid(0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IProvideClassInfo2 =
    MakeGuid(0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
const IID IID_IFontDisp =
    MakeGuid(0xBEF6E003, 0xA874, 0x101A, 0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);
const IID IID_IPictureDisp =
    MakeGuid(0x7BF80981, 0xBF32, 0x101A, 0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);

namespace lr {
namespace {

using detail::BaseOf;

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Member and parameter names are ASCII identifiers: case is folded for
// ASCII letters only.
bool SameName(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (Fold(*a) != Fold(*b)) return false;
  // The loop stops at the first terminator, so the names match only if both end there: "Item" and
  // "Items" differ.
  return *a == *b;
}

// A return value is listed as the last parameter but is never passed as an argument, so callers
// take it off the count: 3 parameters with a retval mean 2 arguments.
bool HasRetval(const MemberInfo& m) {
  return m.cParams > 0 && (m.params[m.cParams - 1].flags & PARAMFLAG_FRETVAL);
}

// This error value is how a caller passes an argument it wants to leave out while keeping its
// place.
bool IsMissingMarker(const VARIANT* v) {
  return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

// Chooses the member for the DISPATCH_* flags of a call.
const MemberInfo* PickMember(const TypeInfoData& type, DISPID id, WORD wFlags,
                             const DISPPARAMS& dp, const TypeInfoData** owner) {
  if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // The new value of a property is the argument named DISPID_PROPERTYPUT; its type decides
    // between the two kinds of put.
    bool objectValue = false;
    for (UINT j = 0; j < dp.cNamedArgs; ++j) {
      if (dp.rgdispidNamedArgs[j] == DISPID_PROPERTYPUT) {
        const VARIANT* v = disp::Deref(&dp.rgvarg[j]);
        objectValue = v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN;
      }
    }
    const bool wantPut = (wFlags & DISPATCH_PROPERTYPUT) != 0;
    const bool wantRef = (wFlags & DISPATCH_PROPERTYPUTREF) != 0;
    // Both flags: by reference for an object, by value otherwise.
    const bool refFirst = wantRef && (objectValue || !wantPut);
    const MemberInfo* m = nullptr;
    // With both flags, an object tries PROPERTYPUTREF and then PROPERTYPUT, while a number tries
    // them the other way round. With one flag only that kind is tried.
    if (refFirst) m = FindMember(type, id, INVOKE_PROPERTYPUTREF, owner);
    if (!m && wantPut) m = FindMember(type, id, INVOKE_PROPERTYPUT, owner);
    if (!m && wantRef && !refFirst) m = FindMember(type, id, INVOKE_PROPERTYPUTREF, owner);
    return m;
  }
  // When a call sets both flags, as for x = obj.Name(), a method is preferred to a property get.
  if (wFlags & DISPATCH_METHOD)
    if (const MemberInfo* m = FindMember(type, id, INVOKE_FUNC, owner)) return m;
  if (wFlags & DISPATCH_PROPERTYGET)
    if (const MemberInfo* m = FindMember(type, id, INVOKE_PROPERTYGET, owner)) return m;
  return nullptr;
}

void SetArgErr(UINT* argErr, UINT pos) {
  if (argErr) *argErr = pos;
}

void FillExcepInfo(EXCEPINFO* ei, IErrorInfo* info, HRESULT hr) {
  *ei = EXCEPINFO{};
  // Keeps the member's own code, since DispInvoke returns DISP_E_EXCEPTION in its place. The
  // strings fetched below become the caller's to free.
  ei->scode = hr;
  info->GetSource(&ei->bstrSource);
  info->GetDescription(&ei->bstrDescription);
  info->GetHelpFile(&ei->bstrHelpFile);
  info->GetHelpContext(&ei->dwHelpContext);
}

}  // namespace

const TypeInfoData* FindType(const TypeLibData& lib, REFGUID guid) {
  for (UINT i = 0; i < lib.cTypes; ++i)
    if (lib.types[i]->guid && *lib.types[i]->guid == guid) return lib.types[i];
  return nullptr;
}

const MemberInfo* FindMember(const TypeInfoData& type, DISPID id, WORD kinds,
                             const TypeInfoData** owner) {
  // The type itself comes before its bases, so a member it declares hides a base member with the
  // same DISPID and kind. owner receives the type whose table holds the member, and is left alone
  // when nothing is found.
  for (const TypeInfoData* t = &type; t; t = BaseOf(t)) {
    for (UINT i = 0; i < t->cMembers; ++i) {
      const MemberInfo& m = t->members[i];
      if (m.id == id && (m.invkind & kinds)) {
        if (owner) *owner = t;
        return &m;
      }
    }
  }
  return nullptr;
}

const TypeInfoData* DefaultSource(const TypeInfoData& coclass) {
  if (coclass.kind != TKIND_COCLASS) return nullptr;
  constexpr INT want = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  // Both flags must be set: a default interface that is not a source, or a source that is not the
  // default, does not qualify.
  for (UINT i = 0; i < coclass.cImpls; ++i)
    if ((coclass.impls[i].flags & want) == want && coclass.impls[i].type->kind == TKIND_DISPATCH)
      return coclass.impls[i].type;
  return nullptr;
}

HRESULT DispGetIDsOfNames(const TypeInfoData& type, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                          DISPID* rgDispId) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (cNames == 0) return S_OK;
  if (!rgszNames || !rgDispId) return E_POINTER;
  // Preset so that names which stay unresolved read as DISPID_UNKNOWN, also on the early return
  // below.
  for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  const MemberInfo* found = nullptr;
  const TypeInfoData* owner = nullptr;
  for (const TypeInfoData* t = &type; t && !found; t = BaseOf(t)) {
    for (UINT i = 0; i < t->cMembers && !found; ++i) {
      if (SameName(t->members[i].name, rgszNames[0])) {
        found = &t->members[i];
        owner = t;
      }
    }
  }
  if (!found) return DISP_E_UNKNOWNNAME;
  rgDispId[0] = found->id;
  HRESULT hr = S_OK;
  // Only the first name is a member; the others are its parameters, and their DISPIDs are
  // zero-based positions. { "Item", "index" } gives Item's DISPID and then 0 if index is its first
  // parameter. An unknown name sets the error but the rest are still resolved.
  for (UINT n = 1; n < cNames; ++n) {
    // Parameter names of any accessor with this DISPID (a property's get
    // and put share their index parameters).
    for (UINT i = 0; i < owner->cMembers && rgDispId[n] == DISPID_UNKNOWN; ++i) {
      const MemberInfo& m = owner->members[i];
      if (m.id != found->id) continue;
      UINT count = HasRetval(m) ? m.cParams - 1 : m.cParams;
      for (UINT k = 0; k < count; ++k) {
        if (SameName(m.params[k].name, rgszNames[n])) {
          rgDispId[n] = static_cast<DISPID>(k);
          break;
        }
      }
    }
    if (rgDispId[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispInvoke(const TypeInfoData& type, void* itf, DISPID dispIdMember, REFIID riid, LCID,
                   WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!type.invoke || !itf) return E_UNEXPECTED;
  // A null pDispParams counts as a call without arguments.
  DISPPARAMS none{};
  const DISPPARAMS& dp = pDispParams ? *pDispParams : none;
  // More named arguments than arguments would make the unsigned subtraction for positional wrap
  // round.
  if ((dp.cArgs && !dp.rgvarg) || dp.cNamedArgs > dp.cArgs ||
      (dp.cNamedArgs && !dp.rgdispidNamedArgs))
    return E_INVALIDARG;

  const TypeInfoData* owner = nullptr;
  const MemberInfo* m = PickMember(type, dispIdMember, wFlags, dp, &owner);
  if (!m) return DISP_E_MEMBERNOTFOUND;

  const bool put = (m->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
  const UINT count = HasRetval(*m) ? m->cParams - 1 : m->cParams;
  // slots holds the arguments in declaration order, null where none was passed; pos holds each
  // one's index in rgvarg, for puArgErr.
  std::vector<VARIANTARG*> slots(count, nullptr);
  std::vector<UINT> pos(count, 0);
  const UINT named = dp.cNamedArgs;
  const UINT positional = dp.cArgs - named;
  // In a put the last slot is kept for the new value. For Item(i) = v, count is 2 and limit 1: v
  // goes to slot 1 and only i may fill slot 0.
  const UINT limit = put ? count - 1 : count;
  bool namedParams = false;
  if (put) {
    for (UINT j = 0; j < named; ++j) {
      if (dp.rgdispidNamedArgs[j] == DISPID_PROPERTYPUT) {
        slots[count - 1] = &dp.rgvarg[j];
        pos[count - 1] = j;
      }
    }
    if (!slots[count - 1]) return DISP_E_PARAMNOTFOUND;
  }
  if (positional > limit) return DISP_E_BADPARAMCOUNT;
  for (UINT i = 0; i < positional; ++i) {
    // Named arguments come first in rgvarg and positional ones follow in reverse. With 3
    // arguments, the single named one for parameter 2, slot 0 takes rgvarg[2], slot 1 rgvarg[1]
    // and slot 2 rgvarg[0].
    slots[i] = &dp.rgvarg[dp.cArgs - 1 - i];
    pos[i] = dp.cArgs - 1 - i;
  }
  for (UINT j = 0; j < named; ++j) {
    DISPID d = dp.rgdispidNamedArgs[j];
    if (put && d == DISPID_PROPERTYPUT) continue;
    // The sign is tested before the cast, and a slot already filled means the parameter was given
    // twice.
    if (d < 0 || static_cast<UINT>(d) >= limit || slots[d]) {
      SetArgErr(puArgErr, j);
      return DISP_E_PARAMNOTFOUND;
    }
    slots[d] = &dp.rgvarg[j];
    pos[d] = j;
    namedParams = true;
  }
  for (UINT i = 0; i < count; ++i) {
    // Optional parameters may stay null or hold the missing marker; disp::Missing treats both
    // alike.
    if (m->params[i].flags & PARAMFLAG_FOPT) continue;
    if (!slots[i]) return namedParams ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
    if (IsMissingMarker(slots[i])) {
      SetArgErr(puArgErr, pos[i]);
      return DISP_E_PARAMNOTOPTIONAL;
    }
  }

  DispCall call{m, slots.data(), pos.data(), pVarResult, puArgErr};
  // Error information left by an earlier call must not be taken for this
  // call's.
  SetErrorInfo(0, nullptr);
  // Counted in the owner's table, which may be a base type's, so invoke gets owner along with the
  // index.
  const UINT index = static_cast<UINT>(m - owner->members);
  HRESULT hr;
  // Methods answer with HRESULTs; one that throws anyway must not take its
  // exception through Invoke.
  try {
    hr = type.invoke(itf, owner, index, call);
  } catch (const com_error& e) {
    hr = ReturnError(e);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  // Unless called is set, a failure such as an argument mismatch goes back unchanged, with
  // puArgErr naming the argument.
  if (!call.called || SUCCEEDED(hr) || !pExcepInfo) return hr;
  IErrorInfo* info = nullptr;
  // Without an error object there is nothing to put into EXCEPINFO, so the plain HRESULT is
  // returned.
  if (GetErrorInfo(0, &info) != S_OK || !info) return hr;
  FillExcepInfo(pExcepInfo, info, hr);
  info->Release();
  return DISP_E_EXCEPTION;
}

namespace disp {

bool Missing(const DispCall& c, UINT i) {
  return !c.args[i] || IsMissingMarker(c.args[i]);
}

HRESULT ArgError(DispCall& c, UINT i, HRESULT hr) {
  // Reports the position in the caller's rgvarg, not the parameter index; an argument that was not
  // passed has none and gives 0.
  SetArgErr(c.argErr, c.args[i] ? c.argPos[i] : 0);
  return hr;
}

const VARIANT* Deref(const VARIANT* v) {
  // Follows one level only, and only references to a VARIANT; other by-reference types come back
  // as they are.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) return v->pvarVal;
  return v;
}

HRESULT Coerce(DispCall& c, UINT i, VARTYPE vt, VARIANT* out) {
  // Clearing first means out must already be an initialised VARIANT. The argument must be present,
  // so optional ones need a Missing test before this.
  VariantClear(out);
  const VARIANT* src = Deref(c.args[i]);
  VARIANT direct;
  VariantInit(&direct);
  if (src->vt & VT_BYREF) {
    // Reads the referenced value into a local copy, which is cleared below on success and failure
    // alike.
    if (FAILED(VariantCopyInd(&direct, src))) return ArgError(c, i, DISP_E_TYPEMISMATCH);
    src = &direct;
  }
  HRESULT hr = VariantChangeType(out, src, 0, vt);
  // Lets signed values stand for unsigned bit patterns: if -1 cannot be changed to VT_UI4
  // directly, it passes through VT_I4 and comes out as 4294967295.
  if (FAILED(hr) && vt == VT_UI4) {
    VARIANT asLong;
    VariantInit(&asLong);
    hr = VariantChangeType(&asLong, src, 0, VT_I4);
    if (SUCCEEDED(hr)) {
      out->vt = VT_UI4;
      out->ulVal = static_cast<ULONG>(asLong.lVal);
    }
  }
  VariantClear(&direct);
  if (FAILED(hr)) return ArgError(c, i, DISP_E_TYPEMISMATCH);
  return S_OK;
}

HRESULT CoerceItf(DispCall& c, UINT i, REFIID iid, void** out) {
  *out = nullptr;
  const VARIANT* v = Deref(c.args[i]);
  IUnknown* unk = nullptr;
  switch (v->vt) {
    case VT_DISPATCH:
      unk = v->pdispVal;
      break;
    case VT_UNKNOWN:
      unk = v->punkVal;
      break;
    case VT_BYREF | VT_DISPATCH:
      unk = v->ppdispVal ? *v->ppdispVal : nullptr;
      break;
    case VT_BYREF | VT_UNKNOWN:
      unk = v->ppunkVal ? *v->ppunkVal : nullptr;
      break;
    default:
      return ArgError(c, i, DISP_E_TYPEMISMATCH);
  }
  // A null object is a valid argument: the result is S_OK with *out null, so callers must test the
  // pointer. Otherwise *out holds a reference from QueryInterface that the caller releases.
  if (!unk) return S_OK;
  if (FAILED(unk->QueryInterface(iid, out)) || !*out) {
    *out = nullptr;
    return ArgError(c, i, DISP_E_TYPEMISMATCH);
  }
  return S_OK;
}

void FreeValue(VARTYPE vt, void* value) {
  // VT_ARRAY is a flag combined with the element type, so it has to be tested before the switch:
  // an array of BSTR would match no case there.
  if (vt & VT_ARRAY) {
    auto** psa = static_cast<SAFEARRAY**>(value);
    if (*psa) SafeArrayDestroy(*psa);
    *psa = nullptr;
    return;
  }
  switch (vt) {
    case VT_BSTR: {
      auto* s = static_cast<BSTR*>(value);
      SysFreeString(*s);
      *s = nullptr;
      break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      auto** p = static_cast<IUnknown**>(value);
      if (*p) (*p)->Release();
      *p = nullptr;
      break;
    }
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(value));
      break;
    default:
      break;
  }
}

void PutBstr(VARIANTARG& v, BSTR s) {
  VariantInit(&v);
  v.vt = VT_BSTR;
  // Copying by stored length keeps null characters inside the string.
  v.bstrVal = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
}

void PutDispatch(VARIANTARG& v, IDispatch* p) {
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = p;
  // The argument owns a reference of its own, which ClearArgs gives back.
  if (p) p->AddRef();
}

void PutUnknown(VARIANTARG& v, IUnknown* p) {
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = p;
  if (p) p->AddRef();
}

void PutVariant(VARIANTARG& v, const VARIANT& value) {
  VariantInit(&v);
  // If the copy fails the argument is left as VT_EMPTY.
  if (FAILED(VariantCopy(&v, &value))) VariantInit(&v);
}

void PutArray(VARIANTARG& v, VARTYPE elem, SAFEARRAY* psa) {
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_ARRAY | elem);
  v.parray = nullptr;
  // The argument gets its own copy of the array; a null or failed copy leaves a null array of the
  // right type.
  if (psa && FAILED(SafeArrayCopy(psa, &v.parray))) v.parray = nullptr;
}

void PutRef(VARIANTARG& v, VARTYPE vt, void* p) {
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
  // Only borrows p, which must stay valid for as long as the argument is in use.
  v.byref = p;
}

void ClearArgs(VARIANTARG* args, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    // Storage behind a reference from PutRef belongs to someone else, so the argument just forgets
    // the pointer; every other value is owned and is freed.
    if (args[i].vt & VT_BYREF) {
      VariantInit(&args[i]);
    } else {
      VariantClear(&args[i]);
    }
  }
}

}  // namespace disp
}  // namespace lr
