// Properties read and written by name through an object's IDispatch, as
// property pages and hosts reach a control's settings.
#pragma once

#include "com/types.h"

namespace lr {

// The DISPID of the member name, then a property get into *value (which
// is cleared first) or a property put of value.
inline HRESULT GetPropertyByName(IDispatch* disp, const char16_t* name, VARIANT* value) {
  if (disp == nullptr || value == nullptr) return E_POINTER;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  VariantClear(value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

inline HRESULT PutPropertyByName(IDispatch* disp, const char16_t* name, VARIANT value) {
  if (disp == nullptr) return E_POINTER;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

}  // namespace lr
