// Error information: the per-thread record of the last error's source,
// description and help, set by the object that failed and read by its
// caller after a failed HRESULT.
#pragma once

#include "com/types.h"

struct IErrorInfo : public IUnknown {
  STDMETHOD(GetGUID)(GUID* pGUID) = 0;
  STDMETHOD(GetSource)(BSTR* pBstrSource) = 0;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) = 0;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) = 0;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};
extern const IID IID_IErrorInfo;
LR_DECLARE_IID(IErrorInfo, IID_IErrorInfo);

struct ICreateErrorInfo : public IUnknown {
  STDMETHOD(SetGUID)(REFGUID rguid) = 0;
  STDMETHOD(SetSource)(LPOLESTR szSource) = 0;
  STDMETHOD(SetDescription)(LPOLESTR szDescription) = 0;
  STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) = 0;
  STDMETHOD(SetHelpContext)(DWORD dwHelpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};
extern const IID IID_ICreateErrorInfo;
LR_DECLARE_IID(ICreateErrorInfo, IID_ICreateErrorInfo);

// Answered by an object whose interfaces set error information: S_OK for
// an interface that does, S_FALSE otherwise.
struct ISupportErrorInfo : public IUnknown {
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
extern const IID IID_ISupportErrorInfo;
LR_DECLARE_IID(ISupportErrorInfo, IID_ISupportErrorInfo);

// A new, empty error object (it also answers IErrorInfo).
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Makes perrinfo (may be null) the calling thread's error information,
// replacing what was there. dwReserved must be 0.
HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo);
// Hands over the calling thread's error information and clears it; S_FALSE
// and a null pointer when there is none.
HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo);

namespace lr {
// Sets the thread's error information (source, description, the interface
// as its GUID) and returns hr, for `return ReportError(...)`.
HRESULT ReportError(LPCOLESTR source, LPCOLESTR description, REFIID iid, HRESULT hr);
}  // namespace lr
