/*
 * Keeps a snapshot of one selection in a map by ref, a vector in document order and a map from
 * element to place. Every lookup first passes through Check, which reuses the snapshot or reads
 * the element again. Appended, Removed and Moved patch the snapshot after an edit and take the new
 * change count as their stamp; when Follows refuses, they clear it and leave the rebuild to the
 * next lookup. Places are repaired lazily: a removal lowers m_placed, and PlaceOf renumbers from
 * there when an entry turns out stale.
 */
#include "query/SelectionIndex.h"

#include <algorithm>

#include "model/CollectionItem.h"
#include "model/DomHelpers.h"
#include "query/SelectedColumns.h"
#include "xml/children.h"

using namespace lr::model;

// Releasing m_selected is what forces the rebuild, since Check and Follows both refuse a null one.
void CSelectionIndex::Clear() {
  m_selected.Release();
  m_stamp = 0;
  m_sorted = 0;
  m_duplicates = false;
  m_byRef.clear();
  m_order.clear();
  m_places.clear();
  m_placed = 0;
}

HRESULT CSelectionIndex::Check(IXMLDOMElement* selected) {
  if (selected == nullptr) return E_POINTER;
  const unsigned long long now = lr::xml::ChildChanges();
  // The plain pointer test comes first as the cheap case; IsEqualObject then recognises the same
  // COM object behind a different interface pointer.
  if (m_selected && m_stamp == now && (m_selected.p == selected || m_selected.IsEqualObject(selected))) return S_OK;
  Clear();
  CComPtr<IXMLDOMElement> element;
  HRESULT hr = lr::xml::FirstChildNamed(selected, u"selcolumn", &element);
  while (SUCCEEDED(hr) && element) {
    std::u16string ref;
    // A selcolumn without a readable ref still gets its place and is counted, but cannot be found
    // by ref.
    if (SUCCEEDED(ReadAttr(element, u"ref", &ref)) && !m_byRef.emplace(std::move(ref), element).second)
      m_duplicates = true;  // the first one wins
    // The key is a raw pointer; it stays valid because m_order holds a reference to the same
    // element.
    m_places.emplace(element.p, m_order.size());
    m_order.push_back(element);
    CComPtr<IXMLDOMElement> next;
    hr = lr::xml::NextSiblingNamed(element, u"selcolumn", &next);
    element = std::move(next);
  }
  if (SUCCEEDED(hr)) hr = CountSorted(selected, &m_sorted);
  if (FAILED(hr)) {
    // Leaves no half-built snapshot behind that a later call could take for current.
    Clear();
    return hr;
  }
  m_placed = m_order.size();
  m_selected = selected;
  m_stamp = now;
  return S_OK;
}

// Compares with the count from before the edit, as the edit itself has advanced it since. With a
// stamp of 40, a before of 40 may be followed, while 41 means that something else changed in
// between.
bool CSelectionIndex::Follows(IXMLDOMElement* selected, unsigned long long before) const {
  return m_selected && m_stamp == before && (m_selected.p == selected || m_selected.IsEqualObject(selected));
}

// Returns m_order.size() for an unknown element. After B leaves A B C D, C still has place 2, but
// m_order[2] is now D, so the mismatch shows; renumbering from m_placed = 1 gives C 1 and D 2.
size_t CSelectionIndex::PlaceOf(IXMLDOMElement* element) {
  auto known = m_places.find(element);
  if (known != m_places.end() && known->second < m_order.size() && m_order[known->second].p == element)
    return known->second;
  // The places from the first one that may be stale.
  for (size_t i = m_placed; i < m_order.size(); ++i) m_places[m_order[i].p] = i;
  m_placed = m_order.size();
  known = m_places.find(element);
  return known == m_places.end() ? m_order.size() : known->second;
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
  // The change count covers linking and unlinking of nodes, so a rewritten ref has to be caught by
  // reading the attribute again.
  if (FAILED(hit->second->get_parentNode(&parent)) || !parent.IsEqualObject(selected) ||
      FAILED(ReadAttr(hit->second, u"ref", &now)) || now != ref) {
    // Changed behind the model's back: read the selection afresh.
    Clear();
    // After Clear this always rebuilds, so the sorted count is handed out again and the iterator
    // looked up anew.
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

HRESULT CSelectionIndex::Count(IXMLDOMElement* selected, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  HRESULT hr = Check(selected);
  if (FAILED(hr)) return hr;
  *count = static_cast<LONG>(m_order.size());
  return S_OK;
}

HRESULT CSelectionIndex::At(IXMLDOMElement* selected, LONG position, IXMLDOMElement** element) {
  if (element == nullptr) return E_POINTER;
  *element = nullptr;
  HRESULT hr = Check(selected);
  if (FAILED(hr)) return hr;
  // Testing for less than 1 first keeps a negative position from turning into a huge unsigned
  // value in the cast.
  if (position < 1 || static_cast<size_t>(position) > m_order.size()) return S_FALSE;
  *element = m_order[static_cast<size_t>(position) - 1];
  (*element)->AddRef();
  return S_OK;
}

HRESULT CSelectionIndex::Position(IXMLDOMElement* selected, std::u16string_view ref, LONG* position) {
  if (position == nullptr) return E_POINTER;
  *position = 0;
  CComPtr<IXMLDOMElement> element;
  HRESULT hr = Find(selected, ref, &element);
  // S_FALSE for an unknown ref passes through with the position still 0.
  if (hr != S_OK) return hr;
  const size_t place = PlaceOf(element);
  if (place >= m_order.size()) return S_FALSE;
  *position = static_cast<LONG>(place + 1);
  return S_OK;
}

void CSelectionIndex::Appended(IXMLDOMElement* selected, std::u16string_view ref, IXMLDOMElement* element,
                               unsigned long long before) {
  if (!Follows(selected, before) || element == nullptr) return Clear();
  // The map keeps the earlier element of a shared ref, as Check does; the flag makes a later
  // Removed drop the index.
  if (!m_byRef.emplace(std::u16string(ref), element).second) m_duplicates = true;
  m_places[element] = m_order.size();
  m_order.emplace_back(element);
  // Advances only if every earlier place was known to hold: with four elements now, 3 becomes 4,
  // but 1 stays 1 because stale places remain in between.
  if (m_placed + 1 == m_order.size()) m_placed = m_order.size();
  m_stamp = lr::xml::ChildChanges();
}

void CSelectionIndex::Removed(IXMLDOMElement* selected, std::u16string_view ref, bool wasSorted,
                              unsigned long long before) {
  // With two selcolumns of one ref, the one that is left is found afresh.
  if (!Follows(selected, before) || m_duplicates) return Clear();
  auto hit = m_byRef.find(std::u16string(ref));
  if (hit == m_byRef.end()) return Clear();
  // Has to run before the erasures, because it compares against m_order as it still stands.
  const size_t place = PlaceOf(hit->second);
  if (place >= m_order.size()) return Clear();
  // Uses the pointer held by hit, so it must come before hit is erased from m_byRef.
  m_places.erase(hit->second.p);
  m_byRef.erase(hit);
  m_order.erase(m_order.begin() + static_cast<std::ptrdiff_t>(place));
  // Everything behind the gap has shifted down by one, so only the places before it are still
  // known to hold.
  m_placed = std::min(m_placed, place);
  if (wasSorted) --m_sorted;
  m_stamp = lr::xml::ChildChanges();
}

void CSelectionIndex::Moved(IXMLDOMElement* selected, LONG from, LONG to, unsigned long long before) {
  const size_t size = m_order.size();
  if (!Follows(selected, before) || from < 1 || to < 1 || static_cast<size_t>(from) > size ||
      static_cast<size_t>(to) > size)
    return Clear();
  const size_t a = static_cast<size_t>(from) - 1, b = static_cast<size_t>(to) - 1;
  // Rotating shifts the elements between the two places by one and keeps their order. In A B C D,
  // from 2 to 4 gives A C D B, and from 4 to 2 gives A D B C; elements outside the run keep their
  // places, so m_placed needs no change.
  auto first = m_order.begin();
  if (a < b)
    std::rotate(first + static_cast<std::ptrdiff_t>(a), first + static_cast<std::ptrdiff_t>(a) + 1,
                first + static_cast<std::ptrdiff_t>(b) + 1);
  else
    std::rotate(first + static_cast<std::ptrdiff_t>(b), first + static_cast<std::ptrdiff_t>(a),
                first + static_cast<std::ptrdiff_t>(a) + 1);
  // The places of the moved run are known again.
  for (size_t i = std::min(a, b); i <= std::max(a, b); ++i) m_places[m_order[i].p] = i;
  m_stamp = lr::xml::ChildChanges();
}

// Takes no change count and sets no stamp, since a sort change edits attributes and not the list
// of children. If the snapshot is already out of date, the next Check counts the sorted columns
// again anyway.
void CSelectionIndex::SortedChanged(IXMLDOMElement* selected, LONG delta) {
  if (!m_selected.IsEqualObject(selected)) return Clear();
  m_sorted += delta;
}
