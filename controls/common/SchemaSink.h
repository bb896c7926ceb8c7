// The event sink a control embeds: it implements ISchemaEvents and hands
// each of the six events to the owner's handler of the same name
// (OnSchemaLoaded, OnQueryLoaded, OnObjectChanging, OnObjectChanged,
// OnObjectRemoved, OnFormat). Every event returns S_OK whatever happens in
// the handler. The sink lives inside its owner: its references count
// nothing, so the owner unadvises it before it goes. A sink made while its
// owner is still being constructed holds the owner by a base (Holder) and
// reaches the owner only when an event comes.
#pragma once

#include "com/com.h"
#include "com/comerror.h"
#include "com/dispatch.h"
#include "lr_i.h"

template <class Owner, class Holder = Owner>
class CSchemaSink final : public IDispatchImpl<ISchemaEvents> {
 public:
  explicit CSchemaSink(Holder* holder) : m_holder(holder) {}

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_ISchemaEvents) return E_NOINTERFACE;
    *ppv = static_cast<ISchemaEvents*>(this);
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }

  STDMETHOD(SchemaLoaded)() override { return Swallow([&] { m_owner->OnSchemaLoaded(); }); }
  STDMETHOD(QueryLoaded)() override { return Swallow([&] { m_owner->OnQueryLoaded(); }); }
  STDMETHOD(ObjectChanging)(BSTR Id, IDispatch* Obj, BSTR elementName, VARIANT* Value, VARIANT* Cancel) override {
    return Swallow([&] { m_owner->OnObjectChanging(Id, Obj, elementName, Value, Cancel); });
  }
  STDMETHOD(ObjectChanged)(BSTR Id, IDispatch* Obj, BSTR elementName) override {
    return Swallow([&] { m_owner->OnObjectChanged(Id, Obj, elementName); });
  }
  STDMETHOD(ObjectRemoved)(BSTR Id, IDispatch* Obj, BSTR elementName) override {
    return Swallow([&] { m_owner->OnObjectRemoved(Id, Obj, elementName); });
  }
  STDMETHOD(Format)(BSTR Id, IOperand* Operand, VARIANT* Value) override {
    return Swallow([&] { m_owner->OnFormat(Id, Operand, Value); });
  }

 private:
  template <class F>
  HRESULT Swallow(F&& f) {
    m_owner = static_cast<Owner*>(m_holder);
    try {
      f();
    } catch (...) {
    }
    return S_OK;
  }
  Holder* m_holder;
  Owner* m_owner = nullptr;
};
