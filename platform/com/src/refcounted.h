// Reference counting and QueryInterface for the runtime's own objects that
// hand out one interface pointer.
#pragma once

#include <atomic>

#include "com/types.h"

namespace lr::detail {

// I: the interface the object implements, handed out for IUnknown and every
// IID in Iids; any other IID is E_NOINTERFACE. The count is atomic; at 0 the
// object deletes itself as Derived, which makes RefCounted a friend when its
// destructor is private.
template <class Derived, class I, const IID*... Iids>
class RefCounted : public I {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == *Iids) || ...)) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

 protected:
  RefCounted() = default;
  ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace lr::detail
