// The base of every model object: one COM object over one element of the
// schema document.
//
// A model class is written as
//
//   class CTable : public IXMLBasedObjImpl<CTable, ITable>,
//                  public ISupportErrorInfoFor<ITable>,
//                  public CXMLBasedObj,
//                  public CComObjectRootEx<CComSingleThreadModel> {
//    public:
//     BEGIN_COM_MAP(CTable)
//       COM_INTERFACE_ENTRY(ITable)
//       COM_INTERFACE_ENTRY(IXMLBasedObj)
//       COM_INTERFACE_ENTRY(IDispatch)
//       COM_INTERFACE_ENTRY(ISupportErrorInfo)
//     END_COM_MAP()
//     static HRESULT _Create(CSchema* schema, const std::u16string& id, IXMLDOMElement* element,
//                            IDispatch** obj, CXMLBasedObj** base) {
//       return CreateModelObject<CTable, ITable>(schema, id, element, obj, base);
//     }
//     ... the members of ITable ...
//   };
//
// Instances are _CComObjectSpec<CTable>, made by CreateTracked<CTable>.
// Every object whose schema pointer is set holds one reference of its own on
// the Schema control, so that the control outlives every object it handed
// out, in the cache or outside it; the reference is given back when the
// object is destroyed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>

#include "com/com.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "model/BlockPool.h"
#include "xml/dom.h"

class CSchema;

class CXMLBasedObj {
 public:
  CXMLBasedObj() = default;
  CXMLBasedObj(const CXMLBasedObj&) = delete;
  CXMLBasedObj& operator=(const CXMLBasedObj&) = delete;
  // Releases the node and the reference on the Schema control.
  virtual ~CXMLBasedObj();

  // Behind the seven members of IXMLBasedObj, in the same order.
  virtual HRESULT GetNode(IDispatch** pVal);
  virtual HRESULT GetXml(BSTR* pVal);
  virtual HRESULT GetOid(BSTR* pVal);
  virtual HRESULT GetParent(IDispatch** pVal);
  virtual HRESULT GetSchema(IDispatch** pVal);
  virtual HRESULT SetAttribute(BSTR name, VARIANT value);
  virtual HRESULT GetAttribute(BSTR name, VARIANT* value);

  // Binds the object to another element; takes the element's oid (and its
  // decoded form as the id) when the element carries one. When the id
  // changes, the object's cache entry under the old id is dropped. Errors
  // are swallowed.
  void AttachNode(IXMLDOMElement* node);

  // Fills the object as a creation routine does: the node (one reference),
  // the schema pointer (with the object's own reference on the control) and
  // the id. Called once, right after CreateTracked.
  void InitObject(CSchema* schema, const std::u16string& id, IXMLDOMElement* node);

  // S_OK, or E_POINTER when the object stands over no element any more
  // (its element went with a reload): no member touches a null node.
  HRESULT CheckNode() const { return m_node ? S_OK : E_POINTER; }
  // Writes the ids that a removal from a long operand list left for later
  // (the cache's WriteDeferredIds), before the document is read by id.
  void IdsCurrent() const;
  // The same when this object's own `oid` attribute is one that waits.
  void OwnIdCurrent() const;

  CComBSTR m_id;           // plain id, the cache key; empty outside the cache
  CComBSTR m_oid;          // escaped id
  // Element name of the class (the creators' table's own text).
  std::u16string_view m_elementName;
  CComPtr<IXMLDOMElement> m_node;
  CSchema* m_schema = nullptr;  // kept alive by m_schemaRef
  IDispatch* m_self = nullptr;  // the object's own IDispatch; no reference
  // Where the last `Item` by position of a collection stopped, so that
  // asking for the items one after the other costs the same for each.
  struct ItemCursor {
    LONG position = 0;
    CComPtr<IXMLDOMNode> child;        // the child at position
    IXMLDOMNode* collection = nullptr;  // the collection element it was found in
    unsigned long long treeChanges = 0;
    std::u16string name;                    // the `name` of child (named: it has one)
    bool named = false;
    // Hashes of the names of the children before it (a collision only
    // sends the item the longer way, through its id).
    std::unordered_set<size_t> earlier;
    // The last Item by position found child, and no child before it has
    // its name: the item's id selects child itself.
    bool firstOfName = false;
  } m_itemCursor;
  // The main document, the state of the trees (lr::xml::TreeChanges) and
  // the id delimiter with which the element was last known to stand at the
  // id: while none changed, the ids of its children follow from its own.
  struct Placed {
    const void* doc = nullptr;
    unsigned long long treeChanges = 0;
    char16_t delimiter = 0;
  };
  mutable Placed m_placed;

 private:
  IUnknown* m_schemaRef = nullptr;  // one reference on the Schema control
};

// The seven IXMLBasedObj members of the model interface Itf, forwarded to the
// CXMLBasedObj of T.
template <class T, class Itf>
class IXMLBasedObjImpl : public IDispatchImpl<Itf> {
 public:
  STDMETHOD(get_node)(IDispatch** pVal) override { return Base()->GetNode(pVal); }
  STDMETHOD(get_xml)(BSTR* pVal) override { return Base()->GetXml(pVal); }
  STDMETHOD(get_oid)(BSTR* pVal) override { return Base()->GetOid(pVal); }
  STDMETHOD(get_parent)(IDispatch** pVal) override { return Base()->GetParent(pVal); }
  STDMETHOD(get_Schema)(IDispatch** pVal) override { return Base()->GetSchema(pVal); }
  STDMETHOD(setAttribute)(BSTR Name, VARIANT Value) override { return Base()->SetAttribute(Name, Value); }
  STDMETHOD(getAttribute)(BSTR Name, VARIANT* Value) override { return Base()->GetAttribute(Name, Value); }

 protected:
  ~IXMLBasedObjImpl() = default;

 private:
  CXMLBasedObj* Base() { return static_cast<CXMLBasedObj*>(static_cast<T*>(this)); }
};

// ISupportErrorInfo answering S_OK for the class's own interface only.
template <class Itf>
class ISupportErrorInfoFor : public ISupportErrorInfo {
 public:
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override {
    return riid == __uuidof(Itf) ? S_OK : S_FALSE;
  }

 protected:
  ~ISupportErrorInfoFor() = default;
};

// ---------------------------------------------------------------------------
// Live-object registry
// ---------------------------------------------------------------------------
// Object identity (its IUnknown) -> type name of the creator that made it.
using ActiveObjectMap = std::map<const void*, const char*, std::less<const void*>,
                                 lr::model::PoolAllocator<std::pair<const void* const, const char*>>>;
ActiveObjectMap& ActiveObjectRegistry();
// Traces the objects still alive (debug trace only).
void DumpActiveObjects();

// Tells the Schema control's cache that the object is going (defined with
// the Schema control, so that this header needs only its name).
void DetachObjectFromCache(CSchema* schema, BSTR id, CXMLBasedObj* base);

// The instance of every model class. Its final release leaves the cache and
// the registry before the object is destroyed.
template <class T>
class _CComObjectSpec : public CComObject<T>, public lr::model::PooledNew<_CComObjectSpec<T>> {
 public:
  explicit _CComObjectSpec(void* pv = nullptr) : CComObject<T>(pv) {}
  // Model objects come and go by the ten thousand: their blocks come from
  // a pool (PooledNew).
  using lr::model::PooledNew<_CComObjectSpec<T>>::operator new;
  using lr::model::PooledNew<_CComObjectSpec<T>>::operator delete;

  STDMETHOD_(ULONG, Release)() override {
    if (this->m_dwRef == 1 && this->m_schema != nullptr) {
      CXMLBasedObj* base = static_cast<CXMLBasedObj*>(this);
      if (base->m_id.Length() != 0) DetachObjectFromCache(this->m_schema, base->m_id, base);
      ActiveObjectRegistry().erase(static_cast<const void*>(this->GetUnknown()));
    }
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
};

// Makes a new _CComObjectSpec<T> with the platform's creator and asks it
// for iid; an outer unknown is refused with CLASS_E_NOAGGREGATION. On
// success the object is entered in ActiveObjectRegistry; *obj (when given)
// points at the new instance.
template <class T>
HRESULT CreateTracked(IUnknown* outer, REFIID iid, void** ppv, T** obj = nullptr) {
  if (obj != nullptr) *obj = nullptr;
  if (outer != nullptr) return CComFailCreator<CLASS_E_NOAGGREGATION>::CreateInstance(outer, iid, ppv);
  _CComObjectSpec<T>* p = nullptr;
  HRESULT hr = CComCreator<_CComObjectSpec<T>>::CreateObject(nullptr, iid, ppv, &p);
  if (FAILED(hr)) return hr;
  ActiveObjectRegistry()[static_cast<const void*>(p->GetUnknown())] = typeid(_CComObjectSpec<T>).name();
  if (obj != nullptr) *obj = p;
  return hr;
}

// The usual creation routine of a model class T with interface Itf:
// CreateTracked, then InitObject; returns the IDispatch (one reference) and
// the CXMLBasedObj of the new object.
template <class T, class Itf>
HRESULT CreateModelObject(CSchema* schema, const std::u16string& id, IXMLDOMElement* element,
                          IDispatch** obj, CXMLBasedObj** base) {
  if (obj == nullptr || base == nullptr) return E_POINTER;
  *obj = nullptr;
  *base = nullptr;
  Itf* itf = nullptr;
  T* p = nullptr;
  HRESULT hr = CreateTracked<T>(nullptr, __uuidof(Itf), reinterpret_cast<void**>(&itf), &p);
  if (FAILED(hr)) return hr;
  p->InitObject(schema, id, element);
  *obj = static_cast<IDispatch*>(itf);
  *base = static_cast<CXMLBasedObj*>(p);
  return S_OK;
}
