#include "model/CollectionItem.h"

#include "xml/xpath.h"

#include <string>

#include "model/DomHelpers.h"

namespace lr::model {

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
  return View(uri).empty();
}

// The next element sibling named tag after node (its first such child when
// from is the parent), or null.
CComPtr<IXMLDOMNode> NextNamed(IXMLDOMNode* node, bool fromParent, std::u16string_view tag) {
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

}  // namespace

HRESULT CountChildren(IXMLDOMNode* node, std::u16string_view tag, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (node == nullptr) return E_POINTER;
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
  CXMLBasedObj::ItemCursor cursor;
  return ResolveItemName(collection, name, tag, out, &cursor);
}


HRESULT ResolveItemName(IXMLDOMNode* collection, const VARIANT& name, std::u16string_view tag,
                        std::u16string* out, CXMLBasedObj::ItemCursor* cursor) {
  if (out == nullptr || collection == nullptr || cursor == nullptr) return E_POINTER;
  out->clear();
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
  bool resume = cursor->child && cursor->collection == collection && cursor->treeChanges == changes &&
                cursor->position <= n;
  CComPtr<IXMLDOMNode> child = resume ? cursor->child : CComPtr<IXMLDOMNode>();
  LONG position = resume ? cursor->position : 0;
  while (position < n) {
    child = position == 0 ? NextNamed(collection, true, tag) : NextNamed(child, false, tag);
    if (!child) break;
    ++position;
  }
  if (!child) {
    cursor->child.Release();
    cursor->position = 0;
    return E_POINTER;
  }
  cursor->child = child;
  cursor->position = position;
  cursor->collection = collection;
  cursor->treeChanges = changes;
  // The item's name; an item without one selects nothing.
  if (FAILED(ReadAttr(child, u"name", out))) return E_POINTER;
  return S_OK;
}

HRESULT ReadAttr(IXMLDOMNode* node, std::u16string_view name, std::u16string* out) {
  if (node == nullptr || out == nullptr) return E_POINTER;
  out->clear();
  // The DOM service's own nodes are read directly.
  HRESULT direct = lr::xml::AttributeText(node, name, out);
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

HRESULT GetTableByName(CSchema* schema, std::u16string_view name, ITable** out) {
  std::u16string id = u"tables/table";
  id += schema->IdDelimiter();
  id += name;
  return GetCached(schema, id, out);
}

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
