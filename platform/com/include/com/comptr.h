// Smart interface pointers: CComPtr / CComQIPtr (HRESULT-returning) and
// lr::com_ptr (throws com_error on failure).
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

#include "com/comerror.h"
#include "com/create.h"
#include "com/types.h"

namespace lr::detail {

// Reference moves on an interface pointer slot, shared by the smart pointers.
// Each releases what the slot held last, so a Release that reaches back into
// the owner sees the new value.

// Holds lp with a reference of its own.
template <class T>
void AssignRef(T*& slot, T* lp) noexcept {
  // The slot already holds a reference to lp, so assigning the same pointer leaves the count
  // alone.
  if (lp == slot) return;
  // AddRef comes before the old object's Release because the old object may be what keeps lp
  // alive.
  if (lp) lp->AddRef();
  T* old = slot;
  slot = lp;
  if (old) old->Release();
}
// Takes over lp's reference.
template <class T>
void AttachRef(T*& slot, T* lp) noexcept {
  // There is no test for lp == slot: the caller brings a reference and the old one is dropped.
  // With a count of 2, one for the slot and one for the caller, attaching the same pointer leaves
  // 1, the slot's.
  T* old = slot;
  slot = lp;
  if (old) old->Release();
}
// Hands out the slot's reference and empties it.
template <class T>
T* DetachRef(T*& slot) noexcept {
  T* t = slot;
  slot = nullptr;
  return t;
}
// An [out] copy with its own reference.
template <class T>
HRESULT CopyRef(T* p, T** pp) noexcept {
  // Only a null pp is an error. A null p is stored as null and still answers S_OK, so callers must
  // test the pointer as well.
  if (!pp) return E_POINTER;
  *pp = p;
  if (p) p->AddRef();
  return S_OK;
}

}  // namespace lr::detail

// Owns one reference on p while p is not null. The conversion to T* and the assignment operators
// hand out the bare pointer without AddRef, so it is good only while some reference remains.
template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(std::nullptr_t) noexcept {}
  CComPtr(T* lp) noexcept : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
  // The reference changes hands without AddRef or Release; clearing lp.p keeps lp's destructor
  // from releasing it.
  CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
  ~CComPtr() {
    if (p) p->Release();
  }

  T* operator=(T* lp) noexcept {
    lr::detail::AssignRef(p, lp);
    return p;
  }
  // Goes to the T* overload, where AssignRef also handles self-assignment.
  T* operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
  T* operator=(CComPtr&& lp) noexcept {
    // std::addressof is needed because operator& is overloaded here and yields a T**, not the
    // address of the smart pointer.
    if (this != std::addressof(lp)) lr::detail::AttachRef(p, lr::detail::DetachRef(lp.p));
    return p;
  }
  T* operator=(std::nullptr_t) noexcept {
    Release();
    return nullptr;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const noexcept {
    assert(p);
    return *p;
  }
  // For [out] parameters: the pointer must be empty.
  T** operator&() noexcept {
    // The callee overwrites p without releasing it, so an old value would leak. The assert
    // vanishes under NDEBUG; callers must call Release first.
    assert(!p);
    return &p;
  }
  T* operator->() const noexcept {
    assert(p);
    return p;
  }
  bool operator!() const noexcept { return p == nullptr; }

  void Release() noexcept { lr::detail::AttachRef(p, static_cast<T*>(nullptr)); }
  // Takes over lp's reference.
  void Attach(T* lp) noexcept { lr::detail::AttachRef(p, lp); }
  T* Detach() noexcept { return lr::detail::DetachRef(p); }
  HRESULT CopyTo(T** ppT) const noexcept { return lr::detail::CopyRef(p, ppT); }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    // An empty pointer also answers E_POINTER, but only after *pp was set to null.
    if (!p) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
  // Whether both name the same object (compared through IUnknown).
  bool IsEqualObject(IUnknown* other) const noexcept {
    if (!p && !other) return true;
    if (!p || !other) return false;
    // One object can have different addresses for its different interfaces, so p and other can't
    // be compared directly. COM requires that a query for IUnknown give the same pointer each time
    // for one object.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    // Testing a keeps two failed queries, both null, from counting as the same object.
    bool same = a && a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }
  HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    // The new pointer is written straight into p, so an object still held there would lose its
    // Release.
    assert(!p);
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T),
                              reinterpret_cast<void**>(&p));
  }
  // A ProgID or a "{...}" CLSID text.
  HRESULT CoCreateInstance(LPCOLESTR szProgID, IUnknown* pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    // A text that can't be resolved returns here, before p is touched.
    HRESULT hr = ::CLSIDFromString(szProgID, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, pUnkOuter, dwClsContext);
  }

  // Public, so code that writes it directly must keep the reference count right itself.
  T* p = nullptr;
};

// Asks for T on construction and assignment from another interface.
template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  // The source already holds a T, so copying needs AddRef but no QueryInterface.
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
  CComQIPtr(CComQIPtr&& lp) noexcept : CComPtr<T>(std::move(lp)) {}
  template <class U>
  CComQIPtr(U* lp) noexcept {
    Assign(lp);
  }
  template <class U>
  CComQIPtr(const CComPtr<U>& lp) noexcept {
    Assign(lp.p);
  }

  CComQIPtr& operator=(const CComQIPtr& lp) noexcept {
    CComPtr<T>::operator=(lp.p);
    return *this;
  }
  CComQIPtr& operator=(CComQIPtr&& lp) noexcept {
    CComPtr<T>::operator=(std::move(lp));
    return *this;
  }
  CComQIPtr& operator=(std::nullptr_t) noexcept {
    this->Release();
    return *this;
  }
  template <class U>
  CComQIPtr& operator=(U* lp) noexcept {
    Assign(lp);
    return *this;
  }
  template <class U>
  CComQIPtr& operator=(const CComPtr<U>& lp) noexcept {
    Assign(lp.p);
    return *this;
  }

 private:
  template <class U>
  void Assign(U* lp) noexcept {
    // True for T itself and for types derived from it: a plain upcast with AddRef is enough, and
    // no query is made.
    if constexpr (std::is_base_of_v<T, U>) {
      CComPtr<T>::operator=(static_cast<T*>(lp));
    } else {
      // The query runs before Attach releases the old object, in case that object keeps lp alive.
      // Its result already carries a reference, so Attach adds none. A null lp or a refused
      // interface leaves this pointer empty, and the HRESULT is dropped; callers must test the
      // pointer.
      T* q = nullptr;
      if (lp) static_cast<IUnknown*>(lp)->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&q));
      this->Attach(q);
    }
  }
};

namespace lr {

// A smart interface pointer whose failures throw com_error: creation,
// QueryInterface, construction from another interface (E_NOINTERFACE when
// the object does not answer T) and -> on an empty pointer (E_POINTER).
template <class T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(std::nullptr_t) noexcept {}
  com_ptr(T* lp) noexcept : p_(lp) {
    if (p_) p_->AddRef();
  }
  // Takes over lp's reference without AddRef when addRef is false.
  com_ptr(T* lp, bool addRef) noexcept : p_(lp) {
    if (p_ && addRef) p_->AddRef();
  }
  com_ptr(const com_ptr& lp) noexcept : com_ptr(lp.p_) {}
  com_ptr(com_ptr&& lp) noexcept : p_(lp.p_) { lp.p_ = nullptr; }
  // Pointers to types derived from T are excluded, so they convert to T* and take the noexcept
  // constructor without a query.
  template <class U>
    requires(std::is_base_of_v<IUnknown, U> && !std::is_base_of_v<T, U>)
  com_ptr(U* lp) {
    QueryFrom(lp);
  }
  template <class U>
  com_ptr(const com_ptr<U>& lp) {
    // An upcast needs only AddRef and can't throw; other types go through QueryFrom.
    if constexpr (std::is_base_of_v<T, U>) {
      p_ = lp.GetInterfacePtr();
      if (p_) p_->AddRef();
    } else {
      QueryFrom(lp.GetInterfacePtr());
    }
  }
  template <class U>
  com_ptr(const CComPtr<U>& lp) : com_ptr(lp.p) {}
  // Creates the object (CLSID, ProgID or "{...}" text).
  explicit com_ptr(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    CreateInstance(clsid, outer, ctx);
  }
  explicit com_ptr(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    CreateInstance(progId, outer, ctx);
  }
  ~com_ptr() {
    if (p_) p_->Release();
  }

  com_ptr& operator=(const com_ptr& lp) noexcept {
    Reset(lp.p_);
    return *this;
  }
  com_ptr& operator=(com_ptr&& lp) noexcept {
    if (this != std::addressof(lp)) detail::AttachRef(p_, detail::DetachRef(lp.p_));
    return *this;
  }
  com_ptr& operator=(T* lp) noexcept {
    Reset(lp);
    return *this;
  }
  com_ptr& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }
  template <class U>
    requires(std::is_base_of_v<IUnknown, U> && !std::is_base_of_v<T, U>)
  com_ptr& operator=(U* lp) {
    // The query happens in tmp, so if it throws, this pointer still holds its old object.
    com_ptr tmp(lp);
    *this = std::move(tmp);
    return *this;
  }
  template <class U>
    requires(!std::is_same_v<T, U>)
  com_ptr& operator=(const com_ptr<U>& lp) {
    com_ptr tmp(lp);
    *this = std::move(tmp);
    return *this;
  }

  HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    // The old object goes first, so a failed creation leaves the pointer empty, unlike a failed
    // assignment from another interface.
    Release();
    T* q = nullptr;
    HRESULT hr = ::CoCreateInstance(clsid, outer, ctx, __uuidof(T), reinterpret_cast<void**>(&q));
    if (FAILED(hr)) IssueError(hr);
    // Covers a success code that came with no pointer.
    if (!q) throw com_error(E_NOINTERFACE);
    p_ = q;
    return hr;
  }
  HRESULT CreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    CLSID clsid;
    // The text is resolved before the CLSID overload calls Release, so when this step throws the
    // old object is still held.
    HRESULT hr = ::CLSIDFromString(progId, &clsid);
    if (FAILED(hr)) IssueError(hr);
    return CreateInstance(clsid, outer, ctx);
  }
  // Throws E_POINTER when empty, the QueryInterface failure otherwise.
  template <class Q>
  HRESULT QueryInterface(Q** pp) const {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
  HRESULT QueryInterface(REFIID iid, void** pp) const {
    if (!pp) throw com_error(E_POINTER);
    *pp = nullptr;
    // *pp is already null here, so a caller that catches the error finds no stale pointer.
    if (!p_) throw com_error(E_POINTER);
    HRESULT hr = p_->QueryInterface(iid, pp);
    if (FAILED(hr)) throw com_error(hr);
    return hr;
  }

  T* operator->() const {
    if (!p_) throw com_error(E_POINTER);
    return p_;
  }
  T& operator*() const {
    if (!p_) throw com_error(E_POINTER);
    return *p_;
  }
  // Unlike -> and *, this does not throw on an empty pointer but yields null.
  operator T*() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator!() const noexcept { return p_ == nullptr; }
  T* GetInterfacePtr() const noexcept { return p_; }
  // For [out] parameters: releases what the pointer held.
  T** operator&() noexcept {
    // Keeps the callee from overwriting an owned reference. Taking the address therefore empties
    // the pointer, even if nothing is written to it.
    Release();
    return &p_;
  }

  void Release() noexcept { detail::AttachRef(p_, static_cast<T*>(nullptr)); }
  void Attach(T* lp, bool addRef = false) noexcept {
    // AddRef must precede the release in AttachRef. Attaching the pointer already held, with a
    // count of 1, goes to 2 and back to 1 instead of reaching 0.
    if (lp && addRef) lp->AddRef();
    detail::AttachRef(p_, lp);
  }
  // The caller now owns the reference and must release it.
  T* Detach() noexcept { return detail::DetachRef(p_); }
  HRESULT CopyTo(T** pp) const noexcept { return detail::CopyRef(p_, pp); }

 private:
  void Reset(T* lp) noexcept { detail::AssignRef(p_, lp); }
  template <class U>
  void QueryFrom(U* lp) {
    // A null source gives an empty pointer and is not an error.
    if (!lp) return;
    T* q = nullptr;
    HRESULT hr =
        static_cast<IUnknown*>(lp)->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&q));
    if (FAILED(hr) || !q) throw com_error(FAILED(hr) ? hr : E_NOINTERFACE);
    // Stored without releasing an old value: QueryFrom is called only from constructors, where p_
    // is still null.
    p_ = q;
  }

  T* p_ = nullptr;
};

}  // namespace lr
