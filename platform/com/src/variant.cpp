// VARIANT life cycle: init, clear, deep copy and copy through references.
#include <cstring>

#include "com/types.h"
#include "vt_size.h"

namespace {

// Whether t (without VT_BYREF / VT_ARRAY) is a type a VARIANT may hold.
bool IsValueType(VARTYPE t) {
  switch (t) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsValidVt(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  // Any flag besides by-reference and array, such as VT_VECTOR, makes the type invalid.
  if (flags & ~(VT_BYREF | VT_ARRAY)) return false;
  // An array or a reference needs an element type with a value, so VT_EMPTY and VT_NULL are
  // refused here although they are valid alone.
  if (flags & VT_ARRAY)
    return base == VT_VARIANT || (IsValueType(base) && base != VT_EMPTY && base != VT_NULL);
  if (flags & VT_BYREF) {
    return base == VT_VARIANT || (IsValueType(base) && base != VT_EMPTY && base != VT_NULL);
  }
  // VT_VARIANT is not a value type, so it is accepted only together with one of the two flags.
  return IsValueType(base);
}

// Hands over ownership without touching reference counts. Whatever dest held is overwritten
// unreleased, so callers clear it first.
void Move(VARIANT* dest, VARIANT* src) {
  std::memcpy(dest, src, sizeof(VARIANT));
  VariantInit(src);
}

}  // namespace

void VariantInit(VARIANT* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

// The VARIANT must have been initialised, because vt decides what is freed.
HRESULT VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!IsValidVt(pvarg->vt)) return DISP_E_BADVARTYPE;
  // A by-reference VARIANT does not own what it points to, so only its fields are reset.
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      // Returning before VariantInit leaves the array in the VARIANT when it could not be
      // destroyed, so the caller still holds it.
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
      if (pvarg->punkVal) pvarg->punkVal->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  VARTYPE vt = pvargSrc->vt;
  if (!IsValidVt(vt)) return DISP_E_BADVARTYPE;
  // The copy is completed in tmp before the destination is cleared, so a failed allocation leaves
  // the destination as it was.
  VARIANT tmp;
  std::memcpy(&tmp, pvargSrc, sizeof(VARIANT));
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      // The bitwise copy above still shares the source's array pointer; it is dropped so that tmp
      // never owns the source's array.
      tmp.parray = nullptr;
      HRESULT hr = SafeArrayCopy(pvargSrc->parray, &tmp.parray);
      if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      BSTR s = pvargSrc->bstrVal;
      if (s) {
        // Copying by byte length keeps embedded NULs and strings with an odd number of bytes.
        tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
        if (!tmp.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (tmp.punkVal) tmp.punkVal->AddRef();
    }
  }
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // The destination could not be cleared, so the finished copy is released here or it would
    // leak.
    VariantClear(&tmp);
    return hr;
  }
  Move(pvargDest, &tmp);
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  VARTYPE vt = pvargSrc->vt;
  // Without a reference there is nothing to follow, and the ordinary deep copy applies.
  if (!(vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  if (!IsValidVt(vt)) return DISP_E_BADVARTYPE;
  if (!pvargSrc->byref) return E_INVALIDARG;
  VARTYPE base = vt & VT_TYPEMASK;
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = S_OK;
  if (base == VT_VARIANT) {
    const VARIANT* inner = pvargSrc->pvarVal;
    // A reference to a VARIANT that is again a reference to a VARIANT is refused rather than
    // followed.
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    hr = VariantCopyInd(&tmp, inner);
  } else if (vt & VT_ARRAY) {
    hr = SafeArrayCopy(*pvargSrc->pparray, &tmp.parray);
    // tmp stays VT_EMPTY until the copy has succeeded, so an early return leaves nothing to
    // release.
    if (SUCCEEDED(hr)) tmp.vt = vt & ~VT_BYREF;
  } else if (base == VT_BSTR) {
    BSTR s = *pvargSrc->pbstrVal;
    tmp.bstrVal = nullptr;
    if (s) {
      tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
      if (!tmp.bstrVal) return E_OUTOFMEMORY;
    }
    tmp.vt = VT_BSTR;
  } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
    tmp.punkVal = *pvargSrc->ppunkVal;
    if (tmp.punkVal) tmp.punkVal->AddRef();
    tmp.vt = base;
  } else if (base == VT_DECIMAL) {
    tmp.decVal = *pvargSrc->pdecVal;
    // The type is set after the decimal is stored, so that the assignment cannot leave another
    // value in vt.
    tmp.vt = VT_DECIMAL;
  } else {
    // The types left here all have a fixed size, so only that many bytes are read from the
    // referenced value: 2 for VT_BOOL, 8 for VT_DATE.
    std::memcpy(&tmp.llVal, pvargSrc->byref, lr::detail::FixedSize(base));
    tmp.vt = base;
  }
  if (FAILED(hr)) return hr;
  // The source only refers to its value, so clearing the destination (which
  // may be the source) frees nothing the copy needs.
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  Move(pvarDest, &tmp);
  return S_OK;
}
