// Error objects and the per-thread error information slot.
#include <atomic>
#include <new>
#include <string>

#include "com/errorinfo.h"

// Carries error details from a failing call to its caller through a slot owned by the current
// thread. ReportError fills a fresh ErrorObject through ICreateErrorInfo, asks it for IErrorInfo
// and parks that pointer with SetErrorInfo; GetErrorInfo later takes it out and leaves the slot
// empty. The slot owns one reference to what it holds, so every hand-over has to keep the count
// balanced.
const IID IID_IErrorInfo =
    MakeGuid(0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
const IID IID_ICreateErrorInfo =
    MakeGuid(0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
const IID IID_ISupportErrorInfo =
    MakeGuid(0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);

namespace {

class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases derive from IUnknown, so an IUnknown query must give the same base whichever
    // interface it arrives through; here that is the IErrorInfo side.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  STDMETHOD(GetGUID)(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  STDMETHOD(GetSource)(BSTR* p) override { return Give(source_, p); }
  STDMETHOD(GetDescription)(BSTR* p) override { return Give(description_, p); }
  STDMETHOD(GetHelpFile)(BSTR* p) override { return Give(helpFile_, p); }
  STDMETHOD(GetHelpContext)(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    *p = helpContext_;
    return S_OK;
  }

  STDMETHOD(SetGUID)(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  STDMETHOD(SetSource)(LPOLESTR s) override { return Take(source_, s); }
  STDMETHOD(SetDescription)(LPOLESTR s) override { return Take(description_, s); }
  STDMETHOD(SetHelpFile)(LPOLESTR s) override { return Take(helpFile_, s); }
  STDMETHOD(SetHelpContext)(DWORD c) override {
    helpContext_ = c;
    return S_OK;
  }

 private:
  ~ErrorObject() = default;

  // The caller owns the returned BSTR. An empty field still yields an allocated string of length
  // 0, so null can only mean that the allocation failed.
  static HRESULT Give(const std::u16string& s, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Copies the text, so the caller keeps its buffer; null empties the field.
  static HRESULT Take(std::u16string& field, LPCOLESTR s) {
    try {
      field = s ? s : u"";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  GUID guid_ = GUID_NULL;
  std::u16string source_;
  std::u16string description_;
  std::u16string helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's slot; what is left in it is released when the thread ends.
struct Slot {
  IErrorInfo* info = nullptr;
  ~Slot() {
    if (info) info->Release();
  }
};
thread_local Slot t_slot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  auto* e = new (std::nothrow) ErrorObject;
  *pperrinfo = e;
  return e ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  // The new object is referenced before the old one is released, so setting the object already in
  // the slot cannot destroy it. The slot is updated before that release, which may run other code.
  if (perrinfo) perrinfo->AddRef();
  IErrorInfo* old = t_slot.info;
  t_slot.info = perrinfo;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  if (dwReserved != 0) return E_INVALIDARG;
  *pperrinfo = t_slot.info;
  // The slot's reference moves to the caller, hence no AddRef. A second call in a row gets
  // S_FALSE.
  t_slot.info = nullptr;
  return *pperrinfo ? S_OK : S_FALSE;
}

namespace lr {

// Returns hr even when no error object could be made, so a failing method can end by returning
// this call.
HRESULT ReportError(LPCOLESTR source, LPCOLESTR description, REFIID iid, HRESULT hr) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  create->SetGUID(iid);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    // The count is 1 at creation, 2 after QueryInterface and 3 in the slot; the two releases that
    // follow leave 1, the slot's own.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

}  // namespace lr
