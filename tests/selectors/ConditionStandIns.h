// Small stand-ins for a condition and its operands: objects that answer
// IFunction, IOperands and IOperand with fixed content, for the function
// selector while the real condition objects are not built.
#pragma once

#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "test_object.h"

namespace lrtest {

// The members every model object has, none of which the selectors read.
template <class I>
class XmlObjStub : public IDispatchImpl<I> {
 public:
  STDMETHODIMP get_node(IDispatch** p) override { return Null(p); }
  STDMETHODIMP get_xml(BSTR* p) override { return Null(p); }
  STDMETHODIMP get_oid(BSTR* p) override { return Null(p); }
  STDMETHODIMP get_parent(IDispatch** p) override { return Null(p); }
  STDMETHODIMP get_Schema(IDispatch** p) override { return Null(p); }
  STDMETHODIMP setAttribute(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP getAttribute(BSTR, VARIANT* v) override {
    // The variant is set to VT_EMPTY even though the call fails, so a caller that clears it
    // afterwards does not free garbage.
    if (v) VariantInit(v);
    return E_NOTIMPL;
  }

 protected:
  // Answers a getter that has no content here. The out pointer is cleared before the error is
  // returned, so a caller that ignores the HRESULT finds null rather than an uninitialised
  // pointer. One template serves both strings and interfaces, because a BSTR is itself a pointer.
  // A null p is tolerated.
  template <class T>
  static HRESULT Null(T** p) {
    if (p) *p = nullptr;
    return E_NOTIMPL;
  }
};

// An operand whose value is a given variant (a linked column, a constant
// or nothing).
class StandInOperand : public TestObject<XmlObjStub<IOperand>, IOperand, &IID_IOperand, &IID_IXMLBasedObj,
                                         &IID_IDispatch> {
 public:
  // The variant is copied, so the caller's value may go away while the operand lives on.
  explicit StandInOperand(const VARIANT& value) { value_.Copy(&value); }
  STDMETHODIMP get_Kind(BSTR* p) override { return Null(p); }
  STDMETHODIMP put_Kind(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Value(VARIANT* p) override {
    if (!p) return E_POINTER;
    // VariantCopy clears its destination first. An out parameter may arrive uninitialised, and
    // without this line that clearing could free a stray pointer.
    VariantInit(p);
    return VariantCopy(p, &value_);
  }
  STDMETHODIMP put_Value(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP get_Function(IFunction** p) override { return Null(p); }
  STDMETHODIMP get_ValueStr(BSTR* p) override { return Null(p); }
  // Matches the one position that StandInOperands::get_Item accepts.
  STDMETHODIMP get_Index(LONG* p) override {
    if (p) *p = 1;
    return S_OK;
  }
  STDMETHODIMP put_Index(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_ValueType(LONG* p) override {
    if (p) *p = 0;
    return E_NOTIMPL;
  }
  STDMETHODIMP get_ValueSQL(BSTR* p) override { return Null(p); }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP get_ConstDateTimeFormat(BSTR* p) override { return Null(p); }
  STDMETHODIMP put_ConstDateTimeFormat(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_ConstDateTimeFormatSQL(BSTR* p) override { return Null(p); }
  STDMETHODIMP put_ConstDateTimeFormatSQL(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_DefinitionNode(IDispatch** p) override { return Null(p); }
  STDMETHODIMP get_IsEmpty(VARIANT_BOOL* p) override {
    // VT_EMPTY alone counts as empty; a VT_NULL value or an empty string gives VARIANT_FALSE. An
    // empty operand is still an operand: the list holding it reports a count of 1, not 0.
    if (p) *p = value_.vt == VT_EMPTY ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP get_AllowedTypes(BSTR* p) override { return Null(p); }
  STDMETHODIMP get_AllowedKinds(BSTR* p) override { return Null(p); }

 private:
  CComVariant value_;
};

// The operand list: no operand, or one.
class StandInOperands : public TestObject<XmlObjStub<IOperands>, IOperands, &IID_IOperands, &IID_IXMLBasedObj,
                                          &IID_IDispatch> {
 public:
  // first may be null, which makes the list empty. Otherwise the list takes its own reference.
  explicit StandInOperands(IOperand* first) : first_(first) {}
  STDMETHODIMP get_Count(LONG* p) override {
    if (!p) return E_POINTER;
    *p = first_ ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP get_Item(VARIANT index, IOperand** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    // Positions start at 1. The index is converted into a local variant, so a VT_I2 of 1 or the
    // string "1" works like a VT_I4 of 1, and the argument stays unchanged. Index 0, index 2, and
    // index 1 on an empty list all give E_INVALIDARG, with the result already null. On success the
    // caller owns the added reference.
    CComVariant i;
    if (FAILED(i.ChangeType(VT_I4, &index)) || i.lVal != 1 || !first_) return E_INVALIDARG;
    *p = first_;
    (*p)->AddRef();
    return S_OK;
  }
  STDMETHODIMP Add(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP get_Function(IFunction** p) override { return Null(p); }

 private:
  CComPtr<IOperand> first_;
};

// A condition of a kind with a definition, a negated flag and operands.
class StandInFunction : public TestObject<XmlObjStub<IFunction>, IFunction, &IID_IFunction, &IID_IXMLBasedObj,
                                          &IID_IDispatch> {
 public:
  // Takes its own references to def and operands, either of which may be null, and copies the kind
  // text.
  StandInFunction(const char16_t* kind, IFunctionDef* def, bool inverted, IOperands* operands)
      : kind_(kind), def_(def), inverted_(inverted), operands_(operands) {}
  STDMETHODIMP get_Inverted(VARIANT_BOOL* p) override {
    if (!p) return E_POINTER;
    *p = inverted_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP put_Inverted(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Operands(IOperands** p) override {
    if (!p) return E_POINTER;
    *p = operands_;
    if (*p) (*p)->AddRef();
    // A condition built without a list fails here with a null result. One from MakeCondition has a
    // list even when it has no operand, so it succeeds with a count of 0.
    return operands_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP get_Definition(IFunctionDef** p) override {
    if (!p) return E_POINTER;
    *p = def_;
    // Unlike a missing operand list, a missing definition is a valid answer: null with S_OK.
    if (*p) (*p)->AddRef();
    return S_OK;
  }
  STDMETHODIMP put_Definition(IFunctionDef*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Kind(BSTR* p) override { return kind_.CopyTo(p); }
  STDMETHODIMP get_ParentFunction(IFunction** p) override { return Null(p); }
  STDMETHODIMP Delete() override { return E_NOTIMPL; }
  STDMETHODIMP get_Valid(VARIANT_BOOL* p) override {
    if (p) *p = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }

 private:
  CComBSTR kind_;
  CComPtr<IFunctionDef> def_;
  bool inverted_;
  CComPtr<IOperands> operands_;
};

// A condition whose first operand holds value (VT_EMPTY: an empty operand).
inline CComPtr<IFunction> MakeCondition(const char16_t* kind, IFunctionDef* def, bool inverted,
                                        const VARIANT& value, bool withOperand = true) {
  CComPtr<IOperand> operand;
  // Attach takes over the reference the new object starts with; a plain assignment would add a
  // second one and leak the object. Without an operand, value is ignored and the list stays empty,
  // which differs from an operand holding VT_EMPTY.
  if (withOperand) operand.Attach(new StandInOperand(value));
  CComPtr<IOperands> operands;
  // The function holds the list and the list holds the operand, so the local pointers can let go
  // on return and the returned reference keeps the whole chain alive.
  operands.Attach(new StandInOperands(operand));
  CComPtr<IFunction> f;
  f.Attach(new StandInFunction(kind, def, inverted, operands));
  return f;
}

}  // namespace lrtest
