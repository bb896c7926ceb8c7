// The container's side of data-change notification and property changes,
// for tests: a data-advise sink and a property-notify sink that write what
// they hear into one log, so that a test sees the order of the steps of a
// property put. Both live on the test's stack (they never delete
// themselves) and keep their reference counts, so a test also sees whether
// the object let them go.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/comptr.h"
#include "com/connpt.h"
#include "com/ole.h"

namespace lrtest {

using Log = std::vector<std::string>;

class DataSink final : public IAdviseSink {
 public:
  explicit DataSink(Log* log = nullptr, std::string name = "data") : m_log(log), m_name(std::move(name)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IAdviseSink) return E_NOINTERFACE;
    *ppv = static_cast<IAdviseSink*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM* medium) override {
    ++changes;
    lastTymed = medium ? medium->tymed : ~DWORD{0};
    if (m_log) m_log->push_back(m_name);
    if (onChange) onChange();
  }
  STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override {}

  int changes = 0;
  DWORD lastTymed = ~DWORD{0};
  std::function<void()> onChange;
  long refs = 0;

 private:
  Log* m_log;
  std::string m_name;
};

// Logs "edit <dispid>" and "changed <dispid>"; refuses edits when told.
class NotifyLog final : public IPropertyNotifySink {
 public:
  explicit NotifyLog(Log* log) : m_log(log) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyNotifySink) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyNotifySink*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP OnChanged(DISPID id) override {
    m_log->push_back("changed " + std::to_string(id));
    return S_OK;
  }
  STDMETHODIMP OnRequestEdit(DISPID id) override {
    m_log->push_back("edit " + std::to_string(id));
    return refuse ? S_FALSE : S_OK;
  }

  bool refuse = false;
  long refs = 0;

 private:
  Log* m_log;
};

// Advises sink on the object's IDataObject; the cookie (0 on failure).
inline DWORD DataAdvise(IUnknown* object, IAdviseSink* sink, DWORD advf = 0) {
  CComQIPtr<IDataObject> data(object);
  DWORD cookie = 0;
  FORMATETC any{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  if (data && FAILED(data->DAdvise(&any, advf, sink, &cookie))) cookie = 0;
  return cookie;
}

// Advises sink on the object's connection point for iid; 0 on failure.
inline DWORD PointAdvise(IUnknown* object, REFIID iid, IUnknown* sink) {
  CComQIPtr<IConnectionPointContainer> points(object);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (!points || FAILED(points->FindConnectionPoint(iid, &point)) || FAILED(point->Advise(sink, &cookie)))
    return 0;
  return cookie;
}

// The COM identities of the sinks advised on the object's point for iid.
inline std::vector<IUnknown*> PointSinks(IUnknown* object, REFIID iid) {
  std::vector<IUnknown*> out;
  CComQIPtr<IConnectionPointContainer> points(object);
  CComPtr<IConnectionPoint> point;
  CComPtr<IEnumConnections> e;
  if (!points || FAILED(points->FindConnectionPoint(iid, &point)) || FAILED(point->EnumConnections(&e)) || !e)
    return out;
  CONNECTDATA cd{};
  ULONG got = 0;
  while (e->Next(1, &cd, &got) == S_OK && got == 1) {
    CComPtr<IUnknown> id;
    if (cd.pUnk) cd.pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    out.push_back(id);
    if (cd.pUnk) cd.pUnk->Release();
  }
  return out;
}

// Puts a property by DISPID through IDispatch (flags: DISPATCH_PROPERTYPUT
// or DISPATCH_PROPERTYPUTREF).
inline HRESULT PutById(IUnknown* object, DISPID id, const VARIANT& value, WORD flags = DISPATCH_PROPERTYPUT) {
  CComQIPtr<IDispatch> d(object);
  if (!d) return E_NOINTERFACE;
  VARIANT arg = value;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, nullptr, nullptr, nullptr);
}

}  // namespace lrtest
