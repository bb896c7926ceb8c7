// One linked table: one place of a physical table in the tree of linked
// tables (the ltables id + "/ltable" + delimiter + the table's name).
#pragma once

#include "model/CollectionItem.h"

class CLTable : public IXMLBasedObjImpl<CLTable, ILTable>,
                public ISupportErrorInfoFor<ILTable>,
                public CXMLBasedObj,
                public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CLTable, ILTable)

  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(get_dispName)(BSTR* pVal) override;
  STDMETHOD(put_dispName)(BSTR newVal) override;
  STDMETHOD(get_Table)(ITable** pVal) override;
  STDMETHOD(get_LColumns)(ILColumns** pVal) override;
  STDMETHOD(get_LTables)(ILTables** pVal) override;
  STDMETHOD(get_Id)(BSTR* pVal) override;
  // Whether every linked column of the ltable is selected (also when it has
  // none); put selects or deselects them all with one "selected" event, and
  // changes nothing for an ltable below another top-level ltable than the
  // query root.
  STDMETHOD(get_Selected)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_Selected)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_RootLTable)(ILTable** pVal) override;
  // Name when ResultTablesName is 0, dispName when it is 1, else E_FAIL.
  STDMETHOD(get_ResultName)(BSTR* pVal) override;
  STDMETHOD(get_ParentLTable)(ILTable** pVal) override;
  STDMETHOD(get_Level)(LONG* pVal) override;
  // Whether a selected column or a non-empty field operand of the query
  // refers to a linked column of this ltable or of one below it.
  STDMETHOD(get_InFromClause)(VARIANT_BOOL* pVal) override;
};
