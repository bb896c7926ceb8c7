// The collection of the physical tables (schema/tables, id "tables").
#pragma once

#include "model/CollectionItem.h"

class CTables : public IXMLBasedObjImpl<CTables, ITables>,
                public ISupportErrorInfoFor<ITables>,
                public CXMLBasedObj,
                public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CTables, ITables)

  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(VARIANT Name, ITable** pVal) override;
};
