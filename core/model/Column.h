// One column of a table (the table's columns id + "/column" + delimiter +
// its name).
#pragma once

#include <string_view>

#include "model/CollectionItem.h"

class CColumn : public IXMLBasedObjImpl<CColumn, IColumn>,
                public ISupportErrorInfoFor<IColumn>,
                public CXMLBasedObj,
                public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CColumn, IColumn)

  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(get_DefinedSize)(LONG* pVal) override;
  STDMETHOD(get_dispName)(BSTR* pVal) override;
  STDMETHOD(put_dispName)(BSTR newVal) override;
  STDMETHOD(get_Table)(ITable** pVal) override;
  // The ADO number of the column's type name; -1 for a name not in the
  // ADO type table.
  STDMETHOD(get_ADOType)(LONG* pVal) override;
  // Writes the type name of the number. A number whose name is not a column
  // type of the schema document format gives E_INVALIDARG and changes
  // nothing, so the document stays loadable.
  STDMETHOD(put_ADOType)(LONG newVal) override;
  // The column this one refers to through the first foreign key of its
  // table that holds it; S_OK and null when there is none.
  STDMETHOD(get_RelatedColumn)(IColumn** pVal) override;
};

// Whether name is one of the column types that the schema document format
// allows in a column's `type`.
bool IsSchemaColumnType(std::u16string_view name);
