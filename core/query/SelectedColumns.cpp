#include "query/SelectedColumns.h"

#include <string>

#include "model/DomHelpers.h"
#include "query/Query.h"
#include "xml/xpath.h"

using namespace lr::model;

namespace {

std::u16string Decimal(long n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// The selcolumn of ref below selected: S_OK and the element, S_FALSE and
// null when there is none.
HRESULT FindIn(IXMLDOMNode* selected, std::u16string_view ref, IXMLDOMElement** element) {
  *element = nullptr;
  CComPtr<IXMLDOMNode> node;
  HRESULT hr = lr::xml::SelectSingleNode(selected, u"selcolumn[@ref=$r]", {{u"r", ref}}, &node);
  if (FAILED(hr)) return hr;
  if (!node) return S_FALSE;
  return node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
}

// The n-th selcolumn (from 1), or null.
CComPtr<IXMLDOMNode> NthSelColumn(IXMLDOMNode* selected, LONG n) {
  CComPtr<IXMLDOMNode> node;
  if (n >= 1) selected->selectSingleNode(CComBSTR(u"selcolumn[" + Decimal(n) + u"]"), &node);
  return node;
}

}  // namespace

HRESULT FindSelColumn(CSchema* schema, std::u16string_view ref, IXMLDOMElement** element) {
  if (element == nullptr) return E_POINTER;
  *element = nullptr;
  if (schema == nullptr || schema->MainDocument() == nullptr) return E_FAIL;
  CComPtr<IXMLDOMNode> selected;
  HRESULT hr = schema->MainDocument()->selectSingleNode(CComBSTR(u"schema/query/selected"), &selected);
  if (FAILED(hr)) return hr;
  if (!selected) return S_FALSE;
  return FindIn(selected, ref, element);
}

STDMETHODIMP CSelectedColumns::get_Count(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return CountChildren(m_node, u"selcolumn", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CSelectedColumns::get_Item(VARIANT Name, ILColumn** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  CComVariant name, position;
  hr = VariantCopyInd(&name, &Name);
  if (FAILED(hr)) return hr;
  hr = VariantChangeType(&position, &name, 0, VT_I4);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> element = NthSelColumn(m_node, position.lVal);
  if (!element) return E_POINTER;
  std::u16string ref;
  if (FAILED(ReadAttr(element, u"ref", &ref))) return E_POINTER;
  CComPtr<IDispatch> column;
  hr = m_schema->GetObject(CComBSTR(ref), &column);
  if (FAILED(hr)) return hr;
  if (!column) return E_POINTER;
  return column->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(pVal));
  LR_CATCH_RETURN
}

STDMETHODIMP CSelectedColumns::get_SortCount(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNodeList> sorted;
  hr = m_node->selectNodes(CComBSTR(u"selcolumn[@sortType and not(@sortType='none')]"), &sorted);
  if (FAILED(hr)) return hr;
  return sorted->get_length(pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CSelectedColumns::Clear() {
  LR_TRY
  CComPtr<IDispatch> parent;
  HRESULT hr = GetParent(&parent);
  if (FAILED(hr)) return hr;
  CComQIPtr<IQuery> query(parent.p);
  if (!query) return E_FAIL;
  return query->Blank();
  LR_CATCH_RETURN
}

LONG CSelectedColumns::GetOrder(std::u16string_view ref) {
  if (!m_node) return -1;
  CComPtr<IXMLDOMNodeList> before;
  if (FAILED(lr::xml::SelectNodes(m_node, u"selcolumn[@ref=$r]/preceding-sibling::selcolumn", {{u"r", ref}},
                                  &before)) ||
      !before)
    return -1;
  LONG n = 0;
  if (FAILED(before->get_length(&n))) return -1;
  return n + 1;
}

HRESULT CSelectedColumns::SetOrder(std::u16string_view ref, LONG position) {
  LR_TRY
  LONG count = 0;
  HRESULT hr = get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return E_FAIL;
  if (position < 1 || position > count) return S_OK;
  LONG current = GetOrder(ref);
  if (current < 0) return E_FAIL;
  if (position == current) return S_OK;
  CComPtr<IXMLDOMElement> element;
  if (FindIn(m_node, ref, &element) != S_OK) return E_FAIL;
  // The element that will follow the moved one, chosen before the move.
  CComPtr<IXMLDOMNode> before = NthSelColumn(m_node, current < position ? position + 1 : position);
  CComPtr<IXMLDOMNode> removed;
  if (FAILED(m_node->removeChild(element, &removed))) return E_FAIL;
  CComVariant where;
  if (before) where = CComVariant(static_cast<IDispatch*>(before.p));
  CComPtr<IXMLDOMNode> inserted;
  if (FAILED(m_node->insertBefore(element, where, &inserted))) return E_FAIL;
  return FireChanged();
  LR_CATCH_RETURN
}

HRESULT CSelectedColumns::SetSelected(ILColumn* column, bool select) {
  LR_TRY
  if (column == nullptr) return E_POINTER;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  CComBSTR ref;
  hr = column->get_oid(&ref);
  if (FAILED(hr)) return hr;
  if (select) {
    CComPtr<IXMLDOMDocument> doc;
    if (FAILED(m_node->get_ownerDocument(&doc)) || !doc) return E_FAIL;
    CComPtr<IXMLDOMElement> element;
    if (FAILED(doc->createElement(CComBSTR(u"selcolumn"), &element))) return E_FAIL;
    if (FAILED(element->setAttribute(CComBSTR(u"ref"), CComVariant(ref)))) return E_FAIL;
    CComPtr<IXMLDOMNode> added;
    if (FAILED(m_node->appendChild(element, &added))) return E_FAIL;
    return FireChanged();
  }
  ::SortType sortType = SortType_None;
  hr = column->get_SortType(&sortType);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> element;
  hr = FindIn(m_node, View(ref), &element);
  if (FAILED(hr)) return E_FAIL;
  if (element) {
    CComPtr<IXMLDOMNode> removed;
    if (FAILED(m_node->removeChild(element, &removed))) return E_FAIL;
  }
  if (sortType != SortType_None) {
    CComPtr<IDispatch> holder;
    CQuery* query = nullptr;
    if (SUCCEEDED(GetCachedClass(m_schema, u"query", holder, &query))) {
      hr = query->NormalizeSortOrders(true);
      if (FAILED(hr)) return hr;
    }
  }
  return FireChanged();
  LR_CATCH_RETURN
}

HRESULT CSelectedColumns::FireChanged() {
  m_schema->Fire_ObjectChanged(m_oid, m_self, CComBSTR(u"selected"));
  return S_OK;
}
