// The linked tables at one level of the tree: schema/ltables (id
// "ltables") or the ltables of a linked table (its id + "/ltables").
#pragma once

#include "model/CollectionItem.h"

class CLTables : public IXMLBasedObjImpl<CLTables, ILTables>,
                 public ISupportErrorInfoFor<ILTables>,
                 public CXMLBasedObj,
                 public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CLTables, ILTables)

  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(VARIANT Name, ILTable** pVal) override;
};
