// A dispinterface sink that hands every call to a function.
#include <new>
#include <utility>

#include "com/dispatch.h"
#include "refcounted.h"

namespace lr {
namespace {

class DispSink final : public detail::RefCounted<DispSink, IDispatch, &IID_IDispatch> {
 public:
  DispSink(REFIID diid, DispSinkHandler handler) : diid_(diid), handler_(std::move(handler)) {}

  // The dispinterface IID is known only at run time.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == diid_) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return RefCounted::QueryInterface(riid, ppv);
  }
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return DISP_E_BADINDEX;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* ids) override {
    for (UINT i = 0; ids && i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (!handler_) return S_OK;
    // The handler may drop the last other reference (a sink that unadvises
    // itself): stay alive until it returns.
    AddRef();
    HRESULT hr = handler_(id, params, result);
    Release();
    return hr;
  }

 private:
  friend RefCounted;
  ~DispSink() = default;
  const IID diid_;
  DispSinkHandler handler_;
};

}  // namespace

HRESULT CreateDispSink(REFIID diid, DispSinkHandler handler, IDispatch** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = new (std::nothrow) DispSink(diid, std::move(handler));
  return *ppSink ? S_OK : E_OUTOFMEMORY;
}

}  // namespace lr
