// Plain reference counting and QueryInterface for test objects (sinks and
// stand-ins) that hand out one interface pointer.
#pragma once

#include <atomic>

#include "com/types.h"

// Base: what the object derives from (an interface, or an implementation of
// one such as IDispatchImpl<I>). Itf: the interface its pointer is handed out
// as, for IUnknown and every IID in Iids; any other IID is E_NOINTERFACE.
// The object deletes itself when refs drops to 0.
template <class Base, class Itf, const IID*... Iids>
class TestObject : public Base {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == *Iids) || ...)) {
      *ppv = static_cast<Itf*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }

  std::atomic<ULONG> refs{1};

 protected:
  TestObject() = default;
  virtual ~TestObject() = default;
};
