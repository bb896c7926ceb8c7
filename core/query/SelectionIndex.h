// The selected columns of a Schema control by ref, so that selecting,
// sorting and deselecting one column costs the same whatever the size of
// the selection.
//
// The index describes one `selected` element: its selcolumns by ref and the
// number of sorted ones. It is checked on every use: when the element is no
// longer the selection of the main document, or holds another number of
// child nodes or another last child than after the last edit the index was
// told of, it is built again from the element. A hit is checked against the
// element (still a child of the selection, ref still the same), so it never
// hands out another column's selcolumn. The model tells the index of every
// edit it makes to the selection.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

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

  // Edits of the model: a selcolumn appended, one removed (it was sorted or
  // not), the elements moved, a column sorted (+1) or unsorted (-1).
  void Appended(IXMLDOMElement* selected, std::u16string_view ref, IXMLDOMElement* element);
  void Removed(IXMLDOMElement* selected, std::u16string_view ref, bool wasSorted);
  void Moved(IXMLDOMElement* selected);
  void SortedChanged(IXMLDOMElement* selected, LONG delta);
  void Clear();

 private:
  // Builds the index again unless it describes selected as it stands.
  HRESULT Check(IXMLDOMElement* selected);
  bool Fingerprint(IXMLDOMElement* selected, LONG* children, CComPtr<IXMLDOMNode>* last) const;
  // Takes the current shape of selected after an edit the index followed.
  void Touch(IXMLDOMElement* selected);

  CComPtr<IXMLDOMElement> m_selected;
  CComPtr<IXMLDOMNode> m_last;
  LONG m_children = -1;
  LONG m_sorted = 0;
  std::unordered_map<std::u16string, CComPtr<IXMLDOMElement>> m_byRef;
};
