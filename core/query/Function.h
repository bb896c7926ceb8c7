// One condition node: a `function` element, either the root condition
// query/function or the content of an operand of kind "function" below a
// logoperator (its operand's id + "/function"). A node made by
// CFunctionDef::CreateFunction stands over a detached element with an
// empty id until IOperands::Add places it.
#pragma once

#include <string>

#include "model/CollectionItem.h"

// IFunction with the two slots after its listed members that only the core
// calls: the SQL text of the condition and of its operator.
struct IFunctionEx : public IFunction {
  STDMETHOD(GetConditionSQL)(BSTR* Text) = 0;
  STDMETHOD(GetOperatorSQL)(BSTR* Text) = 0;

 protected:
  ~IFunctionEx() = default;
};
LR_DECLARE_TYPEINFO(IFunctionEx, TypeInfo_IFunction);

class CFunction : public IXMLBasedObjImpl<CFunction, IFunctionEx>,
                  public ISupportErrorInfoFor<IFunction>,
                  public CXMLBasedObj,
                  public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_COM_MAP(CFunction, IFunction)
  // The node over element (a detached one has the empty id); traced.
  static HRESULT _Create(CSchema* schema, const std::u16string& id, IXMLDOMElement* element, IDispatch** obj,
                         CXMLBasedObj** base);

  STDMETHOD(get_Inverted)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_Inverted)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_Operands)(IOperands** pVal) override;
  STDMETHOD(get_Definition)(IFunctionDef** pVal) override;
  // Adapts the operands of an operator to the new definition. A definition
  // of the other kind is refused (E_INVALIDARG, nothing changed).
  STDMETHOD(put_Definition)(IFunctionDef* newVal) override;
  STDMETHOD(get_Kind)(BSTR* pVal) override;
  STDMETHOD(get_ParentFunction)(IFunction** pVal) override;
  // Removes a node below a logoperator together with its operand; the root
  // condition (the `function` child of `query`) is refused with E_FAIL.
  STDMETHOD(Delete)() override;
  STDMETHOD(get_Valid)(VARIANT_BOOL* pVal) override;
  STDMETHOD(Clear)() override;
  // The condition's SQL text, and its operator's alone.
  STDMETHOD(GetConditionSQL)(BSTR* Text) override;
  STDMETHOD(GetOperatorSQL)(BSTR* Text) override;

  // The kind of the node's definition as text.
  HRESULT KindText(std::u16string* kind);
  IDispatch* Self() { return static_cast<IDispatch*>(static_cast<IFunctionEx*>(this)); }

  // Set while the node has not been placed by IOperands::Add.
  bool m_detached = true;

 private:
  HRESULT CheckPlaced() const;
  HRESULT AdaptOperands(IXMLDOMElement* definition);
};

// The node object of a condition made by this library, or null.
CFunction* AsFunction(IUnknown* object);
