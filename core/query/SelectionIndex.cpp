/*
 * Keeps a hash map from ref to selcolumn and a running count of the sorted ones, for one
 * `selected` element at a time. Both lookups first go through Check, which compares the element,
 * its selcolumn count and its last child with the recorded ones and rebuilds on a difference. The
 * edit methods adjust the map or the count in place, and those that change the children then
 * record the new shape, so they must be called after the DOM edit. An edit reported for another
 * element empties the index.
 */
#include "query/SelectionIndex.h"

#include <memory>

#include "model/CollectionItem.h"
#include "model/DomHelpers.h"
#include "query/SelectedColumns.h"
#include "xml/xpath.h"

using namespace lr::model;

// A cheap test that misses a changed ref or a reordering that keeps the last child; Find checks
// its hit against the document for that reason.
bool CSelectionIndex::Fingerprint(IXMLDOMElement* selected, LONG* children, CComPtr<IXMLDOMNode>* last) const {
  if (FAILED(lr::xml::CountChildElements(selected, u"selcolumn", u"", {}, children))) return false;
  // The address operator of CComPtr expects an empty pointer, so the old reference is dropped
  // first.
  last->Release();
  return SUCCEEDED(selected->get_lastChild(&(*last)));
}

void CSelectionIndex::Clear() {
  m_selected.Release();
  m_last.Release();
  m_children = -1;
  m_sorted = 0;
  m_byRef.clear();
}

HRESULT CSelectionIndex::Check(IXMLDOMElement* selected) {
  if (selected == nullptr) return E_POINTER;
  LONG children = -1;
  CComPtr<IXMLDOMNode> last;
  // std::addressof is needed because CComPtr overloads & to give the address of the raw pointer
  // inside.
  if (!Fingerprint(selected, &children, std::addressof(last))) return E_FAIL;
  if (m_selected.IsEqualObject(selected) && children == m_children && last.IsEqualObject(m_last)) return S_OK;
  Clear();
  CComPtr<IXMLDOMNode> child;
  HRESULT hr = selected->get_firstChild(&child);
  if (FAILED(hr)) return hr;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    CComQIPtr<IXMLDOMElement> element(child.p);
    CComBSTR name;
    if (type == NODE_ELEMENT && element && SUCCEEDED(element->get_tagName(&name)) && View(name) == u"selcolumn") {
      std::u16string ref;
      if (SUCCEEDED(ReadAttr(element, u"ref", &ref))) m_byRef.emplace(std::move(ref), element);  // the first one wins
    }
    CComPtr<IXMLDOMNode> next;
    hr = child->get_nextSibling(&next);
    if (FAILED(hr)) return hr;
    child = std::move(next);
  }
  hr = CountSorted(selected, &m_sorted);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  // Set only after the whole read succeeded. A failure on the way leaves m_selected null, so the
  // next Check cannot take the half-filled map for a valid one.
  m_selected = selected;
  m_children = children;
  m_last = last;
  return S_OK;
}

void CSelectionIndex::Touch(IXMLDOMElement* selected) {
  if (!m_selected.IsEqualObject(selected) || !Fingerprint(selected, &m_children, std::addressof(m_last))) Clear();
}

HRESULT CSelectionIndex::Find(IXMLDOMElement* selected, std::u16string_view ref, IXMLDOMElement** element,
                              LONG* sorted) {
  if (element == nullptr) return E_POINTER;
  *element = nullptr;
  if (sorted != nullptr) *sorted = 0;
  HRESULT hr = Check(selected);
  if (FAILED(hr)) return hr;
  if (sorted != nullptr) *sorted = m_sorted;
  auto hit = m_byRef.find(std::u16string(ref));
  if (hit == m_byRef.end()) return S_FALSE;
  CComPtr<IXMLDOMNode> parent;
  std::u16string now;
  if (FAILED(hit->second->get_parentNode(&parent)) || !parent.IsEqualObject(selected) ||
      FAILED(ReadAttr(hit->second, u"ref", &now)) || now != ref) {
    // Changed behind the model's back: read the selection afresh.
    Clear();
    // After Clear the shortcut in Check cannot apply, so this reads the element in full, and the
    // sorted count is handed out again from the new reading.
    hr = Check(selected);
    if (FAILED(hr)) return hr;
    if (sorted != nullptr) *sorted = m_sorted;
    hit = m_byRef.find(std::u16string(ref));
    if (hit == m_byRef.end()) return S_FALSE;
  }
  *element = hit->second;
  (*element)->AddRef();
  return S_OK;
}

HRESULT CSelectionIndex::SortedCount(IXMLDOMElement* selected, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  HRESULT hr = Check(selected);
  if (FAILED(hr)) return hr;
  *count = m_sorted;
  return S_OK;
}

void CSelectionIndex::Appended(IXMLDOMElement* selected, std::u16string_view ref, IXMLDOMElement* element) {
  if (!m_selected.IsEqualObject(selected)) return Clear();
  // The sorted count is left alone, so the appended element must not carry a sort type.
  m_byRef.emplace(std::u16string(ref), element);
  Touch(selected);
}

void CSelectionIndex::Removed(IXMLDOMElement* selected, std::u16string_view ref, bool wasSorted) {
  if (!m_selected.IsEqualObject(selected)) return Clear();
  m_byRef.erase(std::u16string(ref));
  // The caller passes wasSorted because the element has already left the selection.
  if (wasSorted) --m_sorted;
  Touch(selected);
}

void CSelectionIndex::Moved(IXMLDOMElement* selected) { Touch(selected); }

void CSelectionIndex::SortedChanged(IXMLDOMElement* selected, LONG delta) {
  if (!m_selected.IsEqualObject(selected)) return Clear();
  // Sorting changes only attributes, not the children, so the recorded shape stays valid without
  // Touch.
  m_sorted += delta;
}
