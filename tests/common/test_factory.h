// A class factory for classes a test registers as built-in classes: each
// CreateInstance calls the test's maker.
#pragma once

#include <functional>

#include "com/com.h"
#include "test_object.h"

class TestClassFactory final : public TestObject<IClassFactory, IClassFactory, &IID_IClassFactory> {
 public:
  // Makes a new object with one reference of its own.
  using Maker = std::function<IUnknown*()>;
  explicit TestClassFactory(Maker make) : m_make(std::move(make)) {}

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* p = m_make();
    if (p == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = p->QueryInterface(riid, ppv);
    p->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  // Registers a factory for clsid as a built-in class of the runtime.
  static HRESULT Register(REFCLSID clsid, Maker make) {
    auto* f = new TestClassFactory(std::move(make));
    HRESULT hr = lr::RegisterBuiltinClass(clsid, nullptr, f);
    f->Release();
    return hr;
  }

 private:
  ~TestClassFactory() override = default;
  Maker m_make;
};
