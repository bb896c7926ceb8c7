#include "model/CollectionItem.h"

#include <string>

#include "model/DomHelpers.h"

namespace lr::model {

HRESULT ReturnText(std::u16string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CountChildren(IXMLDOMNode* node, std::u16string_view tag, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (node == nullptr) return E_POINTER;
  CComPtr<IXMLDOMNode> child;
  HRESULT hr = node->get_firstChild(&child);
  if (FAILED(hr)) return hr;
  LONG n = 0;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      // What the selection by position sees: the tag in no namespace (an
      // element under a default namespace declaration has the same name).
      CComBSTR name, uri;
      child->get_nodeName(&name);
      child->get_namespaceURI(&uri);
      if (View(name) == tag && View(uri).empty()) ++n;
    }
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = std::move(next);
  }
  *count = n;
  return S_OK;
}

HRESULT ResolveItemName(IXMLDOMNode* collection, const VARIANT& name, std::u16string_view tag,
                        std::u16string* out) {
  if (out == nullptr || collection == nullptr) return E_POINTER;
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
  std::string digits = std::to_string(n);
  std::u16string query(tag);
  query += u'[';
  query.append(digits.begin(), digits.end());
  query += u"]/@name";
  CComBSTR q(query);
  CComPtr<IXMLDOMNode> attr;
  hr = collection->selectSingleNode(q, &attr);
  if (FAILED(hr)) return hr;
  if (!attr) return E_POINTER;
  CComBSTR text;
  hr = attr->get_text(&text);
  if (FAILED(hr)) return hr;
  out->assign(View(text));
  return S_OK;
}

HRESULT ReadAttr(IXMLDOMNode* node, std::u16string_view name, std::u16string* out) {
  if (node == nullptr || out == nullptr) return E_POINTER;
  out->clear();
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
