// The selected columns of a Schema control by ref and by place, so that
// selecting, sorting, deselecting and moving one column, and reaching the
// column at a place, cost the same whatever the size of the selection.
//
// The index describes one `selected` element: its selcolumns in document
// order, by ref, and the number of sorted ones. It is checked on every use:
// when the element is another than the one described, or any node of any
// tree was linked or unlinked since the index last took the element's
// shape (lr::xml::ChildChanges), it is built again from the element. A hit
// by ref is checked against the element (still a child of the selection,
// ref still the same), so it never hands out another column's selcolumn.
// The model tells the index of every edit it makes to the selection,
// together with the count of child changes read just before the edit: an
// index that was not current then is dropped instead of followed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/comptr.h"
#include "com/types.h"
#include "xml/dom.h"

class CSelectionIndex {
 public:
  // The selcolumn of ref below selected: S_OK and the element, S_FALSE and
  // null when there is none; *sorted (when given) the SortedCount.
  HRESULT Find(IXMLDOMElement* selected, std::u16string_view ref, IXMLDOMElement** element,
               LONG* sorted = nullptr);
  // The number of sorted selcolumns (sortType present and not "none").
  HRESULT SortedCount(IXMLDOMElement* selected, LONG* count);
  // The number of selcolumns (in no namespace).
  HRESULT Count(IXMLDOMElement* selected, LONG* count);
  // The selcolumn at position (from 1): S_OK and the element, S_FALSE and
  // null when there is none.
  HRESULT At(IXMLDOMElement* selected, LONG position, IXMLDOMElement** element);
  // The position (from 1) of the selcolumn of ref: S_OK, or S_FALSE and 0
  // when there is none.
  HRESULT Position(IXMLDOMElement* selected, std::u16string_view ref, LONG* position);

  // Edits of the model, each given the lr::xml::ChildChanges read before
  // it: a selcolumn appended, one removed (it was sorted or not), the
  // selcolumn at position from moved to position to, a column sorted (+1)
  // or unsorted (-1).
  void Appended(IXMLDOMElement* selected, std::u16string_view ref, IXMLDOMElement* element,
                unsigned long long before);
  void Removed(IXMLDOMElement* selected, std::u16string_view ref, bool wasSorted, unsigned long long before);
  void Moved(IXMLDOMElement* selected, LONG from, LONG to, unsigned long long before);
  void SortedChanged(IXMLDOMElement* selected, LONG delta);
  void Clear();

 private:
  // Builds the index again unless it describes selected as it stands.
  HRESULT Check(IXMLDOMElement* selected);
  // Whether an edit told with before follows from the index as it is.
  bool Follows(IXMLDOMElement* selected, unsigned long long before) const;
  // The place (from 0) of an element of m_order.
  size_t PlaceOf(IXMLDOMElement* element);

  CComPtr<IXMLDOMElement> m_selected;
  unsigned long long m_stamp = 0;  // lr::xml::ChildChanges when the index last took the shape
  LONG m_sorted = 0;
  bool m_duplicates = false;  // two selcolumns share a ref
  std::unordered_map<std::u16string, CComPtr<IXMLDOMElement>> m_byRef;
  // The selcolumns in document order, and the place of each; a place may be
  // stale (checked against m_order), and the places before m_placed are
  // known to hold.
  std::vector<CComPtr<IXMLDOMElement>> m_order;
  std::unordered_map<IXMLDOMElement*, size_t> m_places;
  size_t m_placed = 0;
};
