// Object templates: the building blocks of every COM class of the
// component libraries.
//
//   class CWidget : public CComObjectRootEx<CComSingleThreadModel>,
//                   public CComCoClass<CWidget, &CLSID_Widget>,
//                   public IWidget {
//    public:
//     DECLARE_NOT_AGGREGATABLE(CWidget)
//     DECLARE_REGISTRY_SCRIPT({...})
//     BEGIN_COM_MAP(CWidget)
//       COM_INTERFACE_ENTRY(IWidget)
//     END_COM_MAP()
//     HRESULT FinalConstruct();   // optional
//     void FinalRelease();        // optional
//   };
//
// An instance is a CComObject<CWidget> (reference counted, deleted with its
// last reference); while it lives it holds a lock on the module of the
// library that made it (CComModule::Lock), so that the library answers
// S_FALSE to DllCanUnloadNow. The interface map lists what QueryInterface
// answers; its first entry is the object's IUnknown.
//
// Library boundaries: the code that takes the module lock is kept local to
// each library (hidden symbols), and the object remembers the module it
// locked, so that a template instantiated alike in two libraries never
// locks the other library's module.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "com/create.h"
#include "com/module.h"
#include "com/registry.h"
#include "com/types.h"

// Keeps a function local to the library it is compiled into.
#define LR_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace lr {

// One entry of an interface map: either a cast from the object to the
// interface, or a function that answers the query (aggregation).
struct InterfaceEntry {
  const IID* piid;
  void* (*cast)(void* self);
  HRESULT (*func)(void* self, REFIID riid, void** ppv);
};

// The reference count while an object is destroyed: far from zero, so that
// references taken and given back in FinalRelease destroy nothing again.
constexpr LONG kRefDestroying = -(0x7FFFFFFF / 2);

template <class C, class I>
void* CastTo(void* self) {
  return static_cast<I*>(static_cast<C*>(self));
}
template <class C, class I, class Via>
void* CastVia(void* self) {
  return static_cast<I*>(static_cast<Via*>(static_cast<C*>(self)));
}

}  // namespace lr

// ---------------------------------------------------------------------------
// Threading models
// ---------------------------------------------------------------------------
class CComFakeCriticalSection {
 public:
  void Lock() {}
  void Unlock() {}
};

class CComAutoCriticalSection {
 public:
  void Lock() { m_sec.lock(); }
  void Unlock() { m_sec.unlock(); }

 private:
  std::recursive_mutex m_sec;
};

class CComSingleThreadModel {
 public:
  static ULONG Increment(LONG* p) { return static_cast<ULONG>(++*p); }
  static ULONG Decrement(LONG* p) { return static_cast<ULONG>(--*p); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComSingleThreadModel;
};

class CComMultiThreadModelNoCS {
 public:
  static ULONG Increment(LONG* p) { return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_add(1) + 1); }
  static ULONG Decrement(LONG* p) { return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_sub(1) - 1); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComMultiThreadModel {
 public:
  static ULONG Increment(LONG* p) { return CComMultiThreadModelNoCS::Increment(p); }
  static ULONG Decrement(LONG* p) { return CComMultiThreadModelNoCS::Decrement(p); }
  using AutoCriticalSection = CComAutoCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

using CComObjectThreadModel = CComSingleThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// ---------------------------------------------------------------------------
// Object root: reference count (or, inside an aggregate, the outer unknown),
// the query over the interface map, construction hooks.
// ---------------------------------------------------------------------------
class CComObjectRootBase {
 public:
  CComObjectRootBase() : m_dwRef(0) {}

  // Hooks for the class: FinalConstruct runs after the constructor (a
  // failure destroys the new object and fails its creation), FinalRelease
  // before the destructor.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  // Receives what the creator was given (the outer unknown, or a class
  // factory's creation data).
  void SetVoid(void*) {}

  // The query over an interface map (null-terminated). IID_IUnknown answers
  // the first entry.
  static HRESULT InternalQueryInterface(void* pThis, const lr::InterfaceEntry* entries, REFIID iid,
                                        void** ppv);

  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppv) { return m_pOuterUnknown->QueryInterface(iid, ppv); }

  union {
    LONG m_dwRef;
    IUnknown* m_pOuterUnknown;
  };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;
  using _CritSec = typename ThreadModel::AutoCriticalSection;

  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
  // The creators hold one reference around FinalConstruct, so that an
  // object that hands itself out and takes itself back there survives.
  void InternalFinalConstructAddRef() { InternalAddRef(); }
  void InternalFinalConstructRelease() { InternalRelease(); }

  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

  class ObjectLock {
   public:
    explicit ObjectLock(CComObjectRootEx* p) : m_p(p) { m_p->Lock(); }
    ~ObjectLock() { m_p->Unlock(); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

   private:
    CComObjectRootEx* m_p;
  };

 private:
  [[no_unique_address]] _CritSec m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

// Kept for familiar class declarations: the creators always protect
// FinalConstruct.
#define DECLARE_PROTECT_FINAL_CONSTRUCT() using _LrProtectFinalConstruct = void;

// ---------------------------------------------------------------------------
// Interface map
// ---------------------------------------------------------------------------
#define BEGIN_COM_MAP(x)                                         \
 public:                                                         \
  using _ComMapClass = x;                                        \
  static const ::lr::InterfaceEntry* _GetEntries() {             \
    static const ::lr::InterfaceEntry _entries[] = {

// The interface I, with its IID from __uuidof(I).
#define COM_INTERFACE_ENTRY(I) {&__uuidof(I), &::lr::CastTo<_ComMapClass, I>, nullptr},
// The interface I under another IID.
#define COM_INTERFACE_ENTRY_IID(iid, I) {&(iid), &::lr::CastTo<_ComMapClass, I>, nullptr},
// The interface I reached through the base I2 (I is a base of several).
#define COM_INTERFACE_ENTRY2(I, I2) {&__uuidof(I), &::lr::CastVia<_ComMapClass, I, I2>, nullptr},
#define COM_INTERFACE_ENTRY2_IID(iid, I, I2) {&(iid), &::lr::CastVia<_ComMapClass, I, I2>, nullptr},
// The IID answered by an aggregated inner object held in member punk.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                  \
  {&(iid), nullptr, [](void* self, REFIID riid, void** ppv) -> HRESULT {          \
     IUnknown* inner = static_cast<_ComMapClass*>(self)->punk;                    \
     return inner != nullptr ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;  \
   }},

#define END_COM_MAP()                                                                      \
      {nullptr, nullptr, nullptr}};                                                        \
    return _entries;                                                                       \
  }                                                                                        \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                                \
    return InternalQueryInterface(this, _GetEntries(), iid, ppv);                          \
  }                                                                                        \
  IUnknown* GetUnknown() { return static_cast<IUnknown*>(_GetEntries()[0].cast(this)); }   \
  STDMETHOD_(ULONG, AddRef)() override = 0;                                                \
  STDMETHOD_(ULONG, Release)() override = 0;                                               \
  STDMETHOD(QueryInterface)(REFIID, void**) override = 0;

// ---------------------------------------------------------------------------
// Instances
// ---------------------------------------------------------------------------

// The ordinary instance: reference counted, holds a module lock.
template <class Base>
class CComObject : public Base {
 public:
  using _BaseClass = Base;

  LR_MODULE_LOCAL explicit CComObject(void* = nullptr) : m_lrModule(_pAtlModule) { m_lrModule->Lock(); }
  virtual ~CComObject() {
    this->m_dwRef = ::lr::kRefDestroying;
    this->FinalRelease();
    m_lrModule->Unlock();
  }
  CComObject(const CComObject&) = delete;
  CComObject& operator=(const CComObject&) = delete;

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  // A new instance with no reference yet (the caller AddRefs it), after
  // FinalConstruct; on failure nothing is left and *pp is null.
  LR_MODULE_LOCAL static HRESULT CreateInstance(CComObject<Base>** pp);

 private:
  CComModule* m_lrModule;
};

// An instance that holds no module lock (class factories: the module keeps
// them, and they must not keep the library loaded).
template <class Base>
class CComObjectNoLock : public Base {
 public:
  using _BaseClass = Base;

  explicit CComObjectNoLock(void* = nullptr) {}
  virtual ~CComObjectNoLock() {
    this->m_dwRef = ::lr::kRefDestroying;
    this->FinalRelease();
  }
  CComObjectNoLock(const CComObjectNoLock&) = delete;
  CComObjectNoLock& operator=(const CComObjectNoLock&) = delete;

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }
};

// The inner part of an aggregate: every IUnknown call goes to the outer
// (controlling) unknown.
template <class Base>
class CComContainedObject : public Base {
 public:
  using _BaseClass = Base;

  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }

  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    return this->OuterQueryInterface(iid, ppv);
  }
  IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// An instance made as the inner object of an aggregate: its own IUnknown
// (the one handed to the outer object) counts references and answers the
// class's interfaces, which delegate to the outer unknown.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  LR_MODULE_LOCAL explicit CComAggObject(void* pv) : m_contained(pv), m_lrModule(_pAtlModule) {
    m_lrModule->Lock();
  }
  virtual ~CComAggObject() {
    this->m_dwRef = ::lr::kRefDestroying;
    FinalRelease();
    m_lrModule->Unlock();
  }
  CComAggObject(const CComAggObject&) = delete;
  CComAggObject& operator=(const CComAggObject&) = delete;

  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void FinalRelease() { m_contained.FinalRelease(); }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }

  CComContainedObject<contained> m_contained;

 private:
  CComModule* m_lrModule;
};

// ---------------------------------------------------------------------------
// Creators
// ---------------------------------------------------------------------------

// Makes a T1 (a CComObject<...> or CComAggObject<...>) with pv, runs
// FinalConstruct and asks it for riid.
template <class T1>
class CComCreator {
 public:
  LR_MODULE_LOCAL static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    return CreateObject(pv, riid, ppv, nullptr);
  }
  // CreateInstance, and *made (when given) points at the new object.
  LR_MODULE_LOCAL static HRESULT CreateObject(void* pv, REFIID riid, void** ppv, T1** made) {
    if (made != nullptr) *made = nullptr;
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    T1* p = nullptr;
    HRESULT hr = E_FAIL;
    try {
      p = new T1(pv);
      p->SetVoid(pv);
      p->InternalFinalConstructAddRef();
      hr = p->FinalConstruct();
      p->InternalFinalConstructRelease();
      if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      *ppv = nullptr;
      delete p;
    } else if (made != nullptr) {
      *made = p;
    }
    return hr;
  }
};

// Always fails with hr.
template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

// T1 without an outer unknown, T2 with one.
template <class T1, class T2>
class CComCreator2 {
 public:
  LR_MODULE_LOCAL static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

template <class Base>
HRESULT CComObject<Base>::CreateInstance(CComObject<Base>** pp) {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  CComObject<Base>* p = nullptr;
  HRESULT hr = E_FAIL;
  try {
    p = new CComObject<Base>();
    p->SetVoid(nullptr);
    p->InternalFinalConstructAddRef();
    hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  *pp = p;
  return hr;
}

// ---------------------------------------------------------------------------
// Class factory and co-class
// ---------------------------------------------------------------------------

// The class factory of a class of the object map: CreateInstance through
// the class's creator (an outer unknown only with IID_IUnknown), LockServer
// adjusting the lock count of the module that made the factory.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override;
  STDMETHOD(LockServer)(BOOL fLock) override;

  // pv is an lr::ClassFactoryInit.
  void SetVoid(void* pv);

  lr::CreatorFn m_pfnCreateInstance = nullptr;
  CComModule* m_pModule = nullptr;
};

#define DECLARE_CLASSFACTORY_EX(cf) using _ClassFactoryCreatorClass = CComCreator<CComObjectNoLock<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)

// Creation with an outer unknown makes an aggregate part (CComAggObject).
#define DECLARE_AGGREGATABLE(x) \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
// Creation with an outer unknown fails with CLASS_E_NOAGGREGATION.
#define DECLARE_NOT_AGGREGATABLE(x) \
  using _CreatorClass =             \
      CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;

// The class's registration script (an lr::RegScript expression), applied
// and taken back by the module's RegisterServer / UnregisterServer.
#define DECLARE_REGISTRY_SCRIPT(...)                                                \
  static const ::lr::RegScript& GetRegistryScript() {                               \
    static const ::lr::RegScript script = __VA_ARGS__;                              \
    return script;                                                                  \
  }                                                                                 \
  static HRESULT UpdateRegistry(BOOL bRegister) {                                   \
    return _pAtlModule->UpdateRegistryFromScript(GetRegistryScript(), bRegister);   \
  }
// A class of the object map that writes nothing to the registry.
#define DECLARE_NO_REGISTRY() \
  static HRESULT UpdateRegistry(BOOL) { return S_OK; }

// The creatable class T with the CLSID *pclsid: aggregatable unless it says
// DECLARE_NOT_AGGREGATABLE, with the standard class factory.
template <class T, const CLSID* pclsid = &GUID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)

  static const CLSID& GetObjectCLSID() { return *pclsid; }

  template <class Q>
  static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) {
    return T::_CreatorClass::CreateInstance(punkOuter, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return T::_CreatorClass::CreateInstance(nullptr, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
};
