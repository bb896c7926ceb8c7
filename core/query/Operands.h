// The operand list of a condition node: its `operands` element (the node's
// id + "/operands"), whose `operand` children are keyed by position.
#pragma once

#include "model/CollectionItem.h"

class COperands : public IXMLBasedObjImpl<COperands, IOperands>,
                  public ISupportErrorInfoFor<IOperands>,
                  public CXMLBasedObj,
                  public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(COperands, IOperands)

  STDMETHOD(get_Count)(LONG* pVal) override;
  // The operand at a 1-based position.
  STDMETHOD(get_Item)(VARIANT Name, IOperand** pVal) override;
  // Appends a condition made by CFunctionDef::CreateFunction, not yet
  // placed, as a new operand of a logoperator; everything else is refused
  // with E_INVALIDARG.
  STDMETHOD(Add)(VARIANT Operand) override;
  STDMETHOD(get_Function)(IFunction** pVal) override;

  // After operand 1 of an operator changed: converts or empties operands 2
  // to n that no longer fit it (each through IOperand::Value put).
  HRESULT CheckValues();
  // S_OK when the condition element, added below this list, stays within
  // the nesting a document may have; else XML_E_TOODEEP with a sentence.
  HRESULT CheckNesting(IXMLDOMElement* condition);

  IDispatch* Self() { return static_cast<IDispatch*>(static_cast<IOperands*>(this)); }
};

// The list object of this library behind an interface pointer, or null.
COperands* AsOperands(IUnknown* object);
