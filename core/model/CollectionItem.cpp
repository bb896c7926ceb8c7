/*
 * Turns an `Item` argument into an item name, reads and writes attributes of an element, and finds
 * the model object that belongs to a child element. Reads and child walks first try the DOM
 * service's direct functions, whose E_INVALIDARG means a foreign node; only then do they go
 * through the COM interfaces. Walks by position keep their place in the collection's ItemCursor,
 * which holds only while the tree is unchanged. Objects come from the Schema's cache, either over
 * a child element already in hand or by id, and S_FALSE from the first way sends the caller to the
 * second.
 */
#include "model/CollectionItem.h"

#include "xml/children.h"
#include "xml/xpath.h"

#include <string>

#include "model/DomHelpers.h"

namespace lr::model {

// The length is passed on, so text need not end in a zero. The caller owns the new BSTR.
HRESULT ReturnText(std::u16string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

// An element child of the collection's kind: the tag in no namespace (an
// element under a default namespace declaration has the same name but is
// foreign content).
bool IsChildNamed(IXMLDOMNode* node, std::u16string_view tag) {
  DOMNodeType type = NODE_INVALID;
  if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) return false;
  CComBSTR name, uri;
  node->get_nodeName(&name);
  if (View(name) != tag) return false;
  node->get_namespaceURI(&uri);
  // A null URI reads as empty through View and counts as no namespace.
  return View(uri).empty();
}

// The next element sibling named tag after node (its first such child when
// from is the parent), or null.
CComPtr<IXMLDOMNode> NextNamed(IXMLDOMNode* node, bool fromParent, std::u16string_view tag) {
  CComPtr<IXMLDOMElement> found;
  HRESULT direct = fromParent ? lr::xml::FirstChildNamed(node, tag, &found)
                              : lr::xml::NextSiblingNamed(node, tag, &found);
  // Any answer but E_INVALIDARG is final: S_OK hands over the element, everything else, failures
  // included, reads as no such child.
  if (direct != E_INVALIDARG) return CComPtr<IXMLDOMNode>(direct == S_OK ? found.p : nullptr);
  // A node of another implementation: through its interface.
  CComPtr<IXMLDOMNode> cur;
  if (fromParent)
    node->get_firstChild(&cur);
  else
    node->get_nextSibling(&cur);
  while (cur && !IsChildNamed(cur, tag)) {
    CComPtr<IXMLDOMNode> next;
    cur->get_nextSibling(&next);
    cur = std::move(next);
  }
  return cur;
}

// Earlier names are kept as hashes only. Two different names with the same hash merely make an
// item look like a repeat, and it is then selected by its id.
size_t NameHash(std::u16string_view name) { return std::hash<std::u16string_view>{}(name); }

}  // namespace

HRESULT CountChildren(IXMLDOMNode* node, std::u16string_view tag, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (node == nullptr) return E_POINTER;
  HRESULT direct = lr::xml::CountChildrenNamed(node, tag, count);
  if (direct != E_INVALIDARG) return direct;
  // A node of another implementation: through its interface.
  CComPtr<IXMLDOMNode> child;
  HRESULT hr = node->get_firstChild(&child);
  if (FAILED(hr)) return hr;
  LONG n = 0;
  while (child) {
    if (IsChildNamed(child, tag)) ++n;
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = std::move(next);
  }
  *count = n;
  return S_OK;
}

HRESULT ResolveItemName(IXMLDOMNode* collection, const VARIANT& name, std::u16string_view tag,
                        std::u16string* out) {
  // A fresh cursor has no child to resume from, so this form counts from the first child on each
  // call.
  CXMLBasedObj::ItemCursor cursor;
  return ResolveItemName(collection, name, tag, out, &cursor);
}


HRESULT ResolveItemName(IXMLDOMNode* collection, const VARIANT& name, std::u16string_view tag,
                        std::u16string* out, CXMLBasedObj::ItemCursor* cursor) {
  if (out == nullptr || collection == nullptr || cursor == nullptr) return E_POINTER;
  out->clear();
  // Cleared before any return, because ChildItem tests it afterwards: a lookup by name must not
  // pick up the child left by an earlier lookup by position.
  cursor->firstOfName = false;
  CComVariant v;
  HRESULT hr = VariantCopyInd(&v, &name);
  if (FAILED(hr)) return hr;
  LONG n = 0;
  switch (v.vt) {
    case VT_I1: n = v.cVal; break;
    case VT_I2: n = v.iVal; break;
    case VT_I4: n = v.lVal; break;
    case VT_UI1: n = v.bVal; break;
    case VT_UI2: n = v.uiVal; break;
    // A value above the LONG range turns negative and is refused below as a position: 4294967295
    // becomes -1.
    case VT_UI4: n = static_cast<LONG>(v.ulVal); break;
    case VT_BSTR:
      out->assign(View(v.bstrVal));
      return S_OK;
    default:
      return E_INVALIDARG;
  }
  // The n-th child of the collection's kind; a position outside 1..count
  // selects nothing.
  if (n < 1) return E_POINTER;
  const unsigned long long changes = lr::xml::TreeChanges();
  // The cursor only moves forward, over the same collection in an unchanged tree. Standing at 3, a
  // request for 5 takes two steps, one for 3 takes none and one for 2 starts over, so a loop from
  // 1 to the count takes one step per item.
  bool resume = cursor->child && cursor->collection == collection && cursor->treeChanges == changes &&
                cursor->position <= n;
  if (!resume) {
    cursor->child.Release();
    cursor->position = 0;
    cursor->named = false;
    cursor->earlier.clear();
  }
  // Walking on, the names of the children passed are kept: an item whose
  // name an earlier child has is not the element its id selects.
  while (cursor->position < n) {
    CComPtr<IXMLDOMNode> next = cursor->position == 0 ? NextNamed(collection, true, tag)
                                                       : NextNamed(cursor->child, false, tag);
    if (!next) break;
    // Added before the cursor moves on, so earlier holds the names of the children before the
    // current one and not its own.
    if (cursor->named) cursor->earlier.insert(NameHash(cursor->name));
    cursor->child = std::move(next);
    ++cursor->position;
    // A child without a name still takes up a position; named records that it cannot be returned.
    cursor->named = SUCCEEDED(ReadAttr(cursor->child, u"name", &cursor->name));
  }
  // The children ran out before n. The cursor is emptied so that the next call starts from the
  // first child.
  if (cursor->position < n || !cursor->child) {
    cursor->child.Release();
    cursor->position = 0;
    cursor->named = false;
    cursor->earlier.clear();
    return E_POINTER;
  }
  cursor->collection = collection;
  // The count read before the walk is stored, so a change in the tree since then makes the next
  // call start over.
  cursor->treeChanges = changes;
  // The item's name; an item without one selects nothing.
  if (!cursor->named) return E_POINTER;
  *out = cursor->name;
  // With children named A, B, A, position 3 finds A among the earlier names: its id would select
  // the first A, so the flag stays false.
  cursor->firstOfName = cursor->earlier.count(NameHash(cursor->name)) == 0;
  return S_OK;
}

HRESULT ReadAttr(IXMLDOMNode* node, std::u16string_view name, std::u16string* out) {
  if (node == nullptr || out == nullptr) return E_POINTER;
  out->clear();
  // The DOM service's own nodes are read directly.
  HRESULT direct = lr::xml::AttributeText(node, name, out);
  // A success code other than S_OK becomes E_FAIL, so callers can test for a missing attribute
  // with FAILED alone.
  if (direct != E_INVALIDARG) return direct == S_OK ? S_OK : (FAILED(direct) ? direct : E_FAIL);
  CComQIPtr<IXMLDOMElement> e(node);
  if (!e) return E_FAIL;
  CComBSTR n(name);
  CComVariant v;
  HRESULT hr = e->getAttribute(n, &v);
  if (FAILED(hr)) return hr;
  if (hr != S_OK || v.vt != VT_BSTR) return E_FAIL;
  out->assign(View(v.bstrVal));
  return S_OK;
}

HRESULT ReadDispName(IXMLDOMNode* node, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string text;
  // Presence decides, not content: an empty `dispName` is returned as it is, without falling back
  // to `name`.
  if (FAILED(ReadAttr(node, u"dispName", &text))) {
    HRESULT hr = ReadAttr(node, u"name", &text);
    if (FAILED(hr)) return E_FAIL;
  }
  return ReturnText(text, out);
}

HRESULT GetAttrText(const CXMLBasedObj& obj, std::u16string_view name, HRESULT missing, BSTR* out) {
  LR_TRY
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = obj.CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string text;
  // Every failure to read the attribute, not just its absence, is reported as the code the caller
  // chose.
  if (FAILED(ReadAttr(obj.m_node, name, &text))) return missing;
  return ReturnText(text, out);
  LR_CATCH_RETURN
}

HRESULT GetDispName(const CXMLBasedObj& obj, BSTR* out) {
  LR_TRY
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = obj.CheckNode();
  if (FAILED(hr)) return hr;
  return ReadDispName(obj.m_node, out);
  LR_CATCH_RETURN
}

HRESULT PutDispName(const CXMLBasedObj& obj, BSTR value) {
  LR_TRY
  HRESULT hr = obj.CheckNode();
  if (FAILED(hr)) return hr;
  return SetAttributeText(obj.m_node, u"dispName", value ? value : u"");
  LR_CATCH_RETURN
}

// The search for "/" starts at 1 because suffix itself begins with one: "/column!a" goes on,
// "/column!a/b" gives S_FALSE.
HRESULT ChildElementObject(const CXMLBasedObj& parent, std::u16string_view suffix, std::u16string_view elementName,
                           IXMLDOMNode* child, IDispatch** out) {
  *out = nullptr;
  // A "/" in a key value would stand for another segment: such an id names
  // no element, as the selection by id answers.
  if (parent.m_schema == nullptr || child == nullptr || suffix.find(u'/', 1) != std::u16string_view::npos)
    return S_FALSE;
  _CObjectsCache& cache = parent.m_schema->Cache();
  // The parent's element must be the one its id selects; otherwise a child taken from it could
  // differ from the one that the combined id names.
  if (!cache.StandsAtId(parent)) return S_FALSE;
  CComQIPtr<IXMLDOMElement> element(child);
  if (!element) return S_FALSE;
  HRESULT hr = cache.GetObjectOfChild(parent, suffix, elementName, element, out);
  // A cache failure also becomes S_FALSE, so the caller tries the id and reports that outcome.
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

CComPtr<IXMLDOMNode> OwnChildNamed(const CXMLBasedObj& obj, std::u16string_view name) {
  if (!obj.m_node || obj.m_schema == nullptr || !obj.m_schema->Cache().StandsAtId(obj)) return nullptr;
  return NextNamed(obj.m_node, true, name);
}

HRESULT GetTableByName(CSchema* schema, std::u16string_view name, ITable** out) {
  // Needs a non-null schema, which supplies the delimiter between element name and key.
  std::u16string id = u"tables/table";
  id += schema->IdDelimiter();
  id += name;
  return GetCached(schema, id, out);
}

// Example: "tables/table!T/columns/column!C" with n = 2 gives "tables/table!T". When there are too
// few segments, out is left untouched.
bool CutSegments(std::u16string_view id, int n, std::u16string* out) {
  for (int i = 0; i < n; ++i) {
    size_t slash = id.rfind(u'/');
    if (slash == std::u16string_view::npos) return false;
    id = id.substr(0, slash);
  }
  out->assign(id);
  return true;
}

}  // namespace lr::model
