// A small counted object for the tests: IFake plus ISupportErrorInfo and,
// when asked, IPersistStream over one LONG.
#pragma once

#include <atomic>
#include <cstring>

#include "com/com.h"

struct IFake : public IUnknown {
  STDMETHOD(Get)(LONG* value) = 0;
  STDMETHOD(Set)(LONG value) = 0;

 protected:
  // Protected, so nobody can delete through the interface; an object's life ends through Release.
  ~IFake() = default;
};
inline const IID IID_IFake =
    MakeGuid(0x6A1E0001, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
LR_DECLARE_IID(IFake, IID_IFake);

inline const CLSID CLSID_Fake =
    MakeGuid(0x6A1E0002, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

// Starts with one reference, owned by whoever called new, and deletes itself when the last is
// released. The private destructor keeps it off the stack, where that delete would be fatal.
class Fake final : public IFake, public ISupportErrorInfo, public IPersistStream {
 public:
  // The number of Fake objects alive, to see leaks.
  static std::atomic<int>& Alive() {
    static std::atomic<int> n{0};
    return n;
  }
  // persist only decides whether QueryInterface admits to IPersistStream; the methods exist either
  // way.
  explicit Fake(LONG v = 0, bool persist = false) : value(v), persist_(persist) { ++Alive(); }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IUnknown is answered through IFake each time. The three bases each bring their own IUnknown,
    // and COM identity needs one fixed pointer.
    if (riid == IID_IUnknown || riid == IID_IFake) {
      *ppv = static_cast<IFake*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *ppv = static_cast<ISupportErrorInfo*>(this);
    } else if (persist_ && (riid == IID_IPersistStream || riid == IID_IPersist)) {
      *ppv = static_cast<IPersistStream*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override {
    // Kept in a local because refs is gone once the object has deleted itself.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(Get)(LONG* v) override {
    *v = value;
    return S_OK;
  }
  STDMETHOD(Set)(LONG v) override {
    value = v;
    return S_OK;
  }
  // Answers error info for IFake only.
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override {
    return riid == IID_IFake ? S_OK : S_FALSE;
  }
  STDMETHOD(GetClassID)(CLSID* c) override {
    *c = CLSID_Fake;
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return S_FALSE; }
  STDMETHOD(Load)(IStream* s) override {
    ULONG n = 0;
    HRESULT hr = s->Read(&value, sizeof value, &n);
    // A read that succeeds but delivers fewer bytes than a LONG is still a failure.
    return FAILED(hr) ? hr : n == sizeof value ? S_OK : E_FAIL;
  }
  // Writes the raw bytes of value, the same form Load reads back. The clear-dirty flag is ignored,
  // since IsDirty answers S_FALSE regardless.
  STDMETHOD(Save)(IStream* s, BOOL) override { return s->Write(&value, sizeof value, nullptr); }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* cb) override {
    cb->QuadPart = sizeof value;
    return S_OK;
  }

  std::atomic<ULONG> refs{1};
  LONG value;

 private:
  ~Fake() { --Alive(); }
  bool persist_;
};
