// Linked tables and linked columns: navigation of the tree, use by the
// query, and the names they take in SQL.
#include <functional>

#include "SchemaFixture.h"
#include "model/LColumnEx.h"

using namespace lrtest;

namespace {

// An id alternates a collection name with a keyed element, `ltable!` followed by its name, so it
// spells out the whole path from the top. kOrder and kOrderDeep end in the same name but are
// different places in the tree, which lets the tests tell a lookup by path from one by name alone.
constexpr char16_t kOrders[] = u"ltables/ltable!Orders";
// The "]" in the name matters: inside square brackets it has to be doubled, so this place
// exercises the quoting of names in SQL.
constexpr char16_t kCust[] = u"ltables/ltable!Orders/ltables/ltable!Cu]st";
constexpr char16_t kOrderDeep[] = u"ltables/ltable!Orders/ltables/ltable!Cu]st/ltables/ltable!Order";
constexpr char16_t kOrder[] = u"ltables/ltable!Order";

// A selected column and a condition "field = const" over the given column
// ids (empty: none).
std::u16string Query(const std::u16string& selected, const std::u16string& field, bool fieldEmpty) {
  // Both parts are optional and independent. With both ids empty the result is a query that uses
  // no column at all.
  std::u16string sel;
  if (!selected.empty()) sel = u"<selcolumn ref='" + Escape(selected) + u"'/>";
  std::u16string ops;
  if (!field.empty()) {
    // The operand keeps the field id as its text even when fieldEmpty sets empty='1', so a test
    // can show that the flag decides and not the text. The fdefid is written in escaped form,
    // where _002f stands for "/" and _0021 for "!"; the field id goes through Escape for the same
    // reason.
    ops = u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021equality' "
          u"inverted='0'><operands><operand kind='field' empty='" +
          std::u16string(fieldEmpty ? u"1" : u"0") + u"'>" + Escape(field) +
          u"</operand><operand kind='const' empty='0'>1</operand></operands></function></operand>";
  }
  return QueryXml(sel, ops);
}

// Loads the linked-table document before each test and finds linked tables and columns by their
// plain ids. Tests that need another query call LoadWith again, which loads a fresh document into
// the same schema object.
class Linked : public SchemaTest {
 protected:
  HRESULT LoadWith(const std::u16string& query) {
    std::u16string xml = U(ReadFile(std::string(LR_LTABLES_DATA) + "/linked.xml"));
    // The 12 is the length of the marker `<!--QUERY-->` and must change with it. The data file has
    // to contain the marker, because replace throws std::out_of_range when find returns npos.
    xml.replace(xml.find(u"<!--QUERY-->"), 12, query);
    return Load(xml);
  }
  void SetUp() override {
    SchemaTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a loaded
    // document.
    ASSERT_EQ(S_OK, LoadWith(QueryXml()));
  }
  CComPtr<ILTable> LT(const std::u16string& id) { return Object<ILTable>(id); }
  CComPtr<ILColumn> LC(const std::u16string& ltable, const char16_t* column) {
    return Object<ILColumn>(ltable + u"/lcolumns/lcolumn!" + column);
  }
};

// Compares COM identity and not pointer values: two interface pointers to one object may differ,
// for instance an IDispatch and an ILColumn of the same column.
bool Same(IUnknown* a, IUnknown* b) { return CComPtr<IUnknown>(a).IsEqualObject(b); }

}  // namespace

// Checks each place against its expected position. The deep Order shows the difference between
// root and parent: at level 3 its root is Orders, while its parent is Cu]st.
TEST_F(Linked, IdLevelRootAndParentOfEachPlaceInTheTree) {
  struct Case {
    const char16_t* id;
    LONG level;
    const char16_t* root;
    const char16_t* parent;  // null: top level
    const char16_t* table;
    LONG nested;
  } cases[] = {
      {kOrders, 1, kOrders, nullptr, u"Orders", 1},
      {kOrder, 1, kOrder, nullptr, u"Order", 0},
      {kCust, 2, kOrders, kOrders, u"Cu]st", 1},
      {kOrderDeep, 3, kOrders, kCust, u"Order", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lr::Utf16ToUtf8Lossy(c.id));
    CComPtr<ILTable> lt = LT(c.id);
    ASSERT_TRUE(lt);
    CComBSTR id;
    ASSERT_EQ(S_OK, lt->get_Id(&id));
    EXPECT_EQ(c.id, Str(id));
    LONG level = 0;
    ASSERT_EQ(S_OK, lt->get_Level(&level));
    EXPECT_EQ(c.level, level);
    CComPtr<ILTable> root;
    ASSERT_EQ(S_OK, lt->get_RootLTable(&root));
    EXPECT_TRUE(Same(root, LT(c.root)));
    CComPtr<ILTable> parent;
    // The call succeeds for a top-level table too and hands back null, so a caller must test the
    // pointer and not the result code to learn whether there is a parent.
    EXPECT_EQ(S_OK, lt->get_ParentLTable(&parent));
    if (c.parent) {
      EXPECT_TRUE(Same(parent, LT(c.parent)));
    } else {
      EXPECT_FALSE(parent);
    }
    CComPtr<ITable> table;
    ASSERT_EQ(S_OK, lt->get_Table(&table));
    // Both kOrder and kOrderDeep expect the physical table Order: one table can be linked at
    // several places, each with its own linked table object.
    EXPECT_TRUE(Same(table, Table(c.table)));
    CComPtr<ILTables> below;
    ASSERT_EQ(S_OK, lt->get_LTables(&below));
    // Starts at -1 so that an expected count of 0 cannot pass when the getter writes nothing.
    LONG n = -1;
    ASSERT_EQ(S_OK, below->get_Count(&n));
    EXPECT_EQ(c.nested, n);

    // Every linked column of the place knows it and the top of its branch.
    CComPtr<ILColumns> cols;
    ASSERT_EQ(S_OK, lt->get_LColumns(&cols));
    CComPtr<ILColumn> first;
    ASSERT_EQ(S_OK, cols->get_Item(CComVariant(1), &first));
    CComPtr<ILTable> owner, colRoot;
    ASSERT_EQ(S_OK, first->get_LTable(&owner));
    EXPECT_TRUE(Same(owner, lt));
    ASSERT_EQ(S_OK, first->get_RootLTable(&colRoot));
    EXPECT_TRUE(Same(colRoot, root));
  }

  CComPtr<ILTables> top;
  ASSERT_EQ(S_OK, schema->get_LTables(&top));
  CComPtr<ILTable> second;
  // The index arrives as a 16-bit integer here and as a LONG elsewhere; both must work. Positions
  // count from 1, so with Order and Orders at the top, 2 is Orders and 3 is past the end, which
  // answers E_POINTER.
  ASSERT_EQ(S_OK, top->get_Item(CComVariant(static_cast<short>(2)), &second));
  EXPECT_TRUE(Same(second, LT(kOrders)));
  CComPtr<ILTable> none;
  EXPECT_EQ(E_POINTER, top->get_Item(CComVariant(3), &none));
}

// A used column brings in its own linked table and the ancestors on the way to it, but no children
// or siblings. A column of Cu]st therefore marks Orders and Cu]st, while the Order below it and
// the Order at the top stay out.
TEST_F(Linked, InFromClauseFollowsSelectionAndFieldOperands) {
  const std::u16string custName = std::u16string(kCust) + u"/lcolumns/lcolumn!Na]me";
  const std::u16string ordersId = std::u16string(kOrders) + u"/lcolumns/lcolumn!ID";
  struct Case {
    const char* what;
    std::u16string query;
    bool orders, order, cust, orderDeep;
  } cases[] = {
      {"nothing used", QueryXml(), false, false, false, false},
      {"a selected column below Orders", Query(custName, u"", false), true, false, true, false},
      {"a field operand below Orders", Query(u"", custName, false), true, false, true, false},
      {"an empty field operand", Query(u"", custName, true), false, false, false, false},
      {"a column of Orders, beside Order", Query(ordersId, u"", false), true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, LoadWith(c.query));
    std::pair<const char16_t*, bool> expect[] = {
        {kOrders, c.orders}, {kOrder, c.order}, {kCust, c.cust}, {kOrderDeep, c.orderDeep}};
    for (auto& [id, used] : expect) {
      // Starts as VARIANT_TRUE, so an expected false has to be written by the getter.
      VARIANT_BOOL v = VARIANT_TRUE;
      ASSERT_EQ(S_OK, LT(id)->get_InFromClause(&v)) << lr::Utf16ToUtf8Lossy(id);
      EXPECT_EQ(used ? VARIANT_TRUE : VARIANT_FALSE, v) << lr::Utf16ToUtf8Lossy(id);
    }
  }
}

// QName carries the table qualifier under every setting, while GetSQLName drops it unless
// qualified columns are on. ResultTablesName picks the qualifier, table name or alias, and the
// brackets setting only the quoting. With brackets the alias "C s]" becomes "[C s]]]": the "]" is
// doubled, then the closing bracket follows.
TEST_F(Linked, QNameAndSQLNameOverTheSettings) {
  struct Case {
    ResultTableName result;
    // VARIANT_TRUE is -1, which is why the 1 in the last case is a different value although C++
    // would treat it as true.
    VARIANT_BOOL brackets, qualified;
    const char16_t* qname;
    const char16_t* sqlName;
  } cases[] = {
      {ResultTableName_DBName, VARIANT_TRUE, VARIANT_TRUE, u"[Cu]]st].[Na]]me]", u"[Cu]]st].[Na]]me]"},
      {ResultTableName_DBName, VARIANT_TRUE, VARIANT_FALSE, u"[Cu]]st].[Na]]me]", u"[Na]]me]"},
      {ResultTableName_DBName, VARIANT_FALSE, VARIANT_TRUE, u"Cu]st.Na]me", u"Cu]st.Na]me"},
      {ResultTableName_DBName, VARIANT_FALSE, VARIANT_FALSE, u"Cu]st.Na]me", u"Na]me"},
      {ResultTableName_Alias, VARIANT_TRUE, VARIANT_TRUE, u"[C s]]].[Na]]me]", u"[C s]]].[Na]]me]"},
      {ResultTableName_Alias, VARIANT_TRUE, VARIANT_FALSE, u"[C s]]].[Na]]me]", u"[Na]]me]"},
      {ResultTableName_Alias, VARIANT_FALSE, VARIANT_TRUE, u"C s].Na]me", u"C s].Na]me"},
      {ResultTableName_Alias, VARIANT_FALSE, VARIANT_FALSE, u"C s].Na]me", u"Na]me"},
      // A setting that is not exactly VARIANT_TRUE counts as not set.
      {ResultTableName_Alias, 1, 1, u"C s].Na]me", u"Na]me"},
  };
  // The column is fetched once and kept while the settings change, so its names must follow the
  // settings in force at each call.
  CComPtr<ILColumn> col = LC(kCust, u"Na]me");
  ASSERT_TRUE(col);
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, schema->put_ResultTablesName(c.result));
    ASSERT_EQ(S_OK, schema->put_UseSquareBrackets(c.brackets));
    ASSERT_EQ(S_OK, schema->put_UseQualifiedColumns(c.qualified));
    CComBSTR q, s;
    ASSERT_EQ(S_OK, col->get_QName(&q));
    EXPECT_EQ(c.qname, Str(q));
    // GetSQLName is called through ILColumnEx, the derived interface. The cast takes no reference,
    // so col must stay alive during the call.
    ASSERT_EQ(S_OK, static_cast<ILColumnEx*>(col.p)->GetSQLName(&s));
    EXPECT_EQ(c.sqlName, Str(s));
  }

  // Blanks stay as they are.
  ASSERT_EQ(S_OK, schema->put_ResultTablesName(ResultTableName_Alias));
  // Has to be set again, because the last case left the value 1, which counts as not set. The
  // qualified setting may keep its 1, since QName does not depend on it.
  ASSERT_EQ(S_OK, schema->put_UseSquareBrackets(VARIANT_TRUE));
  CComBSTR q;
  ASSERT_EQ(S_OK, LC(kOrders, u"Ship To")->get_QName(&q));
  EXPECT_EQ(u"[O].[Ship To]", Str(q));
}

// The full display name joins the display names of linked table and column with a dot, and each
// falls back to the plain name. Nothing is quoted: "C s]" and "Number" give "C s].Number".
TEST_F(Linked, DisplayNamesAndThePhysicalColumn) {
  struct Case {
    const char16_t* ltable;
    const char16_t* column;
    const char16_t* full;
  } cases[] = {
      {kOrder, u"ID", u"Order.ID"},          // no dispName on either
      {kCust, u"Na]me", u"C s].Na]me"},
      {kCust, u"ID", u"C s].Number"},
  };
  for (const Case& c : cases) {
    CComBSTR full;
    ASSERT_EQ(S_OK, LC(c.ltable, c.column)->get_dispNameFull(&full));
    EXPECT_EQ(c.full, Str(full));
  }
  CComPtr<ILColumn> lc = LC(kCust, u"Na]me");
  CComPtr<IColumn> physical;
  ASSERT_EQ(S_OK, lc->get_Column(&physical));
  EXPECT_TRUE(Same(physical, Column(u"Cu]st", u"Na]me")));
  LONG size = 0;
  ASSERT_EQ(S_OK, lc->get_DefinedSize(&size));
  EXPECT_EQ(30, size);

  CComPtr<ILTable> lt = LT(kOrder);
  // ResultName follows the setting at each call: the new display name shows under Alias, and under
  // DBName the table's name comes back unchanged.
  ASSERT_EQ(S_OK, lt->put_dispName(CComBSTR(u"Ord")));
  ASSERT_EQ(S_OK, schema->put_ResultTablesName(ResultTableName_Alias));
  CComBSTR rn;
  ASSERT_EQ(S_OK, lt->get_ResultName(&rn));
  EXPECT_EQ(u"Ord", Str(rn));
  ASSERT_EQ(S_OK, schema->put_ResultTablesName(ResultTableName_DBName));
  // Frees the first string before the address is passed again; an out parameter is overwritten
  // without being freed, so the string would leak.
  rn.Empty();
  ASSERT_EQ(S_OK, lt->get_ResultName(&rn));
  EXPECT_EQ(u"Order", Str(rn));
}

// Scripts reach the members by name through IDispatch.
TEST_F(Linked, LateBoundCallsReachTheMembers) {
  // Does what a script engine does: turns the name into a DISPID, then reads the property with one
  // argument or, when arg is null, with none. An unknown name returns its error before Invoke is
  // reached.
  auto get = [](IDispatch* obj, const char16_t* member, VARIANT* arg, VARIANT* result) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, result,
                       nullptr, nullptr);
  };
  ASSERT_EQ(S_OK, schema->put_ResultTablesName(ResultTableName_DBName));
  CComVariant qname;
  ASSERT_EQ(S_OK, get(LC(kCust, u"Na]me"), u"QName", nullptr, &qname));
  // Fatal on purpose: bstrVal is a member of a union and may be read only when the type is
  // VT_BSTR.
  ASSERT_EQ(VT_BSTR, qname.vt);
  EXPECT_EQ(u"[Cu]]st].[Na]]me]", Str(qname.bstrVal));

  CComPtr<ILTables> top;
  ASSERT_EQ(S_OK, schema->get_LTables(&top));
  CComVariant name(u"Orders"), item;
  ASSERT_EQ(S_OK, get(top, u"Item", &name, &item));
  ASSERT_EQ(VT_DISPATCH, item.vt);
  EXPECT_TRUE(Same(item.pdispVal, LT(kOrders)));
  CComVariant level;
  ASSERT_EQ(S_OK, get(item.pdispVal, u"Level", nullptr, &level));
  EXPECT_EQ(1, level.lVal);
}

// Item by position goes on from the previous Item of the collection only
// while nothing moved in the tree: after a move it counts again.
TEST_F(Linked, ItemByPositionFollowsTheTreeAfterAMove) {
  CComPtr<ILTables> top;
  ASSERT_EQ(S_OK, schema->get_LTables(&top));
  auto nameAt = [&](LONG i) {
    CComPtr<ILTable> lt;
    // EXPECT and not ASSERT, because gtest's fatal checks work only in functions returning void.
    // On failure the name stays empty and the comparison by the caller fails.
    EXPECT_EQ(S_OK, top->get_Item(CComVariant(i), &lt)) << i;
    CComBSTR name;
    if (lt) lt->get_Name(&name);
    return Str(name);
  };
  EXPECT_EQ(u"Order", nameAt(1));
  // Leaves the collection at position 2, the remembered place that the move below must make
  // invalid.
  EXPECT_EQ(u"Orders", nameAt(2));

  // Orders moves before Order, through the DOM.
  CComPtr<IDispatch> disp;
  ASSERT_EQ(S_OK, schema->get_Schema(&disp));
  CComQIPtr<IXMLDOMNode> doc(disp);
  CComPtr<IXMLDOMNode> ltables, first, second;
  ASSERT_EQ(S_OK, doc->selectSingleNode(CComBSTR(u"schema/ltables"), &ltables));
  ASSERT_EQ(S_OK, ltables->selectSingleNode(CComBSTR(u"ltable[1]"), &first));
  ASSERT_EQ(S_OK, ltables->selectSingleNode(CComBSTR(u"ltable[2]"), &second));
  CComPtr<IXMLDOMNode> moved;
  // Inserting a node that is already in the tree moves it, so no copy of Orders arises. Both nodes
  // were selected before the move, when ltable[2] was still Orders.
  ASSERT_EQ(S_OK, ltables->insertBefore(second, CComVariant(static_cast<IDispatch*>(first.p)), &moved));
  // Asks for the same position as the last read before the move: going on from the remembered
  // element would still answer Orders. The reads after it go back and forth, and once past the
  // end, to show that the count recovers.
  EXPECT_EQ(u"Order", nameAt(2));
  EXPECT_EQ(u"Orders", nameAt(1));
  EXPECT_EQ(u"Order", nameAt(2));
  CComPtr<ILTable> none;
  EXPECT_EQ(E_POINTER, top->get_Item(CComVariant(3), &none));
  EXPECT_EQ(u"Orders", nameAt(1));
}

// The element of an id is checked against the document at every lookup: a
// linked table renamed through the DOM is not found under its old name, its
// columns are found under the new one.
TEST_F(Linked, LookupsFollowARenameThroughTheDom) {
  const std::u16string old = std::u16string(kOrders) + u"/lcolumns/lcolumn!Ship To";
  CComPtr<ILColumn> before = LC(kOrders, u"Ship To");
  ASSERT_TRUE(before);
  // The first lookup gives the schema a chance to remember the element under the old id; the
  // release makes sure this test holds no object while the name changes.
  before.Release();
  CComPtr<IDispatch> disp;
  ASSERT_EQ(S_OK, schema->get_Schema(&disp));
  CComQIPtr<IXMLDOMNode> doc(disp);
  CComPtr<IXMLDOMNode> node;
  ASSERT_EQ(S_OK, doc->selectSingleNode(CComBSTR(u"schema/ltables/ltable[@name='Orders']"), &node));
  CComQIPtr<IXMLDOMElement> ltable(node);
  ASSERT_EQ(S_OK, ltable->setAttribute(CComBSTR(u"name"), CComVariant(u"Renamed")));
  CComPtr<IDispatch> gone;
  // Calls GetObject directly with the escaped id, since a failure is expected here. Only failure
  // is required, not a particular code.
  EXPECT_TRUE(FAILED(schema->GetObject(CComBSTR(Escape(old)), &gone)));
  CComPtr<ILColumn> after = Object<ILColumn>(u"ltables/ltable!Renamed/lcolumns/lcolumn!Ship To");
  ASSERT_TRUE(after);
  CComBSTR name;
  ASSERT_EQ(S_OK, after->get_Name(&name));
  EXPECT_EQ(u"Ship To", Str(name));
}

// An item taken by position is the object its id names: the object of the
// first element of its name among its siblings, never one over an element
// its id does not select, whatever happened to the tree since the
// collection was taken (and none once the document was loaded again).
TEST_F(Linked, ItemsByPositionAreTheObjectsOfTheirIds) {
  const std::u16string idColumn = std::u16string(kOrders) + u"/lcolumns/lcolumn!ID";
  auto node = [&](const char16_t* xpath) {
    CComPtr<IDispatch> disp;
    EXPECT_EQ(S_OK, schema->get_Schema(&disp));
    CComQIPtr<IXMLDOMNode> doc(disp);
    CComPtr<IXMLDOMNode> found;
    EXPECT_EQ(S_OK, doc->selectSingleNode(CComBSTR(xpath), &found)) << lr::Utf16ToUtf8Lossy(xpath);
    return found;
  };
  struct Case {
    const char* what;
    // Runs after the collection was taken and walked once, so it changes the tree beneath a
    // collection in use. An ASSERT inside leaves only the lambda, not the test.
    std::function<void()> edit;
    LONG position;
    // The id whose object the item must be, and the element it stands
    // over; empty: the item must fail.
    std::u16string expected;
    const char16_t* element;
  } cases[] = {
      {"a copy of the first column appended under the same name",
       [&] {
         CComPtr<IXMLDOMNode> lcolumns = node(u"schema/ltables/ltable[@name='Orders']/lcolumns");
         CComPtr<IXMLDOMNode> first, copy, added;
         ASSERT_EQ(S_OK, lcolumns->selectSingleNode(CComBSTR(u"lcolumn[1]"), &first));
         ASSERT_EQ(S_OK, first->cloneNode(VARIANT_TRUE, &copy));
         ASSERT_EQ(S_OK, lcolumns->appendChild(copy, &added));
       },
       3, idColumn, u"schema/ltables/ltable[@name='Orders']/lcolumns/lcolumn[1]"},
      {"the linked table renamed through the DOM",
       [&] {
         CComQIPtr<IXMLDOMElement> ltable(node(u"schema/ltables/ltable[@name='Orders']"));
         ASSERT_TRUE(ltable);
         ASSERT_EQ(S_OK, ltable->setAttribute(CComBSTR(u"name"), CComVariant(u"Renamed")));
       },
       1, u"", nullptr},
      {"the id delimiter changed", [&] { ASSERT_EQ(S_OK, schema->put_IdDelimiter(CComBSTR(u"#"))); }, 1, u"",
       nullptr},
      // A collection held from the document before answers errors.
      {"the document loaded again", [&] { ASSERT_EQ(S_OK, LoadWith(QueryXml())); }, 2, u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The delimiter case leaves "#" behind, and the ids used below are written with "!", so it is
    // put back before each case.
    ASSERT_EQ(S_OK, schema->put_IdDelimiter(CComBSTR(u"!")));
    ASSERT_EQ(S_OK, LoadWith(QueryXml()));
    CComPtr<ILColumns> columns;
    ASSERT_EQ(S_OK, LT(kOrders)->get_LColumns(&columns));
    CComPtr<ILColumn> walked;
    ASSERT_EQ(S_OK, columns->get_Item(CComVariant(1), &walked));
    walked.Release();
    c.edit();
    CComPtr<ILColumn> item;
    HRESULT hr = columns->get_Item(CComVariant(c.position), &item);
    if (c.expected.empty()) {
      EXPECT_TRUE(FAILED(hr));
      // A failed call must also leave the out pointer null.
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_EQ(S_OK, hr);
    CComPtr<ILColumn> byId = Object<ILColumn>(c.expected);
    EXPECT_TRUE(Same(item, byId));
    CComPtr<IDispatch> over;
    ASSERT_EQ(S_OK, CComQIPtr<IXMLBasedObj>(item)->get_node(&over));
    EXPECT_TRUE(Same(over, node(c.element)));
  }
}

// Linked columns reached by position carry the escaped form of their ids:
// selecting one writes the reference its element's `oid` holds.
TEST_F(Linked, ItemsByPositionSelectUnderTheirOids) {
  CComPtr<ILTables> top, below;
  ASSERT_EQ(S_OK, schema->get_LTables(&top));
  CComPtr<ILTable> orders, cust;
  // Goes down by position, Orders being second at the top and Cu]st first below it, so no id from
  // the test enters the walk.
  ASSERT_EQ(S_OK, top->get_Item(CComVariant(2), &orders));
  ASSERT_EQ(S_OK, orders->get_LTables(&below));
  ASSERT_EQ(S_OK, below->get_Item(CComVariant(1), &cust));
  for (ILTable* lt : {orders.p, cust.p}) {
    CComPtr<ILColumns> columns;
    ASSERT_EQ(S_OK, lt->get_LColumns(&columns));
    LONG count = 0;
    ASSERT_EQ(S_OK, columns->get_Count(&count));
    for (LONG i = 1; i <= count; ++i) {
      CComPtr<ILColumn> column;
      ASSERT_EQ(S_OK, columns->get_Item(CComVariant(i), &column));
      ASSERT_EQ(S_OK, column->put_Selected(VARIANT_TRUE));
      CComBSTR oid;
      ASSERT_EQ(S_OK, CComQIPtr<IXMLBasedObj>(column)->get_oid(&oid));
      CComPtr<IDispatch> disp;
      ASSERT_EQ(S_OK, schema->get_Schema(&disp));
      CComQIPtr<IXMLDOMNode> doc(disp);
      CComPtr<IXMLDOMNode> ref;
      // last() finds the reference just written because selecting a column appends to the list.
      // This needs the document to start without a selection and each column to be selected once.
      ASSERT_EQ(S_OK, doc->selectSingleNode(CComBSTR(u"schema/query/selected/selcolumn[last()]/@ref"), &ref));
      CComBSTR text;
      ASSERT_EQ(S_OK, ref->get_text(&text));
      EXPECT_EQ(Str(oid), Str(text));
      CComPtr<IDispatch> byOid;
      // The oid is passed as it is, being already escaped. It must lead back to the very object
      // that was reached by position.
      ASSERT_EQ(S_OK, schema->GetObject(oid, &byOid));
      EXPECT_TRUE(Same(byOid, column));
    }
  }
}
