// The function definitions of the schema document (schema/functiondefs,
// id "functiondefs"): a read-only view.
#pragma once

#include "model/CollectionItem.h"

class CFunctionDefs : public IXMLBasedObjImpl<CFunctionDefs, IFunctionDefs>,
                      public ISupportErrorInfoFor<IFunctionDefs>,
                      public CXMLBasedObj,
                      public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CFunctionDefs, IFunctionDefs)

  STDMETHOD(get_Count)(LONG* pVal) override;
  // By 1-based position or by name; any other type of Name: E_INVALIDARG.
  STDMETHOD(get_Item)(VARIANT Name, IFunctionDef** pVal) override;
  // Accepted without effect: S_OK with *result VARIANT_FALSE.
  STDMETHOD(load)(VARIANT source, VARIANT_BOOL* result) override;
  STDMETHOD(save)(VARIANT destination, VARIANT_BOOL* result) override;
};
