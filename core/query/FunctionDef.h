// One function definition (functiondefs/functiondef + delimiter + its
// name): a read-only view of its attributes; every put is accepted and
// changes nothing.
#pragma once

#include "model/CollectionItem.h"

class CFunctionDef : public IXMLBasedObjImpl<CFunctionDef, IFunctionDef>,
                     public ISupportErrorInfoFor<IFunctionDef>,
                     public CXMLBasedObj,
                     public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CFunctionDef, IFunctionDef)

  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(put_Name)(BSTR newVal) override;
  // Always S_OK with a null string: returnType is not read.
  STDMETHOD(get_ReturnType)(BSTR* pVal) override;
  STDMETHOD(put_ReturnType)(BSTR newVal) override;
  STDMETHOD(get_Kind)(BSTR* pVal) override;
  STDMETHOD(put_Kind)(BSTR newVal) override;
  STDMETHOD(get_TemplateSQL)(BSTR* pVal) override;
  STDMETHOD(put_TemplateSQL)(BSTR newVal) override;
  STDMETHOD(get_TemplateDisplay)(BSTR* pVal) override;
  STDMETHOD(put_TemplateDisplay)(BSTR newVal) override;
  STDMETHOD(get_DisplayName)(BSTR* pVal) override;
  STDMETHOD(put_DisplayName)(BSTR newVal) override;

  // A new condition node of this definition over a detached `function`
  // element of the schema document (no parent, no id, not in the cache):
  // an empty `operands` for a logoperator, else one empty operand per
  // operand definition, operand 1 of kind "field" and every later one of
  // the first kind its definition allows. Called by IQuery::CreateFunction.
  HRESULT CreateFunction(IFunction** ppFunction);

 private:
  HRESULT Text(std::u16string_view attribute, BSTR* pVal);
};
