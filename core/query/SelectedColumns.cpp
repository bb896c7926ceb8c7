/*
 * Holds the select list as DOM children and answers for its columns, counts and places. Lookups by
 * ref or place go through the schema's selection index, while SetOrder and SetSelected edit the
 * DOM first, then tell the index, then fire the event. Each of these edits reads the child change
 * count before touching the tree, because the index needs it to judge whether it was current until
 * then. Sort settings are attributes of the selcolumns, so removing a sorted one also hands its
 * old number to the query for renumbering. The free functions need no CSelectedColumns object.
 */
#include "query/SelectedColumns.h"

#include <string>

#include "model/DomHelpers.h"
#include "query/Query.h"
#include "xml/xpath.h"

using namespace lr::model;

HRESULT CountSorted(IXMLDOMNode* selected, LONG* count) {
  *count = 0;
  LONG present = 0, none = 0;
  HRESULT hr = lr::xml::CountChildElements(selected, u"selcolumn", u"sortType", {}, &present);
  if (FAILED(hr)) return hr;
  // Subtracts the explicit "none" entries from those that carry the attribute: with sortType on
  // three of five selcolumns, one of them "none", the result is 3 - 1 = 2.
  hr = lr::xml::CountChildElements(selected, u"selcolumn", u"sortType", {u"none"}, &none);
  if (FAILED(hr)) return hr;
  *count = present - none;
  return S_OK;
}

HRESULT SortTypeOf(IXMLDOMElement* selcolumn, ::SortType* type) {
  *type = SortType_None;
  std::u16string text;
  // A failed read counts as an absent attribute, so it yields SortType_None and success rather
  // than an error.
  if (FAILED(ReadAttr(selcolumn, u"sortType", &text)) || text == u"none") return S_OK;
  if (text == u"asc") {
    *type = SortType_Asc;
  } else if (text == u"desc") {
    *type = SortType_Desc;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

LONG SortOrderOf(IXMLDOMElement* selcolumn) {
  CComVariant number;
  // The conversion to VT_I4 is what makes reading lVal below valid.
  if (FAILED(GetAttributeAs(selcolumn, u"sortOrder", &number, VT_I4))) return -1;
  return number.lVal;
}

void FireColumnChanged(CSchema* schema, IXMLDOMNode* selcolumn) {
  std::u16string ref;
  if (FAILED(ReadAttr(selcolumn, u"ref", &ref))) return;
  CComBSTR id(ref);
  CComPtr<IDispatch> column;
  // The ref doubles as the object id in the schema, and a column that cannot be resolved just
  // means no event.
  if (FAILED(schema->GetObject(id, &column)) || !column) return;
  schema->Fire_ObjectChanged(id, column, CComBSTR(u"lcolumn"));
}

HRESULT FindSelColumn(CSchema* schema, std::u16string_view ref, IXMLDOMElement** element, LONG* sorted) {
  if (element == nullptr) return E_POINTER;
  *element = nullptr;
  if (sorted != nullptr) *sorted = 0;
  if (schema == nullptr || schema->MainDocument() == nullptr) return E_FAIL;
  CComPtr<IXMLDOMElement> root, query, selected;
  HRESULT hr = schema->MainDocument()->get_documentElement(&root);
  if (FAILED(hr)) return hr;
  if (!root) return S_FALSE;
  hr = lr::xml::FindChildElement(root, u"query", u"", u"", &query);
  // Passes on failures and S_FALSE alike; the outputs are already null and 0, so a document
  // without a query or a selection reads as "not selected".
  if (hr != S_OK) return hr;
  hr = lr::xml::FindChildElement(query, u"selected", u"", u"", &selected);
  if (hr != S_OK) return hr;
  return schema->Selection().Find(selected, ref, element, sorted);
}

STDMETHODIMP CSelectedColumns::get_Count(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // Without a schema there is no index to ask, so the children are counted directly.
  if (m_schema == nullptr) return lr::xml::CountChildElements(m_node, u"selcolumn", u"", {}, pVal);
  return m_schema->Selection().Count(m_node, pVal);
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
  // VariantCopyInd follows a by-reference argument and leaves the caller's variant untouched; the
  // conversion after it accepts the text "2" as well as the number 2.
  hr = VariantCopyInd(&name, &Name);
  if (FAILED(hr)) return hr;
  hr = VariantChangeType(&position, &name, 0, VT_I4);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> element;
  if (m_schema->Selection().At(m_node, position.lVal, &element) != S_OK || !element) return E_POINTER;
  std::u16string ref;
  if (FAILED(ReadAttr(element, u"ref", &ref))) return E_POINTER;
  CComPtr<IDispatch> column;
  hr = m_schema->GetObject(CComBSTR(ref), &column);
  if (FAILED(hr)) return hr;
  if (!column) return E_POINTER;
  // QueryInterface adds the reference that the caller receives and must release.
  return column->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(pVal));
  LR_CATCH_RETURN
}

STDMETHODIMP CSelectedColumns::get_SortCount(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // Reads the attributes afresh on each call instead of using the index's stored count.
  return CountSorted(m_node, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CSelectedColumns::Clear() {
  LR_TRY
  CComPtr<IDispatch> parent;
  // The query is reached as the parent object, so a parent that does not offer IQuery gives E_FAIL
  // and nothing is blanked.
  HRESULT hr = GetParent(&parent);
  if (FAILED(hr)) return hr;
  CComQIPtr<IQuery> query(parent.p);
  if (!query) return E_FAIL;
  return query->Blank();
  LR_CATCH_RETURN
}

LONG CSelectedColumns::GetOrder(std::u16string_view ref) {
  if (!m_node || m_schema == nullptr) return -1;
  LONG position = 0;
  HRESULT hr = m_schema->Selection().Position(m_node, ref, &position);
  if (FAILED(hr)) return -1;
  return hr == S_OK ? position : 1;
}

HRESULT CSelectedColumns::SetOrder(std::u16string_view ref, LONG position) {
  LR_TRY
  LONG count = 0;
  HRESULT hr = get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return E_FAIL;
  if (position < 1 || position > count) return S_OK;
  LONG current = GetOrder(ref);
  // This also covers a null m_schema, for which GetOrder returns -1, so the schema can be used
  // below without another test.
  if (current < 0) return E_FAIL;
  if (position == current) return S_OK;
  CSelectionIndex& index = m_schema->Selection();
  CComPtr<IXMLDOMElement> element;
  if (index.Find(m_node, ref, &element) != S_OK) return E_FAIL;
  // The element that will follow the moved one, chosen before the move.
  CComPtr<IXMLDOMElement> before;
  // Moving down has to skip one more place, because the element's own removal closes a gap. In A B
  // C D, moving B from 2 to 3 picks place 4 (D) and gives A C B D; moving D from 4 to 2 picks
  // place 2 (B) and gives A D B C.
  index.At(m_node, current < position ? position + 1 : position, &before);
  // Must be read before removeChild, since unlinking and linking both advance the count.
  const unsigned long long unchanged = lr::xml::ChildChanges();
  CComPtr<IXMLDOMNode> removed;
  if (FAILED(m_node->removeChild(element, &removed))) {
    // The tree may no longer match the index, so it is dropped and the next lookup rebuilds it.
    index.Clear();
    return E_FAIL;
  }
  // Stays empty when the target is the last place, and insertBefore then appends the element.
  CComVariant where;
  if (before) where = CComVariant(static_cast<IDispatch*>(before.p));
  CComPtr<IXMLDOMNode> inserted;
  HRESULT moved = m_node->insertBefore(element, where, &inserted);
  if (FAILED(moved)) {
    index.Clear();
    return E_FAIL;
  }
  index.Moved(m_node, current, position, unchanged);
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
    // Read before the append so that Appended can tell whether the index was current; the new
    // selcolumn has no sortType, so the sorted count stays as it is.
    const unsigned long long unchanged = lr::xml::ChildChanges();
    CComPtr<IXMLDOMElement> element;
    if (FAILED(doc->createElement(CComBSTR(u"selcolumn"), &element))) return E_FAIL;
    if (FAILED(element->setAttribute(CComBSTR(u"ref"), CComVariant(ref)))) return E_FAIL;
    CComPtr<IXMLDOMNode> added;
    if (FAILED(m_node->appendChild(element, &added))) return E_FAIL;
    m_schema->Selection().Appended(m_node, View(ref), element, unchanged);
    return FireChanged();
  }
  CComPtr<IXMLDOMElement> element;
  LONG sorted = 0;
  // The sorted count is taken here, while the column is still included, because SortStateChanged
  // expects the number before the change.
  hr = m_schema->Selection().Find(m_node, View(ref), &element, &sorted);
  if (FAILED(hr)) return E_FAIL;
  // The column's SortType, read from the selcolumn just found.
  ::SortType sortType = SortType_None;
  if (element) {
    hr = SortTypeOf(element, &sortType);
    // An unknown sortType ends the call here, before anything is removed.
    if (FAILED(hr)) return hr;
  }
  const LONG order = element && sortType != SortType_None ? SortOrderOf(element) : -1;
  if (element) {
    const unsigned long long unchanged = lr::xml::ChildChanges();
    CComPtr<IXMLDOMNode> removed;
    if (FAILED(m_node->removeChild(element, &removed))) return E_FAIL;
    m_schema->Selection().Removed(m_node, View(ref), sortType != SortType_None, unchanged);
  }
  if (sortType != SortType_None) {
    CComPtr<IDispatch> holder;
    CQuery* query = nullptr;
    if (SUCCEEDED(GetCachedClass(m_schema, u"query", holder, &query))) {
      // The null element says that the column has left. If number 2 of three sorted columns goes,
      // the call passes 2 and 3, and the remaining numbers 1 and 3 become 1 and 2.
      hr = query->SortStateChanged(nullptr, order, sorted, false);
      if (FAILED(hr)) return hr;
    }
  }
  return FireChanged();
  LR_CATCH_RETURN
}

// Does not test m_schema: SetSelected checks it itself and SetOrder stops when GetOrder returns
// -1.
HRESULT CSelectedColumns::FireChanged() {
  m_schema->Fire_ObjectChanged(m_oid, m_self, CComBSTR(u"selected"));
  return S_OK;
}
