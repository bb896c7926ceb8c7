// What the collections and items of the object model share: `Item` by
// position or by name, counting children, reading names, and taking objects
// from the Schema control's object cache.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "com/comptr.h"
#include "com/types.h"
#include "com/wrappers.h"
#include "model/Schema.h"
#include "model/XMLBasedObj.h"
#include "xml/dom.h"

// The interface map of a model class over Itf.
#define LR_MODEL_COM_MAP(Class, Itf)    \
  BEGIN_COM_MAP(Class)                  \
    COM_INTERFACE_ENTRY(Itf)            \
    COM_INTERFACE_ENTRY(IXMLBasedObj)   \
    COM_INTERFACE_ENTRY(IDispatch)      \
    COM_INTERFACE_ENTRY(ISupportErrorInfo) \
  END_COM_MAP()

// The interface map and the creation routine of a model class over Itf.
#define LR_MODEL_OBJECT(Class, Itf)                                                         \
  LR_MODEL_COM_MAP(Class, Itf)                                                              \
  static HRESULT _Create(CSchema* schema, const std::u16string& id, IXMLDOMElement* element, \
                         IDispatch** obj, CXMLBasedObj** base) {                            \
    return CreateModelObject<Class, Itf>(schema, id, element, obj, base);                   \
  }

namespace lr::model {

inline std::u16string_view View(BSTR s) {
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}
inline std::u16string IdOf(const CXMLBasedObj& obj) { return std::u16string(View(obj.m_id)); }

// The decimal text of n.
inline std::u16string Decimal(long n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// A new BSTR with the text; E_OUTOFMEMORY when it cannot be made.
HRESULT ReturnText(std::u16string_view text, BSTR* out);

// The number of element children of node named tag in no namespace: the
// children that Item reaches by position.
HRESULT CountChildren(IXMLDOMNode* node, std::u16string_view tag, LONG* count);

// The name an `Item` argument stands for. A reference is read through. An
// integer (VT_I1, VT_I2, VT_I4, VT_UI1, VT_UI2, VT_UI4) n is the `name` of
// the n-th child named tag (from 1, document order), E_POINTER when there is
// none; a VT_BSTR is the name itself; any other type gives E_INVALIDARG.
HRESULT ResolveItemName(IXMLDOMNode* collection, const VARIANT& name, std::u16string_view tag,
                        std::u16string* out);
// The same, going on from where the cursor stopped when nothing moved in
// the tree since (TreeChanges), and leaving the cursor at the item found.
HRESULT ResolveItemName(IXMLDOMNode* collection, const VARIANT& name, std::u16string_view tag,
                        std::u16string* out, CXMLBasedObj::ItemCursor* cursor);

// The text of an attribute; E_FAIL when the element has none.
HRESULT ReadAttr(IXMLDOMNode* node, std::u16string_view name, std::u16string* out);
// `dispName` when present, else `name`; E_FAIL when neither is.
HRESULT ReadDispName(IXMLDOMNode* node, BSTR* out);

// The id without its last "/"-separated segment, n times; false when the id
// has too few segments.
bool CutSegments(std::u16string_view id, int n, std::u16string* out);

// The text of the attribute of obj's element: E_POINTER for a null out,
// CheckNode's failure, and missing when the element has no such attribute.
HRESULT GetAttrText(const CXMLBasedObj& obj, std::u16string_view name, HRESULT missing, BSTR* out);
// ReadDispName of obj's element, after the same checks.
HRESULT GetDispName(const CXMLBasedObj& obj, BSTR* out);
// Writes the `dispName` of obj's element; a null value writes empty text.
HRESULT PutDispName(const CXMLBasedObj& obj, BSTR value);

// The cached object of the plain id as Itf (one reference).
template <class Itf>
HRESULT GetCached(CSchema* schema, const std::u16string& id, Itf** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (schema == nullptr) return E_FAIL;
  CComPtr<IDispatch> disp;
  HRESULT hr = schema->Cache().GetObject(id, &disp);
  if (FAILED(hr)) return hr;
  if (!disp) return E_FAIL;
  return disp->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
}

// The cached object of the plain id as its model class T, for the members
// that the core calls on the class itself; holder keeps it alive. E_FAIL
// when the object is of another class.
template <class T>
HRESULT GetCachedClass(CSchema* schema, const std::u16string& id, CComPtr<IDispatch>& holder, T** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  holder.Release();
  if (schema == nullptr) return E_FAIL;
  IDispatch* raw = nullptr;
  HRESULT hr = schema->Cache().GetObject(id, &raw);
  if (FAILED(hr)) return hr;
  holder.Attach(raw);
  *out = dynamic_cast<T*>(raw);
  return *out ? S_OK : E_FAIL;
}

// The object of the child element as Itf (one reference) through the
// cache's GetObjectOfChild: S_FALSE and null when that way does not apply
// (see ChildElementObject), so that the caller selects by id.
HRESULT ChildElementObject(const CXMLBasedObj& parent, std::u16string_view suffix, std::u16string_view elementName,
                           IXMLDOMNode* child, IDispatch** out);
template <class Itf>
HRESULT ChildElementAs(const CXMLBasedObj& parent, std::u16string_view suffix, std::u16string_view elementName,
                       IXMLDOMNode* child, Itf** out) {
  CComPtr<IDispatch> disp;
  HRESULT hr = ChildElementObject(parent, suffix, elementName, child, &disp);
  if (hr != S_OK) return hr;
  return disp->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
}

// The first element child of obj's element named name in no namespace,
// when obj's element stands at its id (the element that obj's id + "/" +
// name selects); null otherwise.
CComPtr<IXMLDOMNode> OwnChildNamed(const CXMLBasedObj& obj, std::u16string_view name);

// The cached object whose id is obj's id followed by suffix ("/" and an
// element name without a key).
template <class Itf>
HRESULT GetChildObject(const CXMLBasedObj& obj, std::u16string_view suffix, Itf** out) {
  LR_TRY
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The child of the object's own element when it is the one the id names;
  // else the selection by id.
  std::u16string_view name = suffix.substr(1);
  if (CComPtr<IXMLDOMNode> child = OwnChildNamed(obj, name)) {
    HRESULT hr = ChildElementAs(obj, suffix, name, child, out);
    if (hr != S_FALSE) return hr;
  }
  return GetCached(obj.m_schema, IdOf(obj) + std::u16string(suffix), out);
  LR_CATCH_RETURN
}

// The cached object whose id is obj's id without its last n segments;
// E_FAIL when the id has too few.
template <class Itf>
HRESULT GetOwnerObject(const CXMLBasedObj& obj, int n, Itf** out) {
  LR_TRY
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string ownerId;
  if (!CutSegments(IdOf(obj), n, &ownerId)) return E_FAIL;
  return GetCached(obj.m_schema, ownerId, out);
  LR_CATCH_RETURN
}

// The cached physical table of that name (id "tables/table" + the id
// delimiter + name).
HRESULT GetTableByName(CSchema* schema, std::u16string_view name, ITable** out);

// `Item` of a collection object: the item of id itemPrefix + name, where
// name comes from ResolveItemName over the collection's children named tag.
template <class Itf>
HRESULT CollectionItem(CXMLBasedObj& collection, const VARIANT& name, std::u16string_view tag,
                       const std::u16string& itemPrefix, Itf** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = collection.CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string itemName;
  hr = ResolveItemName(collection.m_node, name, tag, &itemName, &collection.m_itemCursor);
  if (FAILED(hr)) return hr;
  return GetCached(collection.m_schema, itemPrefix + itemName, out);
}

// `Item` of a collection whose items have the ids: the collection's id +
// "/" + tag + the id delimiter + the item's name.
template <class Itf>
HRESULT ChildItem(CXMLBasedObj& collection, const VARIANT& name, std::u16string_view tag,
                  Itf** out) {
  LR_TRY
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = collection.CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string itemName;
  CXMLBasedObj::ItemCursor& cursor = collection.m_itemCursor;
  hr = ResolveItemName(collection.m_node, name, tag, &itemName, &cursor);
  if (FAILED(hr)) return hr;
  std::u16string suffix = u"/";
  suffix += tag;
  suffix += collection.m_schema ? collection.m_schema->IdDelimiter() : u'!';
  suffix += itemName;
  // An item found by position whose id selects it is taken over its
  // element; any other through its id.
  if (cursor.firstOfName) {
    hr = ChildElementAs(collection, suffix, tag, cursor.child, out);
    if (hr != S_FALSE) return hr;
  }
  return GetCached(collection.m_schema, IdOf(collection) + suffix, out);
  LR_CATCH_RETURN
}

}  // namespace lr::model
