// The keys of a table (the table's id + "/keys").
#pragma once

#include "model/CollectionItem.h"

class CKeys : public IXMLBasedObjImpl<CKeys, IKeys>,
              public ISupportErrorInfoFor<IKeys>,
              public CXMLBasedObj,
              public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CKeys, IKeys)

  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(VARIANT Name, IKey** pVal) override;
};
