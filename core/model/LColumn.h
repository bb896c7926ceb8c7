// One linked column (the lcolumns id + "/lcolumn" + delimiter + the column's
// name), and the name forms under which columns and tables go into SQL.
#pragma once

#include <string>
#include <string_view>

#include "model/CollectionItem.h"
#include "model/LColumnEx.h"

class CSelectedColumns;

// A name as it is written into SQL text: between square brackets with every
// "]" in it written twice, or unchanged without brackets.
std::u16string SqlName(std::u16string_view name, bool squareBrackets);

class CLColumn : public IXMLBasedObjImpl<CLColumn, ILColumnEx>,
                 public ISupportErrorInfoFor<ILColumn>,
                 public CXMLBasedObj,
                 public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CLColumn, ILColumn)

  STDMETHOD(get_Name)(BSTR* pVal) override;
  // The physical column's DefinedSize.
  STDMETHOD(get_DefinedSize)(LONG* pVal) override;
  STDMETHOD(get_dispName)(BSTR* pVal) override;
  STDMETHOD(put_dispName)(BSTR newVal) override;
  STDMETHOD(get_LTable)(ILTable** pVal) override;
  // Selection and sorting: the column's selcolumn below query/selected, the
  // one whose ref is exactly the column's oid.
  STDMETHOD(get_Selected)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_Selected)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_Order)(LONG* pVal) override;
  STDMETHOD(put_Order)(LONG newVal) override;
  STDMETHOD(get_SortOrder)(LONG* pVal) override;
  STDMETHOD(put_SortOrder)(LONG newVal) override;
  STDMETHOD(get_SortType)(SortType* pVal) override;
  STDMETHOD(put_SortType)(SortType newVal) override;
  STDMETHOD(get_RootLTable)(ILTable** pVal) override;
  STDMETHOD(get_Column)(IColumn** pVal) override;
  // The ltable's ResultName and the column's name joined by ".", each in
  // its SQL form (UseSquareBrackets).
  STDMETHOD(get_QName)(BSTR* pVal) override;
  STDMETHOD(get_dispNameFull)(BSTR* pVal) override;
  // QName with UseQualifiedColumns, else the column name in its SQL form.
  STDMETHOD(GetSQLName)(BSTR* Name) override;

 private:
  HRESULT NameParts(std::u16string* table, std::u16string* column);
  // S_OK and the column's selcolumn, S_FALSE and null when not selected;
  // *sorted (when given) the number of sorted columns.
  HRESULT OwnSelColumn(IXMLDOMElement** element, LONG* sorted = nullptr);
  HRESULT Selection(CComPtr<IDispatch>& holder, CSelectedColumns** selected);
  // ObjectChanged "lcolumn" for this column.
  void FireChanged();
  // A getter of the selection state: *pVal is unselected, and read(the
  // column's selcolumn) fills it when the column is selected.
  template <class V, class F>
  HRESULT ReadSelection(V* pVal, V unselected, F&& read);
};
