// One operand of a condition node: an `operand` element (its list's id +
// "/operand" + delimiter + its 1-based position) holding a linked column
// (kind "field"), a constant ("const") or a nested condition ("function").
#pragma once

#include <string>

#include "model/CollectionItem.h"

class COperands;

class COperand : public IXMLBasedObjImpl<COperand, IOperand>,
                 public ISupportErrorInfoFor<IOperand>,
                 public CXMLBasedObj,
                 public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(COperand, IOperand)

  STDMETHOD(get_Kind)(BSTR* pVal) override;
  STDMETHOD(put_Kind)(BSTR newVal) override;
  STDMETHOD(get_Value)(VARIANT* pVal) override;
  // Sets a linked column, a constant or nothing. A constant or an empty
  // value first goes through ObjectChanging (a sink may replace or cancel
  // it). A column of operand 1 that the definition does not accept switches
  // the condition to the first definition that does. A column below
  // another top-level linked table than the query's root is refused with
  // E_INVALIDARG.
  STDMETHOD(put_Value)(VARIANT newVal) override;
  STDMETHOD(get_Function)(IFunction** pVal) override;
  STDMETHOD(get_ValueStr)(BSTR* pVal) override;
  STDMETHOD(get_Index)(LONG* pVal) override;
  // Moves a sub-condition of a logoperator to another position (a target
  // below 1 is the front, one above the count the end).
  STDMETHOD(put_Index)(LONG newVal) override;
  STDMETHOD(get_ValueType)(LONG* pVal) override;
  // The operand's SQL text, after the Format event (lr::sql::OperandSQL).
  STDMETHOD(get_ValueSQL)(BSTR* pVal) override;
  // Empties a column or a constant; an operand holding a condition is
  // refused with E_INVALIDARG (IFunction::Delete removes it).
  STDMETHOD(Clear)() override;
  STDMETHOD(get_ConstDateTimeFormat)(BSTR* pVal) override;
  STDMETHOD(put_ConstDateTimeFormat)(BSTR newVal) override;
  STDMETHOD(get_ConstDateTimeFormatSQL)(BSTR* pVal) override;
  STDMETHOD(put_ConstDateTimeFormatSQL)(BSTR newVal) override;
  STDMETHOD(get_DefinitionNode)(IDispatch** pVal) override;
  STDMETHOD(get_IsEmpty)(VARIANT_BOOL* pVal) override;
  STDMETHOD(get_AllowedTypes)(BSTR* pVal) override;
  STDMETHOD(get_AllowedKinds)(BSTR* pVal) override;

  IDispatch* Self() { return static_cast<IDispatch*>(static_cast<IOperand*>(this)); }

 private:
  HRESULT KindText(std::u16string* kind);
  LONG Position();
  HRESULT OperandDef(IXMLDOMElement** def);
  HRESULT OperandDefText(std::u16string_view name, std::u16string* out);
  HRESULT List(IOperands** list);
  HRESULT Pivot(IOperand** first);
  HRESULT SetEmpty();
  HRESULT SetField(ILColumn* column);
  HRESULT CheckRoot(ILColumn* column);
  HRESULT SwitchDefinition(ILColumn* column, bool* switched);
  void CheckOthers();
  HRESULT ContentText(std::u16string* text);
  // ValueType without the type found last.
  HRESULT FindValueType(LONG* pVal);
  // The value of a constant whose ValueType is type (empty for -1 and 0).
  HRESULT ConstValue(LONG type, VARIANT* pVal);
  HRESULT DateFormat(std::u16string_view attribute, BSTR setting, BSTR* pVal);

  // The ValueType found last, with the state of the trees
  // (lr::xml::TreeChanges, lr::xml::ChildChanges), the id delimiter and the
  // main document then.
  struct KnownType {
    bool valid = false;
    unsigned long long treeChanges = 0;
    unsigned long long childChanges = 0;
    char16_t delimiter = 0;
    const void* doc = nullptr;
    LONG type = 0;
  } m_knownType;
};
