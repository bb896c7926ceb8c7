// Operands and operand lists: adding conditions, values with their types,
// the definition switch of operand 1, the ObjectChanging sinks, kinds and
// moving sub-conditions.
#include "ConditionsFixture.h"

using namespace condtest;

namespace {

// Add takes a condition that has no place in the document yet and puts it into a new operand at
// the end of the list. Every oid below is the path of the element's place, so operand, condition
// and inner list each extend the one above.
TEST_F(Conditions, AddPlacesANewConditionAsTheLastOperand) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> made = Create(u"or");
  RecordEvents();
  ASSERT_EQ(S_OK, List(root)->Add(CComVariant(static_cast<IDispatch*>(made.p))));
  // The one event names the list that grew, not the new operand, and its id is the list's oid.
  EXPECT_EQ("=operands", Log());
  EXPECT_EQ(Oid(u"query/function/operands"), events[0].id);
  CComPtr<IOperand> op = Op(root, 1);
  EXPECT_EQ(u"function", Kind(op));
  EXPECT_EQ(u"0", Attr(op, u"empty"));
  EXPECT_EQ(Oid(u"query/function/operands/operand!1"), Attr(op, u"oid"));
  CComPtr<IFunction> placed = Sub(root, 1);
  EXPECT_EQ(Oid(u"query/function/operands/operand!1/function"), Attr(placed, u"oid"));
  EXPECT_EQ(Oid(u"query/function/operands/operand!1/function/operands"), Attr(List(placed), u"oid"));
  // The object that was added keeps its empty id (its element carries the
  // new oid); the tree hands out another object, with the id.
  CComPtr<IOperands> none;
  EXPECT_EQ(E_FAIL, made->get_Operands(&none));
  EXPECT_FALSE(Same(made, placed));
  EXPECT_EQ(Oid(u"query/function/operands/operand!1/function"), Oid(made));
  EXPECT_EQ(Oid(u"query/function/operands/operand!1/function"), Oid(placed));
  ExpectRoundTrip("add");
}

// Each refused value must leave no trace: the log stays empty and the count stays at the 1
// condition placed here before the cases run.
TEST_F(Conditions, AddRefusals) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> made = Create(u"equality");
  ASSERT_EQ(S_OK, List(root)->Add(CComVariant(static_cast<IDispatch*>(made.p))));
  CComPtr<IFunction> eq = Sub(root, 1);
  CComPtr<IFunction> fresh = Create(u"isnull");
  CComPtr<ILColumn> column = Column(u"Orders", u"OrderID");
  // The cases hold raw list pointers, so these two smart pointers must outlive the loop that uses
  // them.
  CComPtr<IOperands> rootList = List(root), eqList = List(eq);
  struct Case {
    const char* name;
    IOperands* list;
    CComVariant value;
  };
  // Built by hand to be an object variant with a null pointer; the "nothing" case, by contrast, is
  // a variant with no type at all.
  CComVariant nullDispatch;
  nullDispatch.vt = VT_DISPATCH;
  nullDispatch.pdispVal = nullptr;
  const Case cases[] = {
      {"the same object again", rootList, CComVariant(static_cast<IDispatch*>(made.p))},
      {"a node from the tree", rootList, CComVariant(static_cast<IDispatch*>(eq.p))},
      {"the list of an operator", eqList, CComVariant(static_cast<IDispatch*>(fresh.p))},
      {"a number", rootList, CComVariant(5)},
      {"nothing", rootList, CComVariant()},
      {"a null object", rootList, nullDispatch},
      {"an object that is no condition", rootList, CComVariant(static_cast<IDispatch*>(column.p))},
  };
  // Recording starts only now, since the accepted Add above would otherwise put its own
  // "=operands" in the log.
  RecordEvents();
  for (const auto& c : cases) EXPECT_EQ(E_INVALIDARG, c.list->Add(c.value)) << c.name;
  EXPECT_EQ("", Log());
  EXPECT_EQ(1, Count(root));
  // A node of another control's document is refused as well.
  CComObject<CSchema>* other = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&other));
  // CreateInstance hands back an object with a reference count of zero, so this is the test's own
  // reference. The inner block releases its pointers into the second document before the matching
  // Release.
  other->AddRef();
  {
    ASSERT_EQ(S_OK, Load(Document(), other));
    CComPtr<IDispatch> def;
    ASSERT_EQ(S_OK, other->GetObject(CComBSTR(Oid(u"functiondefs/functiondef!or")), &def));
    CComQIPtr<IFunctionDef> fdef(def.p);
    CComPtr<IFunction> foreign;
    // A fresh "or" condition is just what Add accepts elsewhere, so the document it belongs to is
    // the only reason left to refuse it.
    ASSERT_EQ(S_OK, dynamic_cast<CFunctionDef*>(fdef.p)->CreateFunction(&foreign));
    EXPECT_EQ(E_INVALIDARG, List(root)->Add(CComVariant(static_cast<IDispatch*>(foreign.p))));
  }
  other->Release();
  CComPtr<IOperand> none;
  // The list holds one operand, so 2 is the first position past the end. Text that is no number
  // fails differently, as a type mismatch.
  EXPECT_FAILED_HR(List(root)->get_Item(CComVariant(2), &none));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, List(root)->get_Item(CComVariant(u"abc"), &none));
}

// Index put over four sub-conditions told apart by their definitions.
struct Move {
  // Positions count from 1. The target may lie outside the list, and it means the place the
  // operand has after the move.
  long from, to;
  const char16_t* order;  // afterwards
  // False where the operand ends up where it was, even if the requested index was a different
  // number, as with 4 to 7 in a list of four.
  bool event;
};

// Each case starts from "equality less greater isnull". For 2 to 3, "less" is taken out and put
// back as the third of the four, behind "greater", which gives "equality greater less isnull".
TEST_F(Conditions, IndexPutMovesASubCondition) {
  const Move cases[] = {
      {3, 1, u"greater equality less isnull", true},   // to the front
      {1, 4, u"less greater isnull equality", true},   // to the end
      {2, 99, u"equality greater isnull less", true},  // beyond Count: the end
      {2, 0, u"less equality greater isnull", true},   // below 1: the front
      {2, 3, u"equality greater less isnull", true},
      {3, 3, u"equality less greater isnull", false},  // its own place
      {4, 4, u"equality less greater isnull", false},
      {4, 7, u"equality less greater isnull", false},  // the last, to the end
      {1, 1, u"equality less greater isnull", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    ASSERT_EQ(S_OK, Load(Document()));
    CComPtr<IFunction> root = Root();
    for (const char16_t* d : {u"equality", u"less", u"greater", u"isnull"}) Add(root, d);
    // Operand and condition are both fetched before the move, so that the checks below can tell
    // whether the tree still hands out these very objects.
    CComPtr<IOperand> moving = Op(root, c.from);
    CComPtr<IFunction> node = Sub(root, c.from);
    RecordEvents();
    ASSERT_EQ(S_OK, moving->put_Index(c.to));
    EXPECT_EQ(c.event ? "=operands" : "", Log());
    std::u16string order;
    for (long i = 1; i <= 4; ++i) order += (i > 1 ? u" " : u"") + DefName(Sub(root, i));
    EXPECT_EQ(std::u16string(c.order), order);
    // The index read back is the real place, not the number that was put: 99 reads back as 4, and
    // 0 as 1.
    LONG at = 0;
    ASSERT_EQ(S_OK, moving->get_Index(&at));
    EXPECT_TRUE(Same(Op(root, at), moving)) << "the held operand is the cache's object at its new place";
    EXPECT_TRUE(Same(Sub(root, at), node));
    EXPECT_EQ(Attr(moving, u"oid"), Oid(moving));
    // Stopped and cleared here so that loading and filling the document for the next case does not
    // show up in its log.
    StopEvents();
    events.clear();
    ExpectRoundTrip("moved");
  }
}

TEST_F(Conditions, IndexPutMovesTheElementWithWhatHangsBelowIt) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> group = Add(root, u"or");
  Add(root, u"isnull");
  CComPtr<IFunction> leaf = Add(group, u"equality");
  CComPtr<IOperand> leafOp = Op(leaf, 1);
  ASSERT_EQ(S_OK, Op(root, 1)->put_Index(2));
  // Held objects below the moved operand keep working at their new ids.
  EXPECT_EQ(Oid(u"query/function/operands/operand!2/function/operands/operand!1/function"), Oid(leaf));
  // The write goes through the operand held since before the move and the read goes through a
  // fresh walk from the root, so both must reach the same element.
  ASSERT_EQ(S_OK, SetColumn(leafOp, Column(u"Orders", u"OrderID")));
  EXPECT_EQ(Oid(Col(u"Orders", u"OrderID")), Text(Op(Sub(Sub(root, 2), 1), 1)));
  EXPECT_TRUE(Same(Op(Sub(Sub(root, 2), 1), 1), leafOp));
  // Only sub-conditions move.
  EXPECT_EQ(E_INVALIDARG, leafOp->put_Index(2));
  ExpectRoundTrip("moved group");
}

// Operand 2 of equality takes its type from the column in operand 1. The steps run from no column,
// through a constant and a field in operand 2, to operand 1 being emptied again.
TEST_F(Conditions, PivotTypesFollowOperandOne) {
  CComPtr<IFunction> eq = Add(Root(), u"equality");
  CComPtr<IOperand> op1 = Op(eq, 1), op2 = Op(eq, 2);
  CComBSTR types;
  ASSERT_EQ(S_OK, op2->get_AllowedTypes(&types));
  EXPECT_EQ(u"", Str(types)) << "operand 1 is empty";
  EXPECT_EQ(DISP_E_TYPEMISMATCH, Set(op2, CComVariant(u"12"))) << "a constant has no type yet";
  // The getter overwrites the pointer inside the string object, so a string still held there would
  // leak; it is emptied before each reuse.
  types.Empty();
  ASSERT_EQ(S_OK, op1->get_AllowedTypes(&types));
  EXPECT_EQ(u"N,S,D,B", Str(types));
  ASSERT_EQ(S_OK, SetColumn(op1, Column(u"Orders", u"OrderID")));
  types.Empty();
  ASSERT_EQ(S_OK, op2->get_AllowedTypes(&types));
  // A constant needs one concrete type, that of the column, whereas operand 1 lists the categories
  // it accepts.
  EXPECT_EQ(u"Integer", Str(types));
  ASSERT_EQ(S_OK, Set(op2, CComVariant(u"12")));
  EXPECT_EQ(u"12", Text(op2));
  CComVariant v;
  ASSERT_EQ(S_OK, op2->get_Value(&v));
  // The constant was put as text but comes back as a number, converted by the type that operand 1
  // gives it.
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(12, v.lVal);
  // The conversion is tried before anything is stored, so a failed put leaves the earlier 12 in
  // place.
  EXPECT_EQ(DISP_E_TYPEMISMATCH, Set(op2, CComVariant(u"abc")));
  EXPECT_EQ(u"12", Text(op2));
  LONG type = 0;
  ASSERT_EQ(S_OK, op2->get_ValueType(&type));
  EXPECT_EQ(3, type);
  // As a field, operand 2 accepts the category of operand 1.
  ASSERT_EQ(S_OK, op2->put_Kind(CComBSTR(u"field")));
  EXPECT_TRUE(Empty(op2));
  types.Empty();
  ASSERT_EQ(S_OK, op2->get_AllowedTypes(&types));
  EXPECT_EQ(u"N", Str(types));
  RecordEvents();
  // The call succeeds although Name is a text column and only category N is allowed. A caller
  // learns that the column was dropped from the operand's state, not from the result.
  ASSERT_EQ(S_OK, SetColumn(op2, Column(u"Orders", u"Name")));
  EXPECT_EQ("=operand, ~operand, =operand", Log()) << "stored, then emptied by the check";
  EXPECT_TRUE(Empty(op2));
  ASSERT_EQ(S_OK, SetColumn(op2, Column(u"Orders", u"Amount")));
  EXPECT_FALSE(Empty(op2));
  ExpectRoundTrip("pivot field");
  // Emptying operand 1 empties a pivot operand after it.
  events.clear();
  ASSERT_EQ(S_OK, Set(op1, CComVariant()));
  // The first pair of events belongs to operand 1, the second to operand 2, which loses its column
  // because there is no longer a type to compare it with.
  EXPECT_EQ("~operand, =operand, ~operand, =operand", Log());
  EXPECT_TRUE(Empty(op2));
  ExpectRoundTrip("emptied");
}

TEST_F(Conditions, ConstantsOfTheirOwnType) {
  CComPtr<IFunction> contains = Add(Root(), u"contains");
  // This operand has a type of its own, so it takes a constant while operand 1 is still empty; the
  // pivot operand of equality refuses one in that state.
  CComPtr<IOperand> text = Op(contains, 2);
  // Quotes, an angle bracket and an ampersand must survive being stored in XML and come back as
  // they were put.
  ASSERT_EQ(S_OK, Set(text, CComVariant(u"a'b<c&\"")));
  EXPECT_EQ(u"a'b<c&\"", Text(text));
  LONG type = 0;
  ASSERT_EQ(S_OK, text->get_ValueType(&type));
  EXPECT_EQ(8, type);
  CComBSTR shown;
  ASSERT_EQ(S_OK, text->get_ValueStr(&shown));
  EXPECT_EQ(u"a'b<c&\"", Str(shown));
  ExpectRoundTrip("text");

  CComPtr<IFunction> eq = Add(Root(), u"equality");
  CComPtr<IOperand> op2 = Op(eq, 2);
  shown.Empty();
  ASSERT_EQ(S_OK, op2->get_ValueStr(&shown));
  EXPECT_EQ(u"...", Str(shown)) << "an empty constant";
  shown.Empty();
  // The string is emptied first, so the null check after the call shows that a field yields no
  // text at all, unlike the "..." of an empty constant.
  EXPECT_EQ(S_FALSE, Op(eq, 1)->get_ValueStr(&shown)) << "a field";
  EXPECT_FALSE(shown);
  ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"Paid")));
  ASSERT_EQ(S_OK, Set(op2, CComVariant(true)));
  shown.Empty();
  ASSERT_EQ(S_OK, op2->get_ValueStr(&shown));
  EXPECT_EQ(u"True", Str(shown));

  CComPtr<IFunction> dates = Add(Root(), u"equality");
  ASSERT_EQ(S_OK, SetColumn(Op(dates, 1), Column(u"Orders", u"Shipped")));
  CComPtr<IOperand> day = Op(dates, 2);
  // Zeroing the structure leaves the time at midnight. The date is then a whole number, 45356 for
  // 5 March 2024, and can be compared exactly after the trip through the document.
  SYSTEMTIME st{};
  st.wYear = 2024;
  st.wMonth = 3;
  st.wDay = 5;
  DOUBLE when = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &when));
  ASSERT_EQ(S_OK, Set(day, CComVariant(when, VT_DATE)));
  CComVariant back;
  ASSERT_EQ(S_OK, day->get_Value(&back));
  ASSERT_EQ(VT_DATE, back.vt);
  EXPECT_EQ(when, back.date);
  ASSERT_EQ(S_OK, day->put_ConstDateTimeFormat(CComBSTR(u"yyyy-MM-dd")));
  shown.Empty();
  ASSERT_EQ(S_OK, day->get_ValueStr(&shown));
  EXPECT_EQ(u"2024-03-05", Str(shown));
  CComBSTR picture;
  // The operand has no SQL format of its own yet, so it reports the one set on the control; once
  // it is given its own, that one wins.
  ASSERT_EQ(S_OK, schema->put_ConstDateTimeFormatSQL(CComBSTR(u"yyyyMMdd")));
  ASSERT_EQ(S_OK, day->get_ConstDateTimeFormatSQL(&picture));
  EXPECT_EQ(u"yyyyMMdd", Str(picture)) << "the control's setting";
  ASSERT_EQ(S_OK, day->put_ConstDateTimeFormatSQL(CComBSTR(u"dd.MM.yyyy")));
  picture.Empty();
  ASSERT_EQ(S_OK, day->get_ConstDateTimeFormatSQL(&picture));
  EXPECT_EQ(u"dd.MM.yyyy", Str(picture));
  ExpectRoundTrip("dates");
}

// Setting the column does three things in one call: it stores the column, changes the definition
// to one that accepts a number, and checks operand 2 against the new type.
TEST_F(Conditions, ANumericColumnSwitchesContainsToEquality) {
  CComPtr<IFunction> f = Add(Root(), u"contains");
  ASSERT_EQ(S_OK, Set(Op(f, 2), CComVariant(u"abc")));
  RecordEvents();
  ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", u"OrderID")));
  EXPECT_EQ(u"equality", DefName(f));
  EXPECT_TRUE(Empty(Op(f, 2))) << "\"abc\" is no number";
  EXPECT_EQ("=operand, ~operand, =operand", Log()) << "no event for the condition";
  // Events must not stay frozen after the call, neither on success here nor on failure in
  // AFailedSwitchLeavesTheConditionAsItWas.
  EXPECT_FALSE(schema->EventsFrozen());
  ExpectRoundTrip("switched");
  // A number constant survives the switch back to a text column.
  ASSERT_EQ(S_OK, Set(Op(f, 2), CComVariant(u"12")));
  ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", u"Name")));
  EXPECT_EQ(u"equality", DefName(f)) << "equality accepts text columns";
  EXPECT_EQ(u"12", Text(Op(f, 2)));
  CComBSTR types;
  ASSERT_EQ(S_OK, Op(f, 2)->get_AllowedTypes(&types));
  // Operand 2 now takes its type from Name, so the same 12 counts as text.
  EXPECT_EQ(u"VarWChar", Str(types));
}

// After operand 1 changes from a text column to a number column, the
// operand after it is converted or emptied.
TEST_F(Conditions, OperandTwoFollowsANewColumnInOperandOne) {
  struct Case {
    const char* name;
    bool field;          // operand 2 holds a column (Orders.City-like text column)
    const char16_t* constant;
    const char16_t* after;  // operand 2's text afterwards ("" when emptied)
  };
  const Case cases[] = {
      {"a number text stays", false, u"12", u"12"},
      {"a word is emptied", false, u"abc", u""},
      {"a text column is emptied", true, nullptr, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IFunction> eq = Add(Root(), u"equality");
    ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"Name")));
    if (c.field) {
      // Operand 2 of a new equality is a constant, so its kind has to change before it can take a
      // column. Name matches the category of operand 1 and is therefore kept until operand 1
      // changes.
      ASSERT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"field")));
      ASSERT_EQ(S_OK, SetColumn(Op(eq, 2), Column(u"Orders", u"Name")));
    } else {
      ASSERT_EQ(S_OK, Set(Op(eq, 2), CComVariant(c.constant)));
    }
    ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"OrderID")));
    EXPECT_EQ(u"equality", DefName(eq));
    EXPECT_EQ(std::u16string(c.after), Text(Op(eq, 2)));
    // The empty flag has to agree with the text: "12" goes with a filled operand, "" with an
    // emptied one.
    EXPECT_EQ(std::u16string_view(c.after).empty(), Empty(Op(eq, 2)));
    ASSERT_EQ(S_OK, eq->Delete());
  }
  ExpectRoundTrip("converted");
}

TEST_F(Conditions, AColumnNoDefinitionAcceptsIsRefused) {
  CComPtr<IFunction> f = Add(Root(), u"equality");
  RecordEvents();
  // The refusal comes before anything is stored, so there is no event to undo and the definition
  // stays equality.
  EXPECT_EQ(E_FAIL, SetColumn(Op(f, 1), Column(u"Orders", u"Tag")));
  EXPECT_EQ("", Log());
  EXPECT_TRUE(Empty(Op(f, 1)));
  EXPECT_EQ(u"equality", DefName(f));
}

// OrderID would turn contains into equality, but that definition cannot be fetched. The whole call
// must then fail as a unit, without keeping the new column in operand 1.
TEST_F(Conditions, AFailedSwitchLeavesTheConditionAsItWas) {
  CComPtr<IFunction> f = Add(Root(), u"contains");
  ASSERT_EQ(S_OK, Set(Op(f, 2), CComVariant(u"abc")));
  // The definition the switch would choose cannot be reached by its id.
  CComPtr<IFunctionDef> equality = Def(u"equality");
  ASSERT_EQ(S_OK, equality->setAttribute(CComBSTR(u"oid"), CComVariant(u"nowhere")));
  RecordEvents();
  EXPECT_FAILED_HR(SetColumn(Op(f, 1), Column(u"Orders", u"OrderID")));
  EXPECT_EQ("", Log());
  EXPECT_EQ(u"contains", DefName(f));
  // Shape gives kind, state and value for each operand, so this one line shows that operand 1 took
  // no column and operand 2 kept "abc".
  EXPECT_EQ(u"field:empty | const:set:abc", Shape(f));
  EXPECT_FALSE(schema->EventsFrozen());
}

TEST_F(Conditions, ObjectChangingSinksCancelOrReplace) {
  CComPtr<IFunction> f = Add(Root(), u"contains");
  CComPtr<IOperand> op2 = Op(f, 2);
  ASSERT_EQ(S_OK, Set(op2, CComVariant(u"old")));
  RecordEvents();
  onChanging = [](VARIANT*, VARIANT* cancel) {
    // The variants belong to the caller of the sink, so whatever they hold is freed before a new
    // value is written over it.
    VariantClear(cancel);
    cancel->vt = VT_BOOL;
    cancel->boolVal = VARIANT_TRUE;
  };
  // Clears any error text left on the thread, so that the text read below can only come from this
  // Set.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(LR_HR(0x80000002), Set(op2, CComVariant(u"new")));
  EXPECT_EQ(u"action canceled", schematest::ErrorText());
  EXPECT_EQ(u"old", Text(op2));
  // Emptying by an empty variant asks the sinks too, and a cancel keeps the old value.
  EXPECT_EQ(LR_HR(0x80000002), Set(op2, CComVariant()));
  EXPECT_FALSE(Empty(op2));
  // A canceled change raises the question but no "=operand", as nothing was changed.
  EXPECT_EQ("~operand, ~operand", Log());
  onChanging = [](VARIANT* value, VARIANT*) {
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(u"replaced");
  };
  ASSERT_EQ(S_OK, Set(op2, CComVariant(u"new")));
  EXPECT_EQ(u"replaced", Text(op2));
  // A column goes without ObjectChanging.
  events.clear();
  ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", u"Name")));
  // The first event is the column being stored. The pair after it is operand 2 being checked
  // against the new column, and that rewrite asks the sink, which is still in place.
  EXPECT_EQ("=operand, ~operand, =operand", Log());
  EXPECT_EQ(u"replaced", Text(op2)) << "the check rewrote it through the sink";
}

// A kind that the operand may not take is ignored with S_OK and no event, so the result alone does
// not tell a caller whether the switch happened.
TEST_F(Conditions, KindsSwitchOnlyWhereTheDefinitionAllows) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> eq = Add(root, u"equality");
  ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"OrderID")));
  ASSERT_EQ(S_OK, Set(Op(eq, 2), CComVariant(u"4")));
  RecordEvents();
  EXPECT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"const")));  // already
  EXPECT_EQ(S_OK, Op(eq, 1)->put_Kind(CComBSTR(u"const")));  // not allowed
  EXPECT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"nonsense")));
  // "eld" occurs inside "field", so the kind must be compared with whole words of the allowed list
  // and not searched for as a substring.
  EXPECT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"eld")));  // part of a listed word
  EXPECT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"")));
  EXPECT_EQ("", Log());
  EXPECT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"field")));
  EXPECT_EQ("=operand", Log());
  // The constant 4 is gone: a change of kind starts the operand empty, while operand 1 keeps its
  // column.
  EXPECT_EQ(u"field:set:" + Oid(Col(u"Orders", u"OrderID")) + u" | field:empty", Shape(eq));
  CComBSTR kinds;
  ASSERT_EQ(S_OK, Op(eq, 2)->get_AllowedKinds(&kinds));
  EXPECT_EQ(u"const field", Str(kinds));
  // An operand holding a condition is neither re-kinded nor cleared.
  CComPtr<IOperand> holder = Op(root, 1);
  EXPECT_EQ(E_INVALIDARG, holder->put_Kind(CComBSTR(u"const")));
  EXPECT_EQ(E_INVALIDARG, holder->Clear());
  EXPECT_EQ(u"function", Kind(holder));
  EXPECT_TRUE(Sub(root, 1));
  kinds.Empty();
  // For an operand that holds a condition, asking for the kinds is an error, but asking for the
  // definition node below succeeds with a null object.
  EXPECT_EQ(E_POINTER, holder->get_AllowedKinds(&kinds));
  CComPtr<IDispatch> def;
  ASSERT_EQ(S_OK, holder->get_DefinitionNode(&def));
  EXPECT_FALSE(def);
  ASSERT_EQ(S_OK, Op(eq, 2)->get_DefinitionNode(&def));
  CComQIPtr<IXMLDOMElement> defElement(def.p);
  ASSERT_TRUE(defElement);
  CComVariant types;
  defElement->getAttribute(CComBSTR(u"allowedTypes"), &types);
  // The attribute holds the raw word "pivot"; it is get_AllowedTypes that turns it into the type
  // or category of operand 1's column.
  EXPECT_EQ(u"pivot", Str(types.bstrVal));
  ExpectRoundTrip("kinds");
}

TEST_F(Conditions, ColumnsOutsideTheQueryRootAreRefused) {
  // The selected Orders column ties the query to that table, so a Customers column is refused and
  // another Orders column is accepted.
  ASSERT_EQ(S_OK, Load(Document(u"<selcolumn ref=\"" + Oid(Col(u"Orders", u"OrderID")) + u"\"/>")));
  CComPtr<IFunction> eq = Add(Root(), u"equality");
  RecordEvents();
  EXPECT_EQ(E_INVALIDARG, SetColumn(Op(eq, 1), Column(u"Customers", u"CustID")));
  EXPECT_EQ("", Log());
  EXPECT_TRUE(Empty(Op(eq, 1)));
  ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"Amount")));
  ExpectRoundTrip("root table");
  // Without a selection every table is open.
  ASSERT_EQ(S_OK, Load(Document()));
  CComPtr<IFunction> other = Add(Root(), u"equality");
  EXPECT_EQ(S_OK, SetColumn(Op(other, 1), Column(u"Customers", u"CustID")));
  // A column of another control's document is no column of this query.
  CComObject<CSchema>* second = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&second));
  second->AddRef();
  {
    CComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(S_OK, CSchema::CreateDocument(&doc));
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(CComBSTR(Document()), &ok);
    // The second control loads the same document text, so the foreign column's oid exists here as
    // well. A check by id alone would let it through; the column has to be told apart by its
    // document.
    ASSERT_EQ(S_OK, second->load(CComVariant(static_cast<IDispatch*>(doc.p))));
    CComPtr<IDispatch> foreign;
    ASSERT_EQ(S_OK, second->GetObject(CComBSTR(Oid(Col(u"Orders", u"Name"))), &foreign));
    CComQIPtr<ILColumn> column(foreign.p);
    EXPECT_EQ(E_INVALIDARG, SetColumn(Op(other, 1), column));
    // The refused column leaves the earlier one, from Customers, in place.
    EXPECT_EQ(Oid(Col(u"Customers", u"CustID")), Text(Op(other, 1)));
  }
  second->Release();
}

}  // namespace

// A constant's type, once read, follows every edit it depends on, made
// through the model or straight on the DOM: the column of operand 1, the
// physical column's type, the operand definition's allowed types.
TEST_F(Conditions, ValueTypesFollowEveryEditTheyDependOn) {
  CComPtr<IFunction> eq = Add(Root(), u"equality");
  CComPtr<IOperand> op1 = Op(eq, 1), op2 = Op(eq, 2);
  auto type = [&]() {
    // Starts at a value that no check expects, so a getter that succeeds without writing its
    // result cannot pass for a type of 0.
    LONG t = -7;
    EXPECT_EQ(S_OK, op2->get_ValueType(&t));
    return t;
  };
  // Gives the DOM element behind a model object, so that the edits below can bypass the model and
  // its setters.
  auto element = [&](IUnknown* obj) {
    CComQIPtr<IXMLBasedObj> x(obj);
    CComPtr<IDispatch> node;
    EXPECT_EQ(S_OK, x->get_node(&node));
    CComQIPtr<IXMLDOMElement> e(node.p);
    return e;
  };
  EXPECT_EQ(0, type()) << "operand 2 is empty";
  ASSERT_EQ(S_OK, SetColumn(op1, Column(u"Orders", u"OrderID")));
  EXPECT_EQ(0, type()) << "operand 2 is still empty";
  ASSERT_EQ(S_OK, Set(op2, CComVariant(u"12")));
  EXPECT_EQ(3, type());
  ASSERT_EQ(S_OK, SetColumn(op1, Column(u"Orders", u"Amount")));
  EXPECT_EQ(5, type());
  CComBSTR shown;
  ASSERT_EQ(S_OK, op2->get_ValueStr(&shown));
  EXPECT_EQ(u"12", Str(shown));
  // The physical column's type, on the DOM.
  CComPtr<IColumn> physical;
  ASSERT_EQ(S_OK, Column(u"Orders", u"Amount")->get_Column(&physical));
  // No operand is touched by this edit. The type of operand 2 depends on it through operand 1, its
  // column and the physical column behind that, so a remembered type must not outlive the change.
  ASSERT_EQ(S_OK, element(physical)->setAttribute(CComBSTR(u"type"), CComVariant(u"VarWChar")));
  EXPECT_EQ(202, type());
  // The definition's allowed types for operand 2, on the DOM.
  CComPtr<IDispatch> defNode;
  ASSERT_EQ(S_OK, op2->get_DefinitionNode(&defNode));
  CComQIPtr<IXMLDOMElement> operanddef(defNode.p);
  ASSERT_TRUE(operanddef);
  // A concrete type in place of "pivot" cuts the tie to operand 1, so the result no longer depends
  // on the column, which is VarWChar by now.
  ASSERT_EQ(S_OK, operanddef->setAttribute(CComBSTR(u"allowedTypes"), CComVariant(u"Boolean")));
  EXPECT_EQ(11, type());
  // The operand emptied by the model.
  ASSERT_EQ(S_OK, op2->Clear());
  // An empty operand has type 0 even though its definition still names a concrete type.
  EXPECT_EQ(0, type());
}
