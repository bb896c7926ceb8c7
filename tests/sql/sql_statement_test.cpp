// The query's SQL as a host reads it: queries built through the interfaces
// over a small tree of linked tables (a two-column key, keys on either
// side, aliases with brackets), literals by type and setting, operator and
// logical-operator texts, the Format event, and the three join styles.
#include <gtest/gtest.h>

#include "QueryHelpers.h"
#include "SchemaFixture.h"
#include "locale/nls.h"

using namespace lrtest;

namespace {

constexpr char16_t kC[] = u"ltables/ltable!Customers";
constexpr char16_t kO[] = u"ltables/ltable!Customers/ltables/ltable!Orders";
constexpr char16_t kL[] = u"ltables/ltable!Customers/ltables/ltable!Orders/ltables/ltable!Lines";
// The bracket in the name stands undoubled in an id; it is doubled in SQL, as [Ship]]ments], when
// square brackets are in use.
constexpr char16_t kS1[] =
    u"ltables/ltable!Customers/ltables/ltable!Orders/ltables/ltable!Lines/ltables/ltable!Ship]ments";
// Orders as a top-level table, with the alias O2. It is a different linked table from kO, which
// lies below Customers, and the two trees cannot be joined in one query.
constexpr char16_t kO2[] = u"ltables/ltable!Orders";
constexpr char16_t kS2[] = u"ltables/ltable!Customers/ltables/ltable!Orders/ltables/ltable!Ship]ments";

std::string Utf8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }

class Statement : public SchemaTest {
 protected:
  // Loads joins.xml with its own function definitions exchanged for those of FUNCS.XML, so the
  // conditions are written with the definitions in the source tree's resources.
  void SetUp() override {
    SchemaTest::SetUp();
    std::string doc = ReadFile(std::string(LR_SQL_DATA) + "/joins.xml");
    std::string defs = ReadFile(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML");
    defs = defs.substr(defs.find("<functiondefs"));
    // The closing tag is 15 characters long, so b lies just past it and the whole element is
    // replaced.
    size_t a = doc.find("<functiondefs>"), b = doc.find("</functiondefs>") + 15;
    doc.replace(a, b - a, defs);
    ASSERT_EQ(S_OK, Load(U(doc)));
    ASSERT_EQ(S_OK, schema->get_Query(&query));
  }
  void TearDown() override {
    query.Release();
    SchemaTest::TearDown();
  }

  CComPtr<ILColumn> Col(const std::u16string& ltable, const char16_t* column) {
    return Object<ILColumn>(ltable + u"/lcolumns/lcolumn!" + column);
  }
  void Select(const std::u16string& ltable, const char16_t* column) {
    ASSERT_EQ(S_OK, Col(ltable, column)->put_Selected(VARIANT_TRUE));
  }
  CComPtr<IFunction> Root() {
    CComPtr<IFunction> f;
    EXPECT_EQ(S_OK, query->get_RootCondition(&f));
    return f;
  }
  // Operands count from 1: the column is operand 1 and the first constant operand 2.
  static CComPtr<IOperand> Op(IFunction* f, LONG i) { return sqltest::Op(f, i); }
  CComPtr<IFunction> Add(IFunction* parent, const char16_t* def) { return sqltest::Add(query, parent, def); }
  CComPtr<IFunction> Cond(IFunction* parent, const char16_t* def, ILColumn* column,
                          std::initializer_list<CComVariant> constants = {}) {
    return sqltest::Cond(query, parent, def, column, constants);
  }
  // Reads one of the query's text members through a member pointer. A caller that passes hr
  // expects a failure and checks the code itself; without hr anything but S_OK fails the test. A
  // failed read gives empty text.
  std::u16string Text(HRESULT (IQuery::*member)(BSTR*), HRESULT* hr = nullptr) {
    CComBSTR text;
    HRESULT r = (query.p->*member)(&text);
    if (hr) *hr = r;
    else EXPECT_EQ(S_OK, r) << LastError();
    return Str(text);
  }
  std::u16string Sql() { return Text(&IQuery::get_SQL); }
  // Connects a sink to the control's events.
  void Advise(IDispatch* sink, CComPtr<IConnectionPoint>& point, DWORD* cookie) {
    // The point and the cookie come back through parameters because ASSERT macros need a function
    // returning void. The caller needs both to Unadvise.
    CComQIPtr<IConnectionPointContainer> cpc(schema.p);
    ASSERT_TRUE(cpc);
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID_DISchemaEvents, &point));
    ASSERT_EQ(S_OK, point->Advise(sink, cookie));
  }
  // The conditions without the word WHERE. Under old style joins the join conditions come first in
  // the same text.
  std::u16string Where() { return Text(&IQuery::get_SQLwhere); }

  CComPtr<IQuery> query;
};

TEST_F(Statement, EmptyAndSingleColumnStatements) {
  EXPECT_EQ(Sql(), u"");
  EXPECT_EQ(Text(&IQuery::get_SQLselect), u"");
  EXPECT_EQ(Text(&IQuery::get_SQLfrom), u"");
  Select(kC, u"ID");
  // The FROM text of a single table ends in a space of its own and the statement adds another,
  // hence two at the end. With formatted output, which is on by default here, line breaks follow
  // the keywords and the column list.
  EXPECT_EQ(Sql(), u"SELECT \r\n[C].[ID] \r\nFROM \r\n[Customers] [C]  ");
  ASSERT_EQ(S_OK, schema->put_FormatOutput(VARIANT_FALSE));
  EXPECT_EQ(Sql(), u"SELECT [C].[ID] FROM [Customers] [C]  ");
  // Null out pointers.
  EXPECT_EQ(query->get_SQL(nullptr), E_POINTER);
  EXPECT_EQ(query->get_SQLselect(nullptr), E_POINTER);
  EXPECT_EQ(query->get_SQLwhere(nullptr), E_POINTER);
  // The FROM and ORDER BY members answer a null pointer with E_INVALIDARG, the three above with
  // E_POINTER. The test fixes both codes.
  EXPECT_EQ(query->get_SQLfrom(nullptr), E_INVALIDARG);
  EXPECT_EQ(query->get_SQLorder(nullptr), E_INVALIDARG);
}

TEST_F(Statement, JoinStylesAliasesAndSorting) {
  ASSERT_EQ(S_OK, schema->put_FormatOutput(VARIANT_FALSE));
  Select(kC, u"Name");
  Select(kS1, u"Date");
  Select(kL, u"Qty");
  // The ORDER BY list follows the order in which the sort types are set, not the order of
  // selection: Qty is selected last but sorted first.
  ASSERT_EQ(S_OK, Col(kL, u"Qty")->put_SortType(SortType_Desc));
  ASSERT_EQ(S_OK, Col(kC, u"Name")->put_SortType(SortType_Asc));
  // The condition uses Orders, from which no column is selected. That table is joined once all the
  // same, since Lines and the shipments are reached through it.
  Cond(Root(), u"greater", Col(kO, u"ID"), {CComVariant(10)});
  const std::u16string select = u"[C].[Name] AS [Customer]]Name], [S]]1].[Date], [L].[Qty]";
  const std::u16string order = u"[L].[Qty] DESC, [C].[Name] ASC";
  struct Case {
    TablesJoinType style;
    std::u16string from, where;
  } cases[] = {
      {JoinType_InnerJoin,
       u"[Customers] [C]  INNER JOIN [Orders] [O] ON [C].[ID] = [O].[CustID] INNER JOIN [Lines] [L] ON [O].[ID] = "
       u"[L].[OrderID] INNER JOIN [Ship]]ments] [S]]1] ON [L].[OrderID] = [S]]1].[OrdNo] and [L].[LineNo] = "
       u"[S]]1].[Line]",
       u"([O].[ID] > 10)"},
      {JoinType_InnerJoinBraces,
       u"(([Customers] [C]  INNER JOIN [Orders] [O] ON [C].[ID] = [O].[CustID]) INNER JOIN [Lines] [L] ON [O].[ID] "
       u"= [L].[OrderID]) INNER JOIN [Ship]]ments] [S]]1] ON [L].[OrderID] = [S]]1].[OrdNo] and [L].[LineNo] = "
       u"[S]]1].[Line]",
       u"([O].[ID] > 10)"},
      {JoinType_OldStyle, u"[Customers] [C], [Orders] [O], [Lines] [L], [Ship]]ments] [S]]1]",
       u"[O].[CustID] = [C].[ID] and [L].[OrderID] = [O].[ID] and [S]]1].[OrdNo] = [L].[OrderID] and "
       u"[S]]1].[Line] = [L].[LineNo] AND (([O].[ID] > 10))"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, schema->put_JoinType(c.style));
    // In old style the user's conditions get one more pair of parentheses after the joins, as in
    // "... AND (([O].[ID] > 10))", so that an "or" among them cannot weaken the joins.
    EXPECT_EQ(Sql(), u"SELECT " + select + u" FROM " + c.from + u" WHERE " + c.where + u" ORDER BY " + order)
        << c.style;
  }
  // Without brackets and with the columns' own names as aliases.
  ASSERT_EQ(S_OK, schema->put_JoinType(JoinType_InnerJoin));
  ASSERT_EQ(S_OK, schema->put_UseSquareBrackets(VARIANT_FALSE));
  ASSERT_EQ(S_OK, schema->put_ResultFieldsName(ResultFieldName_DBName));
  // Without square brackets the name S]1 is written as it is, with nothing doubled. With the
  // database names as result names the AS part goes too.
  EXPECT_EQ(Text(&IQuery::get_SQLselect), u"C.Name, S]1.Date, L.Qty");
}

TEST_F(Statement, TheKeyOnTheParentsSideAndAnOrAtTheTopUnderOldStyleJoins) {
  ASSERT_EQ(S_OK, schema->put_FormatOutput(VARIANT_FALSE));
  ASSERT_EQ(S_OK, schema->put_JoinType(JoinType_OldStyle));
  // Here Customers lies below Orders, so the key column CustID belongs to the parent and not to
  // the table being joined.
  Select(kO2 + std::u16string(u"/ltables/ltable!Customers"), u"Name");
  // The root "and" becomes an "or" of two conditions: the join must still
  // hold for both.
  CComPtr<IFunctionDef> orDef = Object<IFunctionDef>(u"functiondefs/functiondef!or");
  ASSERT_EQ(S_OK, Root()->put_Definition(orDef));
  Cond(Root(), u"equality", Col(kO2, u"ID"), {CComVariant(1)});
  Cond(Root(), u"equality", Col(kO2, u"ID"), {CComVariant(2)});
  // AND binds tighter than OR: without the outer parentheses the second condition would hold on
  // its own, without the join.
  EXPECT_EQ(Where(), u"[O2].[CustID] = [C2].[ID] AND (([O2].[ID] = 1) or ([O2].[ID] = 2))");
  ASSERT_EQ(S_OK, schema->put_JoinType(JoinType_InnerJoinBraces));
  // The braces style puts the joined table before the FROM text built so far, while the inner
  // style below appends it on the right. The ON condition is the same in both.
  EXPECT_EQ(Text(&IQuery::get_SQLfrom), u"[Customers] [C2] INNER JOIN [Orders] [O2]  ON [C2].[ID] = [O2].[CustID]");
  ASSERT_EQ(S_OK, schema->put_JoinType(JoinType_InnerJoin));
  EXPECT_EQ(Text(&IQuery::get_SQLfrom), u"[Orders] [O2]  INNER JOIN [Customers] [C2] ON [C2].[ID] = [O2].[CustID]");
}

TEST_F(Statement, AConditionOutsideTheRootTreeFailsTheStatement) {
  // The condition comes first, while the query has no root yet.
  Cond(Root(), u"equality", Col(kO2, u"ID"), {CComVariant(1)});
  // This selection makes Customers the query's root. The condition's column belongs to the other
  // top-level tree, so no chain of joins leads to it.
  Select(kC, u"ID");
  HRESULT hr = S_OK;
  Text(&IQuery::get_SQL, &hr);
  EXPECT_EQ(hr, LR_HR(0x80000100));
  EXPECT_NE(LastError().find("does not lie below the query's root linked table"), std::string::npos);
  // The condition text alone still reads.
  EXPECT_EQ(Where(), u"([O2].[ID] = 1)");
}

TEST_F(Statement, ALinkedTableWithoutAKeyIsASchemaError) {
  Select(kC, u"ID");
  Select(std::u16string(kC) + u"/ltables/ltable!Lonely", u"ID");
  HRESULT hr = S_OK;
  Text(&IQuery::get_SQL, &hr);
  EXPECT_EQ(hr, LR_HR(0x80000100));
  EXPECT_EQ(LastError(), "schema error");
  // Old style writes no ON conditions, and the missing key is reported with a different code
  // there: E_FAIL instead of the schema error.
  ASSERT_EQ(S_OK, schema->put_JoinType(JoinType_OldStyle));
  Text(&IQuery::get_SQL, &hr);
  EXPECT_EQ(hr, E_FAIL);
}

// The column decides the form of a literal, not the type of the value given: Code receives a
// string, yet its number is written without quotes and with all its digits.
TEST_F(Statement, LiteralsByTypeAndSetting) {
  struct Case {
    const char16_t* column;
    const char16_t* def;
    CComVariant value;
    std::u16string where;
  };
  CComVariant cy;
  cy.vt = VT_CY;
  // A currency value is a whole number of ten-thousandths: 120500 / 10000 = 12.05.
  cy.cyVal.int64 = 120500;
  CComVariant quarter;
  quarter.vt = VT_CY;
  // 2500 / 10000 = 0.25. A currency literal below one is written without the leading zero, as .25,
  // whereas the floating-point -0.5 keeps it.
  quarter.cyVal.int64 = 2500;
  CComVariant date;
  date.vt = VT_DATE;
  // Dates count days from 30 December 1899: 1 January 2025 is 45658, and 357 days later is 46015.
  date.date = 46015.0;  // 24 December 2025
  const Case cases[] = {
      {u"Name", u"equality", CComVariant(u"O'Neil \"Jr\""), u"([C].[Name] = 'O''Neil \"Jr\"')"},
      {u"Name", u"contains", CComVariant(u"50%' OR 1=1 --"), u"([C].[Name] LIKE '%50%'' OR 1=1 --%')"},
      {u"Active", u"equality", CComVariant(true), u"([C].[Active] = -1)"},
      {u"Active", u"equality", CComVariant(false), u"([C].[Active] = 0)"},
      {u"Balance", u"equality", cy, u"([C].[Balance] = 12.05)"},
      {u"Balance", u"equality", quarter, u"([C].[Balance] = .25)"},
      {u"Rate", u"equality", CComVariant(-0.5), u"([C].[Rate] = -0.5)"},
      {u"Code", u"equality", CComVariant(u"12345678901234.5"), u"([C].[Code] = 12345678901234.5)"},
      {u"Since", u"equality", date, u"([C].[Since] = 12/24/2025)"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty query; otherwise the earlier conditions would remain and be
    // joined with "and".
    ASSERT_EQ(S_OK, query->Blank());
    Cond(Root(), c.def, Col(kC, c.column), {c.value});
    EXPECT_EQ(Where(), c.where) << Utf8(c.column);
  }

  // Between double quotes only the double quotes are substituted.
  ASSERT_EQ(S_OK, query->Blank());
  Cond(Root(), u"equality", Col(kC, u"Name"), {CComVariant(u"O'Neil \"Jr\"")});
  ASSERT_EQ(S_OK, schema->put_ConstUseDoubleQuotes(VARIANT_TRUE));
  // The single quote in O'Neil stays single. Each inner double quote is doubled, and the closing
  // one follows, so the text ends in three.
  EXPECT_EQ(Where(), u"([C].[Name] = \"O'Neil \"\"Jr\"\"\")");
  // An empty substitute is the standard doubling.
  ASSERT_EQ(S_OK, schema->put_ConstDoubleQuoteSubstitute(CComBSTR(u"")));
  EXPECT_EQ(Where(), u"([C].[Name] = \"O'Neil \"\"Jr\"\"\")");
  ASSERT_EQ(S_OK, schema->put_ConstUseDoubleQuotes(VARIANT_FALSE));

  // Booleans by the control's texts; dates by its picture, else the
  // operand's own.
  ASSERT_EQ(S_OK, query->Blank());
  CComPtr<IFunction> b = Cond(Root(), u"equality", Col(kC, u"Active"), {CComVariant(true)});
  CComPtr<IFunction> d = Cond(Root(), u"equality", Col(kC, u"Since"), {date});
  // Replaces the -1 that stood for true in the cases above.
  ASSERT_EQ(S_OK, schema->put_ConstBoolTrue(CComBSTR(u"TRUE")));
  // In a date picture single quotes enclose literal text, and a doubled quote inside them stands
  // for one quote. Four quotes therefore give a single one, so the date comes out as '2025-12-24'.
  ASSERT_EQ(S_OK, schema->put_ConstDateTimeFormatSQL(CComBSTR(u"''''yyyy-MM-dd''''")));
  EXPECT_EQ(Where(), u"([C].[Active] = TRUE) and ([C].[Since] = '2025-12-24')");
  // A format set on the operand wins over the control's, which is still set at this point.
  // LONGDATEFORMAT gives the locale's long date.
  ASSERT_EQ(S_OK, Op(d, 2)->put_ConstDateTimeFormatSQL(CComBSTR(u"LONGDATEFORMAT")));
  EXPECT_EQ(Where(), u"([C].[Active] = TRUE) and ([C].[Since] = Wednesday, December 24, 2025)");
}

TEST_F(Statement, NumbersIgnoreTheUsersDecimalComma) {
  // With German settings the constant is stored in the document as the user would write it, with a
  // decimal comma. SQL needs the point, because a comma there separates list items.
  ASSERT_TRUE(lr::nls::SetUserDefaultLocale("de-DE"));
  CComPtr<IFunction> f = Cond(Root(), u"equality", Col(kC, u"Rate"), {CComVariant(1234.5)});
  CComBSTR stored;
  CComPtr<IDispatch> node;
  // Reads the operand's XML node to see the stored text itself, before any conversion to SQL.
  Op(f, 2)->get_node(&node);
  CComQIPtr<IXMLDOMNode>(node)->get_text(&stored);
  EXPECT_EQ(Str(stored), u"1234,5");
  EXPECT_EQ(Where(), u"([C].[Rate] = 1234.5)");
  // The locale outlasts this test, and others in the same program expect the en-US forms, such as
  // 12/24/2025.
  lr::nls::SetUserDefaultLocale("en-US");
}

TEST_F(Statement, OperatorAndLogicalOperatorTexts) {
  // "between" takes three operands: the column and the two bounds.
  CComPtr<IFunction> between = Cond(Root(), u"between", Col(kC, u"ID"), {CComVariant(1), CComVariant(9)});
  ASSERT_EQ(S_OK, between->put_Inverted(VARIANT_TRUE));
  // The condition drops out together with its "and", so no empty parentheses and no dangling
  // operator are left.
  CComPtr<IFunction> unset = Add(Root(), u"equality");  // empty operands: drops out
  CComPtr<IFunction> any = Add(Root(), u"or");
  Cond(any, u"isnull", Col(kC, u"Name"));
  Cond(any, u"equality", Col(kC, u"ID"), {CComVariant(3)});
  EXPECT_EQ(Where(), u"(NOT ([C].[ID] BETWEEN 1 AND 9)) and (([C].[Name] IS NULL) or ([C].[ID] = 3))");
  // Inverting a group keeps its parentheses and puts NOT and a further pair around them.
  ASSERT_EQ(S_OK, any->put_Inverted(VARIANT_TRUE));
  EXPECT_EQ(Where(), u"(NOT ([C].[ID] BETWEEN 1 AND 9)) and (NOT (([C].[Name] IS NULL) or ([C].[ID] = 3)))");
  // A logical operator whose children all drop out gives nothing, inverted too.
  ASSERT_EQ(S_OK, query->Blank());
  CComPtr<IFunction> none = Add(Root(), u"or");
  Add(none, u"equality");
  ASSERT_EQ(S_OK, none->put_Inverted(VARIANT_TRUE));
  // The inversion must not leave a bare NOT behind when there is nothing to negate.
  EXPECT_EQ(Where(), u"");
}

TEST_F(Statement, TheFormatEventReplacesAnOperandsText) {
  Select(kC, u"ID");
  Cond(Root(), u"equality", Col(kC, u"Name"), {CComVariant(u"x")});
  CComPtr<IDispatch> sink;
  ASSERT_EQ(S_OK, lr::CreateDispSink(
                      DIID_DISchemaEvents,
                      [](DISPID id, DISPPARAMS* params, VARIANT*) {
                        // Format(Id, Operand, Value by reference): the last argument is first.
                        if (id == 0x60020005 && params->cArgs == 3 && (params->rgvarg[0].vt & VT_BYREF)) {
                          VARIANT* value = params->rgvarg[0].pvarVal;
                          // The handler receives the finished literal, quotes included. Comparing
                          // the whole text leaves any other value as it came.
                          if (value->vt == VT_BSTR && std::u16string(value->bstrVal) == u"'x'") {
                            // Frees the old string before the pointer is overwritten. The clear
                            // also resets the type, so the type is set again; the new string then
                            // belongs to the variant and is freed with it.
                            VariantClear(value);
                            value->vt = VT_BSTR;
                            value->bstrVal = SysAllocString(u"N'x'");
                          }
                        }
                        return S_OK;
                      },
                      &sink));
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  Advise(sink, point, &cookie);
  EXPECT_EQ(Where(), u"([C].[Name] = N'x')");
  point->Unadvise(cookie);
  // The text is written anew at each read, so without the sink the plain literal is back and the
  // condition itself is unchanged.
  EXPECT_EQ(Where(), u"([C].[Name] = 'x')");
}

TEST_F(Statement, TheStatementIsItsFourMembersWhateverTheTree) {
  // The statement reads the condition tree once for its text and its
  // tables; it must say what its four members say, with the tables of one
  // level in the order the tree first names them.
  ASSERT_EQ(S_OK, schema->put_FormatOutput(VARIANT_FALSE));
  Select(kC, u"Name");
  // Puts the statement together from its members. The separators must match those of unformatted
  // output: one space after FROM's text, and WHERE and ORDER BY left out when their text is empty.
  auto Members = [&] {
    std::u16string where = Where();
    std::u16string order = Text(&IQuery::get_SQLorder);
    return u"SELECT " + Text(&IQuery::get_SQLselect) + u" FROM " + Text(&IQuery::get_SQLfrom) + u" " +
           (where.empty() ? u"" : u"WHERE " + where + u" ") + (order.empty() ? u"" : u"ORDER BY " + order);
  };
  // Old style comes last in the loop and stays in force, so the FROM text read after it is the
  // plain list of tables, which shows their order directly.
  auto Check = [&](const std::u16string& oldStyleFrom) {
    for (auto style : {JoinType_InnerJoin, JoinType_InnerJoinBraces, JoinType_OldStyle}) {
      ASSERT_EQ(S_OK, schema->put_JoinType(style));
      EXPECT_EQ(Sql(), Members()) << style;
    }
    EXPECT_EQ(Text(&IQuery::get_SQLfrom), oldStyleFrom);
  };
  // A group holding a condition on the second shipments table, then a
  // condition on the lines: both level 2, the shipments first.
  CComVariant day(45000.0);
  // A date has the same storage as a double, so changing the type is enough to make the number a
  // date.
  day.vt = VT_DATE;
  CComPtr<IFunction> group = Add(Root(), u"or");
  // This condition lies one group deeper than the next one but comes first in the tree, so S2 must
  // precede L in the list.
  Cond(group, u"equality", Col(kS2, u"Date"), {day});
  Cond(Root(), u"greater", Col(kL, u"Qty"), {CComVariant(5)});
  Check(u"[Customers] [C], [Orders] [O], [Ship]]ments] [S2], [Lines] [L]");
  // A condition whose constant is unset gives no text, but its column's
  // table is still used; an empty group gives nothing.
  Cond(Root(), u"equality", Col(kS1, u"Date"));
  Add(Root(), u"and");
  Check(u"[Customers] [C], [Orders] [O], [Ship]]ments] [S2], [Lines] [L], [Ship]]ments] [S]]1]");
  // The same conditions with the lines first.
  ASSERT_EQ(S_OK, query->Blank());
  // Blank removed the selection as well, so Name is selected again.
  Select(kC, u"Name");
  Cond(Root(), u"greater", Col(kL, u"Qty"), {CComVariant(5)});
  group = Add(Root(), u"or");
  Cond(group, u"equality", Col(kS2, u"Date"), {day});
  // The tables are the same as in the first check, with L and S2 changing places because the tree
  // now names the lines first.
  Check(u"[Customers] [C], [Orders] [O], [Lines] [L], [Ship]]ments] [S2]");
}

TEST_F(Statement, AFormatHandlerThatChangesTheDocumentFailsTheText) {
  // A host's handler may do anything; when it changes the tree the text is
  // being read from, the text stops with an error instead of reading
  // elements that may have gone.
  Select(kC, u"ID");
  Cond(Root(), u"equality", Col(kC, u"Name"), {CComVariant(u"x")});
  CComPtr<IFunction> second = Cond(Root(), u"equality", Col(kC, u"Name"), {CComVariant(u"y")});
  // Lets the handler act once per read. Its own change must not be repeated for the further Format
  // events of the same text.
  bool changed = false;
  CComPtr<IDispatch> sink;
  ASSERT_EQ(S_OK, lr::CreateDispSink(
                      DIID_DISchemaEvents,
                      [&](DISPID id, DISPPARAMS*, VARIANT*) {
                        if (id != 0x60020005 || changed) return S_OK;
                        changed = true;
                        // Gives the second condition another constant.
                        return Op(second, 2)->put_Value(CComVariant(u"z"));
                      },
                      &sink));
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  Advise(sink, point, &cookie);
  // Both readers must notice the change: the conditions alone and the whole statement.
  for (auto member : {&IQuery::get_SQLwhere, &IQuery::get_SQL}) {
    // Lets the handler act again. In the second round the constant is already "z", yet setting it
    // once more still counts as a change and fails the text.
    changed = false;
    HRESULT hr = S_OK;
    EXPECT_EQ(Text(member, &hr), u"");
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(LastError().find("The document changed while its SQL text was written."), std::string::npos);
  }
  point->Unadvise(cookie);
  // The failed reads did not undo the handler's change, and once the sink is gone the same query
  // reads normally with the new constant.
  EXPECT_EQ(Where(), u"([C].[Name] = 'x') and ([C].[Name] = 'z')");
}

}  // namespace
