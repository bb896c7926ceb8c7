// Building conditions through the model, as a client of the Schema control
// does: new conditions below a group, their operands set to columns of the
// row tests' catalogue and to constants.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SchemaFixture.h"

namespace ftreemodel {

inline CComPtr<IOperands> Operands(IFunction* f) {
  CComPtr<IOperands> list;
  EXPECT_EQ(S_OK, f->get_Operands(&list));
  return list;
}
inline LONG Count(IFunction* f) {
  LONG n = -1;
  Operands(f)->get_Count(&n);
  return n;
}
inline CComPtr<IOperand> Op(IFunction* f, LONG i) {
  CComPtr<IOperand> op;
  EXPECT_EQ(S_OK, Operands(f)->get_Item(CComVariant(i), &op));
  return op;
}
// The condition operand i of parent holds, or null.
inline CComPtr<IFunction> Sub(IFunction* parent, LONG i) {
  CComVariant v;
  EXPECT_EQ(S_OK, Op(parent, i)->get_Value(&v));
  CComPtr<IFunction> f;
  if (v.vt == VT_DISPATCH && v.pdispVal) v.pdispVal->QueryInterface(IID_IFunction, reinterpret_cast<void**>(&f));
  return f;
}
// A new condition of the definition added below parent, as the tree hands it out.
inline CComPtr<IFunction> Add(IQuery* query, IFunction* parent, const char16_t* def) {
  CComPtr<IFunction> f;
  EXPECT_EQ(S_OK, query->CreateFunction(CComBSTR(def), &f));
  EXPECT_EQ(S_OK, Operands(parent)->Add(CComVariant(static_cast<IDispatch*>(f.p))));
  return Sub(parent, Count(parent));
}
// A linked column of the table Orders.
inline CComPtr<ILColumn> Column(ISchema* schema, const char16_t* name) {
  CComPtr<IDispatch> d;
  std::u16string id = u"ltables/ltable!Orders/lcolumns/lcolumn!" + std::u16string(name);
  EXPECT_EQ(S_OK, schema->GetObject(CComBSTR(lrtest::Escape(id)), &d));
  CComQIPtr<ILColumn> c(d);
  return c;
}
inline void SetColumn(ISchema* schema, IFunction* f, LONG i, const char16_t* column) {
  CComPtr<ILColumn> c = Column(schema, column);
  EXPECT_EQ(S_OK, Op(f, i)->put_Value(CComVariant(static_cast<IDispatch*>(c.p))));
}
inline void SetConst(IFunction* f, LONG i, const CComVariant& v) { EXPECT_EQ(S_OK, Op(f, i)->put_Value(v)); }

}  // namespace ftreemodel
