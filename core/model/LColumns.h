// The linked columns of a linked table (its id + "/lcolumns").
#pragma once

#include "model/CollectionItem.h"

class CLColumns : public IXMLBasedObjImpl<CLColumns, ILColumns>,
                  public ISupportErrorInfoFor<ILColumns>,
                  public CXMLBasedObj,
                  public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CLColumns, ILColumns)

  STDMETHOD(get_Item)(VARIANT Name, ILColumn** pVal) override;
  STDMETHOD(get_Count)(LONG* pVal) override;
};
