#include "common/ContainerControls.h"

#include "lr_i.h"

// The walks are the control-hosting layer's (ole/ContainerControls.h); the
// controls ask for the Schema controls among them.

HRESULT GetSchemaControlNames(IOleClientSite* site, DISPID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) {
  return GetContainerControlNames(site, IID_ISchema, pCaStringsOut, pCaCookiesOut);
}

HRESULT GetSchemaControlNameValue(IOleClientSite* site, DISPID dispid, DWORD cookie, VARIANT* pVarOut) {
  if (dispid != 100) return E_NOTIMPL;
  return GetContainerControlNameValue(site, IID_ISchema, cookie, pVarOut);
}
