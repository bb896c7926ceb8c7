// One physical table (tables/table + delimiter + its name).
#pragma once

#include "model/CollectionItem.h"

class CTable : public IXMLBasedObjImpl<CTable, ITable>,
               public ISupportErrorInfoFor<ITable>,
               public CXMLBasedObj,
               public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CTable, ITable)

  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(get_dispName)(BSTR* pVal) override;
  STDMETHOD(put_dispName)(BSTR newVal) override;
  STDMETHOD(get_Type)(BSTR* pVal) override;
  STDMETHOD(get_Columns)(IColumns** pVal) override;
  STDMETHOD(get_Keys)(IKeys** pVal) override;
  // The first foreign key of this table, in document order, that refers to
  // Table; S_OK and null when there is none.
  STDMETHOD(GetForeignKeyForTable)(ITable* Table, IKey** pVal) override;
};
