// SAFEARRAY: descriptor plus one data block. Element types: the integer
// and floating types, CY, DATE, BOOL, ERROR, DECIMAL, BSTR, VARIANT,
// IUnknown and IDispatch; strings, variants and interfaces are owned by the
// array (copied deep, freed with it).
//
// The bounds are kept in rgsabound in reverse order of SafeArrayCreate's
// argument, so rgsabound[k] is the dimension of rgIndices[k] and index 0
// varies fastest; SafeArrayGetLBound(psa, 1) is the first dimension as
// created.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "com/types.h"
#include "vt_size.h"

namespace {

// The values are the ones Windows gives these bits in fFeatures. Clearing and copying switch on
// the descriptor's vt instead, so a new owned element type needs its own case in ElementSize,
// ClearElement and CopyElement as well as a flag.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// Zero means the type cannot be an array element; SafeArrayCreate turns that into a null result.
ULONG ElementSize(VARTYPE vt) {
  if (ULONG n = lr::detail::FixedSize(vt)) return n;
  switch (vt) {
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

USHORT Features(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

// SAFEARRAY already contains the first bound, so three dimensions add room for two more. cDims
// must be at least 1, because the unsigned subtraction would wrap at 0.
std::size_t DescriptorSize(UINT cDims) {
  return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

// Element count, or false when it does not fit in memory.
bool CountElements(const SAFEARRAY* psa, std::size_t* count) {
  std::size_t n = 1;
  for (UINT k = 0; k < psa->cDims; ++k) {
    std::size_t c = psa->rgsabound[k].cElements;
    // Dividing first tests the product without overflowing it. An empty dimension skips the
    // division and makes the count 0.
    if (c != 0 && n > std::numeric_limits<std::size_t>::max() / c) return false;
    n *= c;
  }
  // Keeps the total byte size within half the range of size_t, so i * cbElements in the element
  // loops cannot wrap.
  if (psa->cbElements && n > std::numeric_limits<std::size_t>::max() / psa->cbElements / 2)
    return false;
  *count = n;
  return true;
}

// Meant for arrays that passed CountElements when they were made. On a failed count n stays 0,
// since CountElements writes its result only on success.
std::size_t Count(const SAFEARRAY* psa) {
  std::size_t n = 0;
  CountElements(psa, &n);
  return n;
}

// Offset in elements of rgIndices, or false when an index is out of bounds.
bool Offset(const SAFEARRAY* psa, const LONG* rgIndices, std::size_t* out) {
  // With 3 elements in rgsabound[0] and 4 in rgsabound[1], both starting at 0, the indices {2, 1}
  // give 2 + 1 * 3 = 5.
  std::size_t off = 0;
  std::size_t stride = 1;
  for (UINT k = 0; k < psa->cDims; ++k) {
    const SAFEARRAYBOUND& b = psa->rgsabound[k];
    // Widened because an index and a lower bound at opposite ends of LONG differ by more than LONG
    // can hold. An empty dimension rejects every index.
    long long rel = static_cast<long long>(rgIndices[k]) - b.lLbound;
    if (rel < 0 || static_cast<unsigned long long>(rel) >= b.cElements) return false;
    off += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *out = off;
  return true;
}

// Strings and interface slots are left null, so clearing them a second time does nothing. Plain
// values own nothing and keep their bytes.
void ClearElement(VARTYPE vt, void* p) {
  switch (vt) {
    case VT_BSTR: {
      BSTR* s = static_cast<BSTR*>(p);
      SysFreeString(*s);
      *s = nullptr;
      break;
    }
    case VT_UNKNOWN: case VT_DISPATCH: {
      IUnknown** u = static_cast<IUnknown**>(p);
      if (*u) (*u)->Release();
      *u = nullptr;
      break;
    }
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(p));
      break;
    default:
      break;
  }
}

// Copies one element from src into dest (uninitialised storage).
HRESULT CopyElement(VARTYPE vt, ULONG size, void* dest, const void* src) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      BSTR c = nullptr;
      if (s) {
        // Copying by byte length keeps embedded null characters and an odd last byte.
        c = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
        if (!c) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(dest) = c;
      return S_OK;
    }
    case VT_UNKNOWN: case VT_DISPATCH: {
      IUnknown* u = *static_cast<IUnknown* const*>(src);
      if (u) u->AddRef();
      *static_cast<IUnknown**>(dest) = u;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so the raw storage must become a VT_EMPTY
      // variant before the call.
      VariantInit(static_cast<VARIANT*>(dest));
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    default:
      std::memcpy(dest, src, size);
      return S_OK;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  ULONG size = ElementSize(vt);
  // The upper limit is there because cDims is stored in a USHORT.
  if (!size || cDims == 0 || cDims > 0xFFFF || !rgsabound) return nullptr;
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, DescriptorSize(cDims)));
  if (!psa) return nullptr;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = Features(vt);
  psa->cbElements = size;
  psa->vt = vt;
  // Bounds passed as {2 rows, 3 columns} are stored with the columns in rgsabound[0] and the rows
  // in rgsabound[1].
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  std::size_t n = 0;
  if (!CountElements(psa, &n)) {
    std::free(psa);
    return nullptr;
  }
  // Zeroed data: null strings, null interfaces, VT_EMPTY variants.
  psa->pvData = std::calloc(n ? n : 1, size);
  // An empty array still asks for one element, so a null block means only that memory ran out.
  if (!psa->pvData) {
    std::free(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

// Each element is cleared before the block goes, since freeing the block alone would leak the
// strings and references in it. Null counts as already destroyed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // A lock holder may still be using pvData, so nothing is freed until every lock is undone.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (psa->pvData) {
    std::size_t n = Count(psa);
    char* p = static_cast<char*>(psa->pvData);
    for (std::size_t i = 0; i < n; ++i) ClearElement(psa->vt, p + i * psa->cbElements);
    std::free(psa->pvData);
  }
  std::free(psa);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The bound is inclusive: 5 elements from 0 end at 4, and an empty dimension from 0 reports -1.
  // The sum is done in long long so the intermediate value cannot overflow.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = psa->vt;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // One more lock would wrap the counter to 0 and make a locked array look free to
  // SafeArrayDestroy.
  if (psa->cLocks == 0xFFFFFFFFu) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Success leaves the array locked, so each call needs a matching SafeArrayUnaccessData before the
// array can be destroyed. On failure *ppvData is not written.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// The caller owns the copy placed in pv and must free or release it. Whatever pv held before is
// overwritten without being freed.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  std::size_t off;
  if (!Offset(psa, rgIndices, &off)) return DISP_E_BADINDEX;
  const char* p = static_cast<const char*>(psa->pvData) + off * psa->cbElements;
  return CopyElement(psa->vt, psa->cbElements, pv, p);
}

// pv is the BSTR itself for VT_BSTR, the interface pointer itself for
// VT_UNKNOWN and VT_DISPATCH, and the address of the value otherwise.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  if (!pv && psa->vt != VT_BSTR && psa->vt != VT_UNKNOWN && psa->vt != VT_DISPATCH)
    return E_INVALIDARG;
  std::size_t off;
  if (!Offset(psa, rgIndices, &off)) return DISP_E_BADINDEX;
  char* p = static_cast<char*>(psa->pvData) + off * psa->cbElements;
  // The new value is made before the old one goes, so a failure changes
  // nothing.
  alignas(VARIANT) char fresh[sizeof(VARIANT)];
  const void* src = pv;
  // CopyElement expects the address of a slot, and for these types pv is the slot's content, so
  // its own address is passed. A null pv therefore stores a null string or interface.
  if (psa->vt == VT_BSTR || psa->vt == VT_UNKNOWN || psa->vt == VT_DISPATCH) src = &pv;
  HRESULT hr = CopyElement(psa->vt, psa->cbElements, fresh, src);
  if (FAILED(hr)) return hr;
  ClearElement(psa->vt, p);
  // Moves ownership from fresh into the slot by its bytes; fresh must not be cleared afterwards.
  std::memcpy(p, fresh, psa->cbElements);
  return S_OK;
}

// A null source succeeds with a null result.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  std::size_t n = 0;
  if (!CountElements(psa, &n)) return E_OUTOFMEMORY;
  auto* copy = static_cast<SAFEARRAY*>(std::calloc(1, DescriptorSize(psa->cDims)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, psa, DescriptorSize(psa->cDims));
  // Locks belong to users of the source. A count carried over would also make SafeArrayDestroy
  // refuse the copy in the failure path below.
  copy->cLocks = 0;
  // Replaces the source's data pointer that memcpy brought along, so the two arrays never share a
  // block.
  copy->pvData = std::calloc(n ? n : 1, psa->cbElements);
  if (!copy->pvData) {
    std::free(copy);
    return E_OUTOFMEMORY;
  }
  const char* from = static_cast<const char*>(psa->pvData);
  char* to = static_cast<char*>(copy->pvData);
  for (std::size_t i = 0; i < n; ++i) {
    HRESULT hr = CopyElement(psa->vt, psa->cbElements, to + i * psa->cbElements,
                             from + i * psa->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);  // the zeroed rest frees nothing
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
