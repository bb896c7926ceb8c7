// One key of a table (the keys id + "/key" + delimiter + its name).
#pragma once

#include "model/CollectionItem.h"

class CKey : public IXMLBasedObjImpl<CKey, IKey>,
             public ISupportErrorInfoFor<IKey>,
             public CXMLBasedObj,
             public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CKey, IKey)

  STDMETHOD(get_Name)(BSTR* pVal) override;
  // Refused (E_NOTIMPL): the name is part of the key's object id.
  STDMETHOD(put_Name)(BSTR newVal) override;
  STDMETHOD(get_KeyColumns)(IColumns** pVal) override;
  // 1 primary, 2 foreign, 3 unique.
  STDMETHOD(get_ADOType)(LONG* pVal) override;
  // Null with S_OK when the key refers to no table.
  STDMETHOD(get_RelatedTable)(ITable** pVal) override;
};
