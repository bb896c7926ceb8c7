// Connection points: how an object's events reach the sinks that its
// clients advise.
//
//   class CSource : public CComObjectRootEx<CComSingleThreadModel>,
//                   public IConnectionPointContainerImpl<CSource>,
//                   public CProxyDIEvents<CSource>,          // generated
//                   public IPropertyNotifySinkCP<CSource>, ... {
//     BEGIN_COM_MAP(CSource)
//       ...
//       COM_INTERFACE_ENTRY(IConnectionPointContainer)
//     END_COM_MAP()
//     BEGIN_CONNECTION_POINT_MAP(CSource)
//       CONNECTION_POINT_ENTRY(DIID_DIEvents)
//       CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
//     END_CONNECTION_POINT_MAP()
//   };
//
// Each connection point keeps its sinks in the order of advising. The
// cookie of a sink is its slot number, from 1; an unadvised slot stays
// empty and is skipped, and its cookie is never given again.
#pragma once

#include <vector>

#include "com/types.h"

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IEnumConnections : public IUnknown {
  STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  STDMETHOD(Skip)(ULONG cConnections) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) = 0;

 protected:
  ~IEnumConnections() = default;
};

struct IConnectionPoint : public IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) = 0;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) = 0;
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  STDMETHOD(Unadvise)(DWORD dwCookie) = 0;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : public IUnknown {
  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  STDMETHOD(Skip)(ULONG cConnections) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : public IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) = 0;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// Property change notifications of a control to its container.
struct IPropertyNotifySink : public IUnknown {
  STDMETHOD(OnChanged)(DISPID dispID) = 0;
  // S_OK allows the change, S_FALSE refuses it.
  STDMETHOD(OnRequestEdit)(DISPID dispID) = 0;

 protected:
  ~IPropertyNotifySink() = default;
};

extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnections;
extern const IID IID_IEnumConnectionPoints;
extern const IID IID_IPropertyNotifySink;
LR_DECLARE_IID(IConnectionPointContainer, IID_IConnectionPointContainer);
LR_DECLARE_IID(IConnectionPoint, IID_IConnectionPoint);
LR_DECLARE_IID(IEnumConnections, IID_IEnumConnections);
LR_DECLARE_IID(IEnumConnectionPoints, IID_IEnumConnectionPoints);
LR_DECLARE_IID(IPropertyNotifySink, IID_IPropertyNotifySink);

namespace lr {

// Enumerators over a snapshot: each holds its own reference on every
// sink / point it lists; Next hands out one more to the caller.
HRESULT CreateConnectionsEnum(const CONNECTDATA* items, ULONG count, IEnumConnections** ppEnum);
HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* points, ULONG count,
                                   IEnumConnectionPoints** ppEnum);

// Calls a dispinterface sink's Invoke the way every event is delivered:
// IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, the arguments in reverse
// order, no named arguments, no result, no exception information. Returns
// what Invoke returned (E_POINTER for a null sink).
HRESULT InvokeDispSink(IDispatch* sink, DISPID id, VARIANTARG* argsInReverseOrder, UINT count);

// One entry of a connection point map.
struct ConnectionPointEntry {
  const IID* piid;
  IConnectionPoint* (*get)(void* self);  // no reference added
};

}  // namespace lr

// ---------------------------------------------------------------------------
// IConnectionPointImpl: one connection point of the object T for the sink
// interface *piid. The point is a part of T: its AddRef and Release are T's.
// ---------------------------------------------------------------------------
template <class T, const IID* piid>
class IConnectionPointImpl {
 public:
  IConnectionPointImpl() : m_point(this) {}
  ~IConnectionPointImpl() {
    for (IUnknown* sink : m_sinks)
      if (sink != nullptr) sink->Release();
  }
  IConnectionPointImpl(const IConnectionPointImpl&) = delete;
  IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

  // The point itself, without a reference added.
  IConnectionPoint* GetConnectionPoint() { return &m_point; }

  // Whether any sink is advised.
  bool HasSinks() const {
    for (IUnknown* sink : m_sinks)
      if (sink != nullptr) return true;
    return false;
  }

  // Calls f(IUnknown* sink) for every advised sink, in advising order, with
  // the pointer that the sink answered for *piid. The sinks are taken
  // (AddRef'ed) before the first call and T is kept alive until the last
  // has returned, so a sink may advise, unadvise or release T meanwhile:
  // sinks advised during the delivery get the next one. f's result is not
  // looked at.
  template <class F>
  void ForEachSink(F&& f) {
    T* pT = static_cast<T*>(this);
    struct Held {
      IUnknown* self;
      std::vector<IUnknown*> sinks;
      ~Held() {
        for (IUnknown* sink : sinks) sink->Release();
        self->Release();  // may destroy T: nothing of it is touched after this
      }
    } held{pT->GetUnknown(), {}};
    held.self->AddRef();
    pT->Lock();
    held.sinks.reserve(m_sinks.size());
    for (IUnknown* sink : m_sinks) {
      if (sink == nullptr) continue;
      sink->AddRef();
      held.sinks.push_back(sink);
    }
    pT->Unlock();
    for (IUnknown* sink : held.sinks) f(sink);
  }

 private:
  class Point final : public IConnectionPoint {
   public:
    explicit Point(IConnectionPointImpl* owner) : m_owner(owner) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
      *ppv = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return Owner()->GetUnknown()->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return Owner()->GetUnknown()->Release(); }

    STDMETHOD(GetConnectionInterface)(IID* pIID) override {
      if (pIID == nullptr) return E_POINTER;
      *pIID = *piid;
      return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override {
      if (ppCPC == nullptr) return E_POINTER;
      *ppCPC = nullptr;
      return Owner()->GetUnknown()->QueryInterface(IID_IConnectionPointContainer,
                                                   reinterpret_cast<void**>(ppCPC));
    }
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override {
      if (pdwCookie == nullptr) return E_POINTER;
      *pdwCookie = 0;
      if (pUnkSink == nullptr) return E_POINTER;
      IUnknown* sink = nullptr;
      if (FAILED(pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink))) || sink == nullptr)
        return CONNECT_E_CANNOTCONNECT;
      T* pT = Owner();
      pT->Lock();
      m_owner->m_sinks.push_back(sink);
      DWORD cookie = static_cast<DWORD>(m_owner->m_sinks.size());
      pT->Unlock();
      *pdwCookie = cookie;
      return S_OK;
    }
    STDMETHOD(Unadvise)(DWORD dwCookie) override {
      T* pT = Owner();
      IUnknown* sink = nullptr;
      pT->Lock();
      auto& sinks = m_owner->m_sinks;
      if (dwCookie != 0 && dwCookie <= sinks.size()) {
        sink = sinks[dwCookie - 1];
        sinks[dwCookie - 1] = nullptr;
      }
      pT->Unlock();
      if (sink == nullptr) return CONNECT_E_NOCONNECTION;
      sink->Release();
      return S_OK;
    }
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override {
      if (ppEnum == nullptr) return E_POINTER;
      *ppEnum = nullptr;
      T* pT = Owner();
      std::vector<CONNECTDATA> items;
      pT->Lock();
      const auto& sinks = m_owner->m_sinks;
      for (size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i] != nullptr) items.push_back({sinks[i], static_cast<DWORD>(i + 1)});
      HRESULT hr = lr::CreateConnectionsEnum(items.data(), static_cast<ULONG>(items.size()), ppEnum);
      pT->Unlock();
      return hr;
    }

   private:
    T* Owner() { return static_cast<T*>(m_owner); }
    IConnectionPointImpl* m_owner;
  };

  std::vector<IUnknown*> m_sinks;  // the slots; null once unadvised
  Point m_point;
};

// ---------------------------------------------------------------------------
// IConnectionPointContainerImpl: finds and lists the points of T's
// connection point map, in map order.
// ---------------------------------------------------------------------------
template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<IConnectionPoint*> points;
    for (const lr::ConnectionPointEntry* e = T::GetConnMap(); e->piid != nullptr; ++e)
      points.push_back(e->get(static_cast<T*>(this)));
    return lr::CreateConnectionPointsEnum(points.data(), static_cast<ULONG>(points.size()), ppEnum);
  }
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
    if (ppCP == nullptr) return E_POINTER;
    *ppCP = nullptr;
    for (const lr::ConnectionPointEntry* e = T::GetConnMap(); e->piid != nullptr; ++e) {
      if (*e->piid != riid) continue;
      IConnectionPoint* point = e->get(static_cast<T*>(this));
      point->AddRef();
      *ppCP = point;
      return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
  }

 protected:
  ~IConnectionPointContainerImpl() = default;
};

#define BEGIN_CONNECTION_POINT_MAP(x)                          \
 public:                                                       \
  using _CPMapClass = x;                                       \
  static const ::lr::ConnectionPointEntry* GetConnMap() {      \
    static const ::lr::ConnectionPointEntry _entries[] = {
// iid names the sink interface of one IConnectionPointImpl<x, &iid> base.
#define CONNECTION_POINT_ENTRY(iid)                                                        \
  {&(iid), [](void* self) -> IConnectionPoint* {                                           \
     return static_cast<IConnectionPointImpl<_CPMapClass, &(iid)>*>(                       \
                static_cast<_CPMapClass*>(self))                                           \
         ->GetConnectionPoint();                                                           \
   }},
#define END_CONNECTION_POINT_MAP() \
      {nullptr, nullptr}};         \
    return _entries;               \
  }

// ---------------------------------------------------------------------------
// The IPropertyNotifySink connection point with its firing operations.
// ---------------------------------------------------------------------------
template <class T>
class CProxyIPropertyNotifySink : public IConnectionPointImpl<T, &IID_IPropertyNotifySink> {
 public:
  // Tells every sink that the property changed.
  HRESULT FireOnChanged(DISPID dispID) {
    this->ForEachSink([&](IUnknown* sink) { static_cast<IPropertyNotifySink*>(sink)->OnChanged(dispID); });
    return S_OK;
  }
  // Asks the sinks whether the property may change: S_FALSE as soon as one
  // refuses (the sinks after it are not asked), else S_OK.
  HRESULT FireOnRequestEdit(DISPID dispID) {
    HRESULT result = S_OK;
    this->ForEachSink([&](IUnknown* sink) {
      if (result == S_OK && static_cast<IPropertyNotifySink*>(sink)->OnRequestEdit(dispID) == S_FALSE)
        result = S_FALSE;
    });
    return result;
  }
};
template <class T>
using IPropertyNotifySinkCP = CProxyIPropertyNotifySink<T>;
