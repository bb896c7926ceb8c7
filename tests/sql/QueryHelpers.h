// Building conditions through the interfaces, as the condition tree does:
// a new condition from its definition added below a group, its first
// operand set to a linked column and the others to constants.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "com/comptr.h"
#include "com/wrappers.h"
#include "lr_i.h"

namespace sqltest {

inline CComPtr<IOperand> Op(IFunction* f, LONG i) {
  CComPtr<IOperands> list;
  EXPECT_EQ(S_OK, f->get_Operands(&list));
  CComPtr<IOperand> op;
  if (list) {
    EXPECT_EQ(S_OK, list->get_Item(CComVariant(i), &op));
  }
  return op;
}

// A new condition of the definition added below parent; the node as the
// tree holds it.
inline CComPtr<IFunction> Add(IQuery* query, IFunction* parent, const char16_t* def) {
  CComPtr<IFunction> fresh;
  EXPECT_EQ(S_OK, query->CreateFunction(CComBSTR(def), &fresh));
  CComPtr<IOperands> list;
  EXPECT_EQ(S_OK, parent->get_Operands(&list));
  if (!fresh || !list) return nullptr;
  EXPECT_EQ(S_OK, list->Add(CComVariant(static_cast<IDispatch*>(fresh.p))));
  LONG n = 0;
  list->get_Count(&n);
  CComVariant v;
  EXPECT_EQ(S_OK, Op(parent, n)->get_Value(&v));
  CComQIPtr<IFunction> placed(v.vt == VT_DISPATCH ? v.pdispVal : nullptr);
  EXPECT_TRUE(placed);
  return CComPtr<IFunction>(placed.p);
}

// "def(column, constants...)" below parent.
inline CComPtr<IFunction> Cond(IQuery* query, IFunction* parent, const char16_t* def, ILColumn* column,
                               std::initializer_list<CComVariant> constants = {}) {
  CComPtr<IFunction> f = Add(query, parent, def);
  if (!f) return nullptr;
  EXPECT_EQ(S_OK, Op(f, 1)->put_Value(CComVariant(static_cast<IDispatch*>(column))));
  LONG i = 2;
  for (const auto& c : constants) EXPECT_EQ(S_OK, Op(f, i++)->put_Value(c));
  return f;
}

}  // namespace sqltest
