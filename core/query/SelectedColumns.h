// The selected columns of the query (id "query/selected"): one `selcolumn`
// per selected linked column, in the order of the select list, its `ref`
// the column's escaped id, its sort settings in `sortType` and `sortOrder`.
#pragma once

#include <string_view>

#include "model/CollectionItem.h"

class CSelectedColumns : public IXMLBasedObjImpl<CSelectedColumns, ISelectedColumns>,
                         public ISupportErrorInfoFor<ISelectedColumns>,
                         public CXMLBasedObj,
                         public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CSelectedColumns, ISelectedColumns)

  STDMETHOD(get_Count)(LONG* pVal) override;
  // Name converts to a 1-based position; no column there gives E_POINTER.
  STDMETHOD(get_Item)(VARIANT Name, ILColumn** pVal) override;
  STDMETHOD(get_SortCount)(LONG* pVal) override;
  // Blanks the whole query (selection and conditions).
  STDMETHOD(Clear)() override;

  // The 1-based position of the selcolumn of ref (1 when there is none; the
  // caller tests the selection first), -1 when the selection fails.
  LONG GetOrder(std::u16string_view ref);
  // Moves the selcolumn of ref to position (counted after the move); a
  // position outside 1..Count or the current one changes nothing and fires
  // nothing. E_FAIL without selected columns or without the selcolumn.
  HRESULT SetOrder(std::u16string_view ref, LONG position);
  // Appends (select) or removes the selcolumn of column (the caller made
  // sure that the state changes), renumbers the sort orders when a sorted
  // column goes, and fires "selected".
  HRESULT SetSelected(ILColumn* column, bool select);

 private:
  HRESULT FireChanged();
};

// The number of sorted selcolumns (sortType present and not "none") below
// a `selected` element.
HRESULT CountSorted(IXMLDOMNode* selected, LONG* count);

// The sort type of a selcolumn: an absent sortType or "none" is
// SortType_None, "asc" and "desc" the two directions, any other text
// E_INVALIDARG.
HRESULT SortTypeOf(IXMLDOMElement* selcolumn, ::SortType* type);

// The sortOrder of a selcolumn, -1 when it has none that converts.
LONG SortOrderOf(IXMLDOMElement* selcolumn);

// ObjectChanged "lcolumn" for the linked column that a selcolumn names (its
// ref as the id); nothing when the column cannot be had.
void FireColumnChanged(CSchema* schema, IXMLDOMNode* selcolumn);

// The selcolumn whose ref is exactly ref in the main document of schema:
// S_OK and the element, or S_FALSE and null when there is none; *sorted
// (when given) the number of sorted selcolumns.
HRESULT FindSelColumn(CSchema* schema, std::u16string_view ref, IXMLDOMElement** element,
                      LONG* sorted = nullptr);
