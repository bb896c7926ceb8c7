// The query and its selected columns as the controls and a host use them:
// selecting, ordering and sorting linked columns, the query-root rule, the
// events in their order, loading, saving and blanking the query.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SchemaFixture.h"
#include "com/stream.h"
#include "reload_check.h"

using namespace lrtest;
namespace fs = std::filesystem;

namespace {

// The apostrophe in Cu'st is deliberate: ids hold names that need quoting, so every lookup and
// every generated attribute has to cope with one. kNested extends kOrders, which puts it in the
// branch whose top-level ltable is Orders. kCust has the same last name but is itself top-level,
// so it belongs to another query root.
const std::u16string kOrders = u"ltables/ltable!Orders";
const std::u16string kNested = kOrders + u"/ltables/ltable!Cu'st";
const std::u16string kCust = u"ltables/ltable!Cu'st";
const std::u16string kEmpty = u"ltables/ltable!Empty";

// The result expected from load when a query is well-formed XML but breaks a rule of the model,
// such as an unknown column, two roots or a repeated column.
constexpr HRESULT kQueryRule = LR_HR(0x80000106);
// Advise compares the incoming DISPIDs with these two values. An event with another DISPID is
// dropped without a trace in the recorded list.
constexpr DISPID kQueryLoaded = 0x60020001;
constexpr DISPID kObjectChanged = 0x60020003;

std::string N(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(std::u16string(s)); }

// The escaped id of a linked column.
std::u16string Ref(const std::u16string& ltable, const std::u16string& column) {
  // Escape writes the separators as code units in hex: "/" becomes _002f and "!" becomes _0021, so
  // ID of Orders gives ltables_002fltable_0021Orders_002flcolumns_002flcolumn_0021ID. Sel puts the
  // result between single quotes, so the escape has to cover the apostrophe of Cu'st too.
  return Escape(ltable + u"/lcolumns/lcolumn!" + column);
}

// One selcolumn of a column of Orders: "Date", "Date:asc", "Date:asc:3".
std::u16string Sel(const std::u16string& spec, const std::u16string& ltable = kOrders) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  // Splits at the colons. "ID:asc:7" finds colons at 2 and 6 and yields ID, asc and 7. For the
  // last part colon is npos, and the huge count npos - start is cut by substr at the end of the
  // string. At least one part is pushed even for an empty spec, so parts[0] exists.
  for (;;) {
    size_t colon = spec.find(u':', start);
    parts.push_back(spec.substr(start, colon - start));
    if (colon == std::u16string::npos) break;
    start = colon + 1;
  }
  std::u16string xml = u"<selcolumn ref='" + Ref(ltable, parts[0]) + u"'";
  // An attribute is written only when its part is given. "ID:asc" therefore yields a sorted column
  // without a sortOrder, which the renumbering test needs for its missing order.
  if (parts.size() > 1) xml += u" sortType='" + parts[1] + u"'";
  if (parts.size() > 2) xml += u" sortOrder='" + parts[2] + u"'";
  return xml + u"/>";
}

// Joins the columns in list order, which becomes their selection order. They all belong to Orders,
// since Sel is called with its default ltable; a column of another ltable needs Sel with the
// second argument.
std::u16string Sels(std::initializer_list<const char16_t*> specs) {
  std::u16string xml;
  for (const char16_t* s : specs) xml += Sel(s);
  return xml;
}

// A nested condition tree: and(or(ID = 1, Date = Ship To), not Total = 5).
const std::u16string kConditions =
    u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021or'><operands>"
    u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021equality' "
    u"inverted='0'><operands><operand kind='field' empty='0'>" + Ref(kOrders, u"ID") +
    u"</operand><operand kind='const' empty='0'>1</operand></operands></function></operand>"
    u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021equality'>"
    u"<operands><operand kind='field' empty='0'>" + Ref(kOrders, u"Date") +
    u"</operand><operand kind='field' empty='1'/></operands></function></operand>"
    u"</operands></function></operand>"
    u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021equality' "
    u"inverted='1'><operands><operand kind='field' empty='0'>" + Ref(kOrders, u"Total") +
    u"</operand><operand kind='const' empty='0'>5</operand></operands></function></operand>";

std::u16string SchemaText(const std::u16string& query) {
  std::u16string xml = U(ReadFile(std::string(LR_QUERY_DATA) + "/query.xml"));
  // The 12 is the length of the marker <!--QUERY-->. The data file must contain it: without it
  // find returns npos and replace throws std::out_of_range.
  xml.replace(xml.find(u"<!--QUERY-->"), 12, query);
  return xml;
}

// The text of a query file.
std::u16string QueryFile(const std::u16string& selected, const std::u16string& operands = u"") {
  return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + QueryXml(selected, operands);
}

// Fixture that gives each test a loaded schema with an empty selection, a scratch directory of its
// own and a recorder for the schema's events. The helpers go through the inherited schema pointer
// on each call, so a test that assigns another control to schema redirects all of them at once.
class QueryTest : public SchemaTest {
 public:
  void SetUp() override {
    // The base class comes first, because LoadWith at the end needs the schema object.
    SchemaTest::SetUp();
    dir = fs::path(LR_BINARY_DIR) / "tmp" /
          ("query_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The directory carries the test's name, so tests do not see each other's files. It is emptied
    // first in case an aborted run left something behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a schema
    // that did not load.
    ASSERT_EQ(S_OK, LoadWith(QueryXml()));
  }
  void TearDown() override {
    // The sink's lambda holds the fixture's this pointer and writes to events, so it is
    // disconnected before anything else is torn down.
    Unadvise();
    fs::remove_all(dir);
    SchemaTest::TearDown();
  }

  // Replaces the whole schema document with the query built in, unlike LoadQuery, which goes
  // through IQuery::load and replaces just the query of the schema already loaded. Tests of the
  // load events need the latter.
  HRESULT LoadWith(const std::u16string& query) { return Load(SchemaText(query)); }
  HRESULT LoadQuery(const std::u16string& text) {
    CComPtr<IXMLDOMDocument> doc = ParseXml(text);
    // The cast selects the constructor that makes a VT_DISPATCH variant. The variant takes its own
    // reference, so it does not depend on the life of doc.
    return Query()->load(CComVariant(static_cast<IDispatch*>(doc.p)));
  }

  CComPtr<IQuery> Query() {
    CComPtr<IQuery> q;
    // EXPECT rather than ASSERT, here and in the other helpers that return a value: the ASSERT
    // macros return without a value and compile only in void functions.
    EXPECT_EQ(S_OK, schema->get_Query(&q));
    return q;
  }
  CComPtr<ISelectedColumns> Selected() {
    CComPtr<ISelectedColumns> s;
    EXPECT_EQ(S_OK, Query()->get_Selected(&s));
    return s;
  }
  CComPtr<ILColumn> LC(const std::u16string& column, const std::u16string& ltable = kOrders) {
    // Object takes the readable id, with its slashes and delimiters, not the escaped form that Ref
    // builds for the XML.
    return Object<ILColumn>(ltable + u"/lcolumns/lcolumn!" + column);
  }
  CComPtr<ILTable> LT(const std::u16string& id) { return Object<ILTable>(id); }

  // The selection as text: each column's name, with its sort type and sort
  // order when it is sorted ("Date:asc1").
  std::string State() {
    CComPtr<ISelectedColumns> sel = Selected();
    LONG n = 0;
    EXPECT_EQ(S_OK, sel->get_Count(&n));
    std::string out;
    // Positions count from 1. Each pass also checks that the column's own Order agrees with the
    // place Item found it at, so every comparison of State tests both directions of the lookup.
    for (LONG i = 1; i <= n; ++i) {
      CComPtr<ILColumn> c;
      EXPECT_EQ(S_OK, sel->get_Item(CComVariant(i), &c));
      // A null column ends the text with "?", which makes the caller's comparison fail with the
      // readable part still in the message instead of dereferencing null.
      if (!c) return out + "?";
      CComBSTR name;
      c->get_Name(&name);
      ::SortType type = SortType_None;
      EXPECT_EQ(S_OK, c->get_SortType(&type));
      LONG order = 0;
      EXPECT_EQ(S_OK, c->get_SortOrder(&order));
      LONG position = 0;
      EXPECT_EQ(S_OK, c->get_Order(&position));
      EXPECT_EQ(i, position) << N(Str(name));
      if (!out.empty()) out += ' ';
      out += N(Str(name));
      // An unsorted column shows its name alone. Two columns, ID sorted ascending at place 1 and
      // Date unsorted, read "ID:asc1 Date".
      if (type != SortType_None) out += (type == SortType_Asc ? ":asc" : ":desc") + std::to_string(order);
    }
    return out;
  }

  // Records the events: "QueryLoaded", the element name of an
  // ObjectChanged, "lcolumn:" + the column's name; an Id that is not the
  // object's own oid is recorded as "BADID".
  void Advise() {
    // Drops an earlier connection first, so a test may call Advise repeatedly without recording
    // each event twice.
    Unadvise();
    CComPtr<IDispatch> sink;
    ASSERT_EQ(S_OK, lr::CreateDispSink(
                        DIID_DISchemaEvents,
                        [this](DISPID id, DISPPARAMS* params, VARIANT*) {
                          if (id == kQueryLoaded) events.push_back("QueryLoaded");
                          if (id == kObjectChanged && params->cArgs == 3) {
                            // DISPPARAMS holds the arguments in reverse: rgvarg[0] is the last
                            // one, the element name, rgvarg[1] the object and rgvarg[2] the first
                            // one, the Id.
                            std::string what = N(Str(params->rgvarg[0].bstrVal));
                            IDispatch* obj = params->rgvarg[1].pdispVal;
                            if (CComQIPtr<IXMLBasedObj> x = obj) {
                              CComBSTR oid;
                              x->get_oid(&oid);
                              // The Id sent with the event has to equal the oid the object reports
                              // at that moment. A mismatch on column Date shows up as
                              // "BADID:Date", since the name is still appended below.
                              if (Str(oid) != Str(params->rgvarg[2].bstrVal)) what = "BADID";
                            }
                            if (CComQIPtr<ILColumn> c = obj) {
                              CComBSTR name;
                              c->get_Name(&name);
                              what += ":" + N(Str(name));
                            }
                            events.push_back(what);
                          }
                          return S_OK;
                        },
                        &sink));
    CComQIPtr<IConnectionPointContainer> cpc(schema.p);
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID_DISchemaEvents, &point));
    ASSERT_EQ(S_OK, point->Advise(sink, &cookie));
    // Cleared after connecting, so each recording starts empty whatever happened under an earlier
    // connection.
    events.clear();
  }
  void Unadvise() {
    // Does nothing when there is no connection. Release sets the pointer to null, so the second
    // call, from TearDown after a test has already disconnected, is harmless.
    if (point) point->Unadvise(cookie);
    point.Release();
  }

  // The complete live document, ids included. Comparing this text before and after a call shows
  // any change at all, not just one in the selection.
  std::u16string DocumentText() {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->get_Schema(&d));
    CComQIPtr<IXMLDOMNode> doc(d.p);
    CComBSTR xml;
    doc->get_xml(&xml);
    return Str(xml);
  }
  CComPtr<IXMLDOMElement> Element(const std::u16string& xpath) {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->get_Schema(&d));
    CComQIPtr<IXMLDOMNode> doc(d.p);
    CComPtr<IXMLDOMNode> node;
    // The result is not checked, because finding nothing is a legitimate answer: node stays null,
    // the query for the element interface then yields null too, and tests use EXPECT_FALSE on it
    // to show that an element is gone.
    doc->selectSingleNode(CComBSTR(xpath), &node);
    CComQIPtr<IXMLDOMElement> e(node.p);
    return e;
  }

  std::vector<std::string> events;
  fs::path dir;

 private:
  // Set by Advise and released by Unadvise; a null point means that nothing is connected, and the
  // cookie has no meaning then.
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

using Events = std::vector<std::string>;

std::u16string Decimal(long n) {
  // Digits are ASCII, so widening each char to a char16_t is a correct conversion.
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// Deselecting a sorted column closes the gap it leaves. With ID, Date and Total at 1, 2 and 3,
// removing ID moves Date to 1 and Total to 2; both report themselves first, then comes "selected"
// and last the removed column. Removing the last sorted column renumbers nobody, so just the final
// two events remain. Only VARIANT_TRUE, which is -1, selects: the plain value 1 deselects.
TEST_F(QueryTest, SelectAndDeselectFireTheirEventsInOrder) {
  struct Case {
    const char* what;
    std::u16string selected;
    std::function<HRESULT(QueryTest&)> act;
    HRESULT hr;
    Events events;
    std::string state;
  } cases[] = {
      {"select into an empty query", u"",
       [](QueryTest& t) { return t.LC(u"Date")->put_Selected(VARIANT_TRUE); }, S_OK,
       {"selected", "lcolumn:Date"}, "Date"},
      {"select a selected column", Sels({u"Date"}),
       [](QueryTest& t) { return t.LC(u"Date")->put_Selected(VARIANT_TRUE); }, S_OK, {}, "Date"},
      {"deselect an unselected column", Sels({u"Date"}),
       [](QueryTest& t) { return t.LC(u"Total")->put_Selected(VARIANT_FALSE); }, S_OK, {}, "Date"},
      {"the value 1 deselects", Sels({u"Date", u"ID"}),
       [](QueryTest& t) { return t.LC(u"Date")->put_Selected(1); }, S_OK, {"selected", "lcolumn:Date"}, "ID"},
      {"deselect the first of three sorted columns", Sels({u"ID:asc:1", u"Date:desc:2", u"Total:asc:3"}),
       [](QueryTest& t) { return t.LC(u"ID")->put_Selected(VARIANT_FALSE); }, S_OK,
       {"lcolumn:Date", "lcolumn:Total", "selected", "lcolumn:ID"}, "Date:desc1 Total:asc2"},
      {"deselect the last sorted column", Sels({u"ID:asc:1", u"Date:desc:2", u"Total:asc:3"}),
       [](QueryTest& t) { return t.LC(u"Total")->put_Selected(VARIANT_FALSE); }, S_OK,
       {"selected", "lcolumn:Total"}, "ID:asc1 Date:desc2"},
      {"deselect an unsorted column among sorted ones", Sels({u"ID:asc:1", u"Date"}),
       [](QueryTest& t) { return t.LC(u"Date")->put_Selected(VARIANT_FALSE); }, S_OK,
       {"selected", "lcolumn:Date"}, "ID:asc1"},
      {"select below another top-level ltable", Sels({u"Date"}),
       [](QueryTest& t) { return t.LC(u"ID", kCust)->put_Selected(VARIANT_TRUE); }, S_FALSE, {}, "Date"},
      {"select in a nested ltable of the root's branch", Sels({u"Date"}),
       [](QueryTest& t) { return t.LC(u"Na\"me", kNested)->put_Selected(VARIANT_TRUE); }, S_OK,
       {"selected", "lcolumn:Na\"me"}, "Date Na\"me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reloads its own start and connects afterwards, so the events of the load do not
    // mix with those of the action.
    ASSERT_EQ(S_OK, LoadWith(QueryXml(c.selected)));
    Advise();
    EXPECT_EQ(c.hr, c.act(*this));
    EXPECT_EQ(c.events, events);
    Unadvise();
    EXPECT_EQ(c.state, State());
  }
}

// Follows the root through its life: none for an empty selection, set by the first column,
// enforced for later ones, and free again once the last column is gone.
TEST_F(QueryTest, TheFirstSelectedColumnFixesTheQueryRoot) {
  CComPtr<ILTable> root;
  ASSERT_EQ(S_OK, Query()->get_RootLTable(&root));
  EXPECT_FALSE(root);

  // A column of the nested ltable makes its branch's top-level ltable the
  // query root.
  ASSERT_EQ(S_OK, LC(u"Na\"me", kNested)->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, Query()->get_RootLTable(&root));
  EXPECT_TRUE(root.IsEqualObject(LT(kOrders)));

  // Elsewhere nothing changes: neither a column nor a whole ltable.
  Advise();
  // The two refusals differ: a single column answers S_FALSE, while the whole ltable answers S_OK
  // although it selects nothing either. Neither fires an event.
  EXPECT_EQ(S_FALSE, LC(u"ID", kCust)->put_Selected(VARIANT_TRUE));
  EXPECT_EQ(S_OK, LT(kCust)->put_Selected(VARIANT_TRUE));
  EXPECT_EQ(Events{}, events);
  VARIANT_BOOL selected = VARIANT_TRUE;
  ASSERT_EQ(S_OK, LC(u"ID", kCust)->get_Selected(&selected));
  EXPECT_EQ(VARIANT_FALSE, selected);
  EXPECT_EQ("Na\"me", State());

  // Deselecting the last column frees the root.
  ASSERT_EQ(S_OK, LC(u"Na\"me", kNested)->put_Selected(VARIANT_FALSE));
  // Released before reuse, since the getter writes through the raw address and would otherwise
  // overwrite a counted reference without giving it up.
  root.Release();
  ASSERT_EQ(S_OK, Query()->get_RootLTable(&root));
  EXPECT_FALSE(root);
  EXPECT_EQ(S_OK, LC(u"ID", kCust)->put_Selected(VARIANT_TRUE));
  EXPECT_EQ("ID", State());
}

// The position is the place the column has after the move. CustomerID from 2 to 3: taking it out
// leaves ID Date Total, and putting it in at 3 gives ID Date CustomerID Total. Positions 0 and 5
// lie outside the four places and are ignored with S_OK, as is the column's own place.
TEST_F(QueryTest, OrderMovesAColumnWithinTheSelection) {
  const std::u16string four = Sels({u"ID", u"CustomerID", u"Date", u"Total"});
  struct Case {
    const char16_t* column;
    LONG position;
    std::string state;
  } cases[] = {
      {u"ID", 4, "CustomerID Date Total ID"},   {u"Total", 1, "Total ID CustomerID Date"},
      {u"CustomerID", 3, "ID Date CustomerID Total"}, {u"Date", 2, "ID Date CustomerID Total"},
      {u"Total", 2, "ID Total CustomerID Date"},  {u"ID", 0, "ID CustomerID Date Total"},
      {u"ID", 5, "ID CustomerID Date Total"},    {u"ID", 1, "ID CustomerID Date Total"},
      {u"Date", 3, "ID CustomerID Date Total"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.column) + " to " + std::to_string(c.position));
    ASSERT_EQ(S_OK, LoadWith(QueryXml(four)));
    Advise();
    EXPECT_EQ(S_OK, LC(c.column)->put_Order(c.position));
    // A case counts as a move when its expected state differs from the start. A move fires
    // "selected" once and no lcolumn event, because no column's sorting changes.
    const bool moved = c.state != "ID CustomerID Date Total";
    EXPECT_EQ(moved ? Events{"selected"} : Events{}, events);
    Unadvise();
    EXPECT_EQ(c.state, State());
  }
  LONG order = 0;
  // The last case left the selection as loaded, so Date is still third. A column that is not
  // selected reads as -1, and unlike an out-of-range position, setting its order is an error.
  ASSERT_EQ(S_OK, LC(u"Date")->get_Order(&order));
  EXPECT_EQ(3, order);
  ASSERT_EQ(S_OK, LC(u"Ship To")->get_Order(&order));
  EXPECT_EQ(-1, order);
  EXPECT_EQ(E_FAIL, LC(u"Ship To")->put_Order(1));
  EXPECT_EQ(E_POINTER, LC(u"Date")->get_Order(nullptr));
}

// Setting a sort order is a swap, not a shift. Total from 3 to 2 gives its old 3 to Date, and ID
// from 1 to 3 gives 1 to Total while Date keeps 2. The displaced column fires its event before the
// one that was set, and the selection order does not change.
TEST_F(QueryTest, SortOrderExchangesPlacesInTheOrderByList) {
  const std::u16string start = Sels({u"ID:asc:1", u"Date:asc:2", u"Total:desc:3", u"CustomerID"});
  const std::string unchanged = "ID:asc1 Date:asc2 Total:desc3 CustomerID";
  struct Case {
    const char16_t* column;
    LONG n;
    HRESULT hr;
    Events events;
    std::string state;
  } cases[] = {
      {u"ID", 3, S_OK, {"lcolumn:Total", "lcolumn:ID"}, "ID:asc3 Date:asc2 Total:desc1 CustomerID"},
      {u"Total", 2, S_OK, {"lcolumn:Date", "lcolumn:Total"}, "ID:asc1 Date:asc3 Total:desc2 CustomerID"},
      {u"ID", 4, S_OK, {}, unchanged},       // beyond SortCount
      {u"ID", 0, S_OK, {}, unchanged},       // below 1
      {u"Date", 2, S_OK, {}, unchanged},     // its own place
      {u"CustomerID", 1, E_POINTER, {}, unchanged},  // selected, not sorted
      {u"Ship To", 1, S_OK, {}, unchanged},  // not selected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.column) + " to " + std::to_string(c.n));
    ASSERT_EQ(S_OK, LoadWith(QueryXml(start)));
    Advise();
    // Watch the two kinds of no effect: an unselected column ignores the call with S_OK, but a
    // selected, unsorted one answers E_POINTER when the place asked for exists.
    EXPECT_EQ(c.hr, LC(c.column)->put_SortOrder(c.n));
    EXPECT_EQ(c.events, events);
    Unadvise();
    EXPECT_EQ(c.state, State());
  }
  LONG sorted = 0;
  // The last case changed nothing, so the three sorted columns of the start are still there; the
  // unsorted CustomerID is not counted.
  ASSERT_EQ(S_OK, Selected()->get_SortCount(&sorted));
  EXPECT_EQ(3, sorted);
}

// Sorting an unsorted column appends it to the sorted ones: with two of them it gets 3, and it
// fires its event twice. Changing between ascending and descending keeps the place and fires once.
// Unsorting closes the gap, with the renumbered columns reporting before the column itself.
TEST_F(QueryTest, SortTypeSetsTheDirectionAndRenumbers) {
  struct Case {
    const char* what;
    std::u16string selected;
    const char16_t* column;
    ::SortType type;
    HRESULT hr;
    Events events;
    std::string state;
  } cases[] = {
      {"a newly sorted column goes last", Sels({u"ID:asc:1", u"Date:desc:2", u"Total"}), u"Total", SortType_Asc,
       S_OK, {"lcolumn:Total", "lcolumn:Total"}, "ID:asc1 Date:desc2 Total:asc3"},
      {"unsorting the first renumbers the others",
       Sels({u"ID:asc:1", u"Date:desc:2", u"Total:asc:3"}), u"ID", SortType_None, S_OK,
       {"lcolumn:Date", "lcolumn:Total", "lcolumn:ID"}, "ID Date:desc1 Total:asc2"},
      {"a new direction keeps the place", Sels({u"ID:asc:1", u"Date:desc:2"}), u"ID", SortType_Desc, S_OK,
       {"lcolumn:ID"}, "ID:desc1 Date:desc2"},
      {"the same direction changes nothing", Sels({u"ID:asc:1"}), u"ID", SortType_Asc, S_OK, {}, "ID:asc1"},
      {"a value outside the enumeration", Sels({u"ID:asc:1"}), u"ID", static_cast<::SortType>(7), E_INVALIDARG,
       {}, "ID:asc1"},
      {"a column that is not selected", Sels({u"ID:asc:1"}), u"Date", SortType_Desc, S_OK, {}, "ID:asc1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, LoadWith(QueryXml(c.selected)));
    Advise();
    EXPECT_EQ(c.hr, LC(c.column)->put_SortType(c.type));
    EXPECT_EQ(c.events, events);
    Unadvise();
    EXPECT_EQ(c.state, State());
  }
  // Unsorting removes the sort order from the document.
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID:asc:1"}))));
  ASSERT_EQ(S_OK, LC(u"ID")->put_SortType(SortType_None));
  CComPtr<IXMLDOMElement> sel = Element(u"schema/query/selected/selcolumn");
  CComVariant order;
  // getAttribute answers S_FALSE when the attribute does not exist, so this separates a removed
  // sortOrder from one left empty or set to 0.
  EXPECT_EQ(S_FALSE, sel->getAttribute(CComBSTR(u"sortOrder"), &order));

  // An unselected column reads as unsorted; a sort type the model does not
  // know is refused.
  ::SortType type = SortType_Asc;
  ASSERT_EQ(S_OK, LC(u"Date")->get_SortType(&type));
  EXPECT_EQ(SortType_None, type);
  LONG n = 0;
  ASSERT_EQ(S_OK, LC(u"Date")->get_SortOrder(&n));
  EXPECT_EQ(-1, n);
  // sel still points into the live document, as nothing has been loaded since it was fetched. The
  // value is written past the model, and the getter meets it on its next read.
  ASSERT_EQ(S_OK, sel->setAttribute(CComBSTR(u"sortType"), CComVariant(u"up")));
  EXPECT_EQ(E_INVALIDARG, LC(u"ID")->get_SortType(&type));
}

// An ltable reads as selected only when all its own columns are. Setting it keeps the columns
// already chosen in their places and appends the missing ones: Date and ID stay in front, then
// come CustomerID, Ship To and Total. One "selected" stands for the whole change, with no event
// per column.
TEST_F(QueryTest, LTableSelectedPutsEveryColumnWithOneEvent) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"Date:asc:1", u"ID"}))));
  CComPtr<ILTable> orders = LT(kOrders);
  VARIANT_BOOL all = VARIANT_TRUE;
  // The variable starts with the opposite of the expected answer, so a getter that leaves it
  // untouched is caught.
  ASSERT_EQ(S_OK, orders->get_Selected(&all));
  EXPECT_EQ(VARIANT_FALSE, all);

  Advise();
  ASSERT_EQ(S_OK, orders->put_Selected(VARIANT_TRUE));
  EXPECT_EQ(Events{"selected"}, events);
  EXPECT_EQ("Date:asc1 ID CustomerID Ship To Total", State());
  ASSERT_EQ(S_OK, orders->get_Selected(&all));
  EXPECT_EQ(VARIANT_TRUE, all);

  // The columns of a nested ltable stay as they were.
  events.clear();
  ASSERT_EQ(S_OK, LC(u"ID", kNested)->put_Selected(VARIANT_TRUE));
  EXPECT_EQ((Events{"selected", "lcolumn:ID"}), events);  // the flag is cleared again
  events.clear();
  // Deselecting removes the five columns of Orders, the sorted Date among them. The ID that
  // remains in the state is the one of the nested ltable, which has the same name.
  ASSERT_EQ(S_OK, orders->put_Selected(VARIANT_FALSE));
  EXPECT_EQ(Events{"selected"}, events);
  EXPECT_EQ("ID", State());
  ASSERT_EQ(S_OK, orders->get_Selected(&all));
  EXPECT_EQ(VARIANT_FALSE, all);

  // An ltable without linked columns counts as selected.
  ASSERT_EQ(S_OK, LT(kEmpty)->get_Selected(&all));
  EXPECT_EQ(VARIANT_TRUE, all);
  EXPECT_EQ(E_POINTER, orders->get_Selected(nullptr));
}

// Load sorts the columns by their stored orders and numbers them anew from 1. With ID at 7 and
// Date at 3, Date becomes 1 and ID becomes 2, and the events come in that new order. A column
// whose number was right already is silent: of two columns that both say 2, the first becomes 1
// and fires, the second keeps 2 and does not.
TEST_F(QueryTest, LoadRenumbersTheSortOrdersBeforeQueryLoaded) {
  struct Case {
    const char* what;
    std::u16string selected;
    Events lcolumnEvents;
    std::string state;
  } cases[] = {
      {"3 and 7 become 1 and 2", Sels({u"ID:asc:7", u"Date:desc:3", u"Total"}), {"lcolumn:Date", "lcolumn:ID"},
       "ID:asc2 Date:desc1 Total"},
      {"a missing order goes last", Sels({u"ID:asc", u"Date:asc:5", u"Total:desc:2"}),
       {"lcolumn:Total", "lcolumn:Date", "lcolumn:ID"}, "ID:asc3 Date:asc2 Total:desc1"},
      {"equal orders keep document order", Sels({u"ID:asc:2", u"Date:asc:2"}), {"lcolumn:ID"},
       "ID:asc1 Date:asc2"},
      {"numbered 1 to n already", Sels({u"ID:asc:2", u"Date:asc:1", u"Total:none"}), {}, "ID:asc2 Date:asc1 Total"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Connected before the load this time, since the events of the load itself are under test. The
    // cases need no reset between them, because each load replaces the previous query completely.
    Advise();
    ASSERT_EQ(S_OK, LoadQuery(QueryFile(c.selected)));
    Events expected = c.lcolumnEvents;
    // These four follow every successful load in this order. The renumbering events come before
    // them, so a client that hears QueryLoaded already reads the final numbers.
    for (const char* e : {"QueryLoaded", "ltables", "selected", "function"}) expected.push_back(e);
    EXPECT_EQ(expected, events);
    Unadvise();
    EXPECT_EQ(c.state, State());
  }
}

// Saves one query to a file and to a stream, then reads both into a second control. The conditions
// come from the start document, while selection and sorting are made through the model.
TEST_F(QueryTest, QueryRoundTripsThroughAFileAndAStream) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(u"", kConditions)));
  // Selected as Total, ID, Date and then Na"me. Date is sorted first and gets 1, Total gets 2, and
  // moving ID to the front gives the state expected below.
  for (const char16_t* c : {u"Total", u"ID", u"Date"}) ASSERT_EQ(S_OK, LC(c)->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, LC(u"Na\"me", kNested)->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, LC(u"Date")->put_SortType(SortType_Desc));
  ASSERT_EQ(S_OK, LC(u"Total")->put_SortType(SortType_Asc));
  ASSERT_EQ(S_OK, LC(u"ID")->put_Order(1));
  const std::string state = State();
  ASSERT_EQ("ID Total:asc2 Date:desc1 Na\"me", state);

  const fs::path file = dir / "query.xml";
  ASSERT_EQ(S_OK, Query()->save(CComVariant(U(file.string()))));
  const std::string text = ReadWholeFile(file);
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(0u, text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0)) << text;
  // Ids are left out of the file: they follow from the position of an element and are made anew on
  // load, as the end of this test checks.
  EXPECT_EQ(std::string::npos, text.find("oid=")) << text;
  EXPECT_NE(std::string::npos, text.find("<query>")) << text;
  // The live document keeps its ids.
  CComVariant oid;
  EXPECT_EQ(S_OK, Element(u"schema/query/function")->getAttribute(CComBSTR(u"oid"), &oid));

  // The same text goes to a stream.
  CComPtr<IStream> stream;
  // TRUE hands the memory to the stream, which frees it with its last reference.
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, Query()->save(CComVariant(static_cast<IUnknown*>(stream.p))));
  LARGE_INTEGER zero{};
  // Saving leaves the position behind the written data, so the stream is rewound before reading.
  // The loop below ends on a count of 0, because reading at the end is not reported as a failure.
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  std::string streamed;
  char buf[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buf, sizeof buf, &got)) && got > 0) streamed.append(buf, got);
  EXPECT_EQ(text, streamed);

  // A fresh control over the same schema document reads both back: the same
  // selection, the same file again, fresh ids in its document.
  CComPtr<ISchema> fresh;
  ASSERT_EQ(S_OK, fresh.CoCreateInstance(u"Lr.Schema"));
  CComPtr<IXMLDOMDocument> doc = ParseXml(SchemaText(QueryXml()));
  ASSERT_EQ(S_OK, fresh->load(CComVariant(static_cast<IDispatch*>(doc.p))));
  CComPtr<IQuery> other;
  ASSERT_EQ(S_OK, fresh->get_Query(&other));
  ExpectQueryFileReloads(other, file);
  // Rewound once more, since the comparison above has read the stream to its end.
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  // The file has just filled this control with the same query. Blanking it first proves that the
  // state checked below comes from the stream.
  ASSERT_EQ(S_OK, other->Blank());
  ASSERT_EQ(S_OK, other->load(CComVariant(static_cast<IUnknown*>(stream.p))));
  // From here State and Element look at the second control and its document.
  schema = fresh;
  EXPECT_EQ(state, State());
  oid.Clear();
  // The ids absent from the file are back, built from the position: the function inside the first
  // operand of the root condition.
  EXPECT_EQ(S_OK, Element(u"schema/query/function/operands/operand/function")->getAttribute(CComBSTR(u"oid"), &oid));
  EXPECT_EQ(Escape(u"query/function/operands/operand!1/function"), Str(oid.bstrVal));
}

TEST_F(QueryTest, SaveWritesOnlyToAPathOrAStream) {
  CComPtr<IQuery> query = Query();
  CComVariant i4(5), empty, null;
  null.vt = VT_NULL;
  // A dispatch object that is no stream; an object as such is not enough as a target.
  CComVariant notStream(static_cast<IDispatch*>(schema.p));
  for (CComVariant* v : {&i4, &empty, &null, &notStream}) EXPECT_EQ(E_INVALIDARG, query->save(*v)) << v->vt;

  // A string passed by reference is a path.
  const fs::path file = dir / "byref.xml";
  CComBSTR path(U(file.string()));
  // A plain VARIANT, because it only borrows the string: path owns it and has to outlive the call.
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_BSTR;
  byRef.pbstrVal = &path.m_str;
  ASSERT_EQ(S_OK, query->save(byRef));
  ExpectQueryFileReloads(query, file);

  // A path that cannot be written fails.
  EXPECT_TRUE(FAILED(query->save(CComVariant(U((dir / "no" / "such" / "q.xml").string())))));
}

// Each case fails at a different stage, from parsing through the validation to the model's own
// rules, and each must leave document, selection, held objects and events untouched. The cases run
// on one loaded query without a reset, so damage done by one would also show in those after it.
TEST_F(QueryTest, ABadQueryFileChangesNothing) {
  const std::u16string start = Sels({u"ID:asc:1", u"Date"});
  const std::u16string custId = Sel(u"ID", kCust);
  struct Case {
    const char* what;
    std::u16string text;
    HRESULT hr;  // 0: any parse failure
    std::string message;
  } cases[] = {
      {"not well-formed", u"<query><selected>", 0, " at "},
      {"a whole schema document", SchemaText(QueryXml()), kQueryRule,
       "document element must be <query>, not <schema>."},
      {"an unknown column", QueryFile(u"<selcolumn ref='nothing'/>"), kQueryRule,
       "selected column not exists in schema, lcolumn oid='nothing'."},
      {"a ref that is no XPath", QueryFile(u"<selcolumn ref=\"x']|//*|//*[@ref='\"/>"), kQueryRule,
       "selected column not exists in schema, lcolumn oid='x']|//*|//*[@ref=''."},
      {"two top-level ltables", QueryFile(Sel(u"ID") + custId), kQueryRule,
       "selected column does not belong to query root, lcolumn oid='" + N(Ref(kCust, u"ID")) + "'."},
      {"a column twice", QueryFile(Sel(u"ID") + Sel(u"ID:asc:1")), kQueryRule, "selected columns must be unique."},
      {"an unknown definition",
       u"<query><selected/><function fdefid='functiondefs_002ffunctiondef_0021nand'><operands/></function></query>",
       kQueryRule, "no function definition with such oid='functiondefs_002ffunctiondef_0021nand'."},
      {"a sort type outside the schema", QueryFile(Sel(u"ID:up")), LR_HR(0xC00CE010), "up"},
      {"no root condition", u"<query><selected/></query>", LR_HR(0xC00CE013), "query"},
  };
  ASSERT_EQ(S_OK, LoadWith(QueryXml(start, kConditions)));
  CComPtr<IQuery> query = Query();
  CComPtr<ISelectedColumns> held = Selected();
  CComPtr<IFunction> root, nested;
  ASSERT_EQ(S_OK, query->get_RootCondition(&root));
  // The inverted equality on Total. It is held across all the failing loads to see whether it
  // keeps its element.
  nested = Object<IFunction>(u"query/function/operands/operand!2/function");
  ASSERT_TRUE(nested);
  const std::u16string before = DocumentText();
  const std::string state = State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Advise();
    // Clears the thread's error object, so the message checked below cannot be left over from the
    // case before.
    SetErrorInfo(0, nullptr);
    // Through a file, as a user would give it.
    const fs::path file = dir / "bad.xml";
    {
      // The inner block closes the stream, which flushes it, before load opens the file. Binary
      // mode writes the UTF-8 bytes exactly as given.
      std::ofstream out(file, std::ios::binary);
      out << N(c.text);
    }
    HRESULT hr = query->load(CComVariant(U(file.string())));
    if (c.hr == 0) {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    } else {
      EXPECT_EQ(c.hr, hr);
    }
    EXPECT_NE(std::string::npos, LastError().find(c.message)) << LastError();
    // Not even QueryLoaded is allowed: the events announce a finished replacement, and a client
    // that reacts to them would read the old query.
    EXPECT_EQ(Events{}, events);
    Unadvise();
    EXPECT_EQ(before, DocumentText());
    EXPECT_EQ(state, State());
    EXPECT_TRUE(Query().IsEqualObject(query));
    EXPECT_TRUE(Selected().IsEqualObject(held));
    // Held conditions keep their elements and their ids.
    VARIANT_BOOL inverted = VARIANT_FALSE;
    // True is what the conditions loaded above say, and the variable starts false, so the answer
    // has to come from the element itself.
    EXPECT_EQ(S_OK, nested->get_Inverted(&inverted));
    EXPECT_EQ(VARIANT_TRUE, inverted);
    EXPECT_TRUE(Object<IFunction>(u"query/function").IsEqualObject(root));
    EXPECT_TRUE(Object<IFunction>(u"query/function/operands/operand!2/function").IsEqualObject(nested));
  }
}

// The query and its selected columns keep their identity when the content is replaced, so a client
// may hold them for the life of the schema. Held conditions behave differently and go dead, as a
// later test shows.
TEST_F(QueryTest, HeldQueryAndSelectionFollowTheirElementsAcrossLoad) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID"}))));
  CComPtr<IQuery> query = Query();
  CComPtr<ISelectedColumns> held = Selected();
  // The temporary document lives until the end of the full expression, thus through the whole
  // call.
  ASSERT_EQ(S_OK, query->load(CComVariant(static_cast<IDispatch*>(ParseXml(QueryFile(Sels({u"Date", u"Total"}))).p))));
  // The same objects, over the new elements.
  EXPECT_TRUE(Query().IsEqualObject(query));
  EXPECT_TRUE(Selected().IsEqualObject(held));
  LONG n = 0;
  ASSERT_EQ(S_OK, held->get_Count(&n));
  EXPECT_EQ(2, n);
  CComBSTR oid;
  ASSERT_EQ(S_OK, held->get_oid(&oid));
  EXPECT_EQ(u"query_002fselected", Str(oid));
  ASSERT_EQ(S_OK, query->Blank());
  // Blank swaps the elements as well, and the object held since before the load follows that too.
  ASSERT_EQ(S_OK, held->get_Count(&n));
  EXPECT_EQ(0, n);
}

// Clear on the selected columns does as much as Blank on the query: the conditions go as well, and
// the same four events are sent.
TEST_F(QueryTest, BlankAndClearResetTheWholeQuery) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID:asc:1", u"Date"}), kConditions)));
  Advise();
  ASSERT_EQ(S_OK, Query()->Blank());
  EXPECT_EQ((Events{"QueryLoaded", "ltables", "selected", "function"}), events);
  EXPECT_EQ("", State());
  EXPECT_FALSE(Element(u"schema/query/function/operands/operand"));

  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID:asc:1"}), kConditions)));
  // The reload above was still recorded by the first connection. Connecting again empties the
  // list, so only the events of Clear are compared.
  Advise();
  ASSERT_EQ(S_OK, Selected()->Clear());
  EXPECT_EQ((Events{"QueryLoaded", "ltables", "selected", "function"}), events);
  EXPECT_EQ("", State());
  EXPECT_FALSE(Element(u"schema/query/function/operands/operand"));
}

TEST_F(QueryTest, TheBlankQueryValidatesWithAnyDelimiter) {
  for (const char16_t* delimiter : {u"#", u"!", u"'"}) {
    SCOPED_TRACE(N(delimiter));
    // Set before the load, since the ids of the document are built with the delimiter in force at
    // that time.
    ASSERT_EQ(S_OK, schema->put_IdDelimiter(CComBSTR(delimiter)));
    // The document's own ids are made with the delimiter in force.
    std::u16string fdefid = Escape(std::u16string(u"functiondefs/functiondef") + delimiter + u"and");
    std::u16string xml = SchemaText(QueryXml());
    // The 36 is the length of the id being replaced. With "!" the new text equals the old one;
    // with the other two the root condition would otherwise name a definition whose id no longer
    // exists.
    xml.replace(xml.find(u"functiondefs_002ffunctiondef_0021and"), 36, fdefid);
    ASSERT_EQ(S_OK, Load(xml));
    ASSERT_EQ(S_OK, Query()->Blank()) << LastError();
    CComVariant v;
    ASSERT_EQ(S_OK, Element(u"schema/query/function")->getAttribute(CComBSTR(u"fdefid"), &v));
    // Blank has to build this reference with the current delimiter instead of a fixed "!".
    EXPECT_EQ(fdefid, Str(v.bstrVal));
    ASSERT_EQ(S_OK, Selected()->Clear()) << LastError();
    // What Blank made saves and loads back.
    const fs::path file = dir / "blank.xml";
    ASSERT_EQ(S_OK, schema->save(CComVariant(U(file.string()))));
    CComPtr<ISchema> fresh;
    ASSERT_EQ(S_OK, fresh.CoCreateInstance(u"Lr.Schema"));
    // The second control needs the same delimiter before it reads the file, or the stored
    // references would not match the ids it makes.
    ASSERT_EQ(S_OK, fresh->put_IdDelimiter(CComBSTR(delimiter)));
    ExpectSchemaFileReloads(fresh, file);
  }
}

// Item converts its argument to a number, so the string "2" and a short work like a long. Places
// outside 1 to Count answer E_POINTER, and text that is no number fails in the conversion.
TEST_F(QueryTest, SelectedColumnsByPosition) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID", u"Date:asc:1", u"Total:none"}))));
  CComPtr<ISelectedColumns> sel = Selected();
  struct Case {
    CComVariant position;
    HRESULT hr;
    const char16_t* name;
  } cases[] = {
      {CComVariant(2), S_OK, u"Date"},      {CComVariant(u"2"), S_OK, u"Date"},
      {CComVariant(static_cast<short>(3)), S_OK, u"Total"}, {CComVariant(4), E_POINTER, nullptr},
      {CComVariant(0), E_POINTER, nullptr}, {CComVariant(-1), E_POINTER, nullptr},
  };
  for (const Case& c : cases) {
    CComPtr<ILColumn> col;
    EXPECT_EQ(c.hr, sel->get_Item(c.position, &col));
    if (c.name) {
      ASSERT_TRUE(col);
      EXPECT_TRUE(col.IsEqualObject(LC(c.name)));
    }
  }
  CComPtr<ILColumn> col;
  EXPECT_TRUE(FAILED(sel->get_Item(CComVariant(u"second"), &col)));
  EXPECT_EQ(E_POINTER, sel->get_Item(CComVariant(1), nullptr));
  EXPECT_EQ(E_POINTER, sel->get_Count(nullptr));
  EXPECT_EQ(E_POINTER, sel->get_SortCount(nullptr));
  LONG n = 0;
  ASSERT_EQ(S_OK, sel->get_SortCount(&n));
  // Date alone counts. The type "none" on Total is stored explicitly but means unsorted.
  EXPECT_EQ(1, n);

  // A query without selected columns is not valid and has no root.
  ASSERT_EQ(S_OK, Query()->Blank());
  VARIANT_BOOL valid = VARIANT_TRUE;
  ASSERT_EQ(S_OK, Query()->get_Valid(&valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  CComPtr<ILTable> root;
  ASSERT_EQ(S_OK, Query()->get_RootLTable(&root));
  EXPECT_FALSE(root);
  EXPECT_EQ(E_POINTER, Query()->get_RootLTable(nullptr));
  EXPECT_EQ(E_POINTER, Query()->get_Valid(nullptr));
  // Nothing selected: no statement.
  CComBSTR sql;
  // An empty selection is no error for this getter: it succeeds and returns a string of length 0.
  EXPECT_EQ(S_OK, Query()->get_SQL(&sql));
  EXPECT_EQ(sql.Length(), 0u);
}

// Repeats the main operations through IDispatch, the way a script host does: the name is resolved
// to an id first and the member invoked with variants.
TEST_F(QueryTest, ScriptsReachTheSelectionByName) {
  auto call = [](IDispatch* obj, const char16_t* member, WORD flags, VARIANT* arg, VARIANT* result) {
    // GetIDsOfNames takes non-const strings, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // A property put has to pass its value as a named argument called DISPID_PROPERTYPUT; gets and
    // method calls have no named arguments, so both the pointer and the count are empty for them.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{arg, flags == DISPATCH_PROPERTYPUT ? &named : nullptr, arg ? 1u : 0u,
                      flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
  };
  CComPtr<ILColumn> date = LC(u"Date"), total = LC(u"Total");
  // The sort type travels as a plain number; 2 is the descending one, as the state below shows.
  CComVariant yes(true), desc(2L), result;
  ASSERT_EQ(S_OK, call(date, u"Selected", DISPATCH_PROPERTYPUT, &yes, nullptr));
  ASSERT_EQ(S_OK, call(total, u"Selected", DISPATCH_PROPERTYPUT, &yes, nullptr));
  ASSERT_EQ(S_OK, call(total, u"SortType", DISPATCH_PROPERTYPUT, &desc, nullptr));
  CComVariant first(1L);
  // Total was selected after Date and moves to the front, which pushes Date to place 2.
  ASSERT_EQ(S_OK, call(total, u"Order", DISPATCH_PROPERTYPUT, &first, nullptr));
  ASSERT_EQ(S_OK, call(date, u"Order", DISPATCH_PROPERTYGET, nullptr, &result));
  EXPECT_EQ(2, result.lVal);
  result.Clear();
  ASSERT_EQ(S_OK, call(total, u"SortOrder", DISPATCH_PROPERTYGET, nullptr, &result));
  EXPECT_EQ(1, result.lVal);
  result.Clear();
  ASSERT_EQ(S_OK, call(date, u"Selected", DISPATCH_PROPERTYGET, nullptr, &result));
  EXPECT_EQ(VT_BOOL, result.vt);
  EXPECT_EQ(VARIANT_TRUE, result.boolVal);
  EXPECT_EQ("Total:desc1 Date", State());

  result.Clear();
  ASSERT_EQ(S_OK, call(LT(kOrders), u"Selected", DISPATCH_PROPERTYPUT, &yes, nullptr));
  ASSERT_EQ(S_OK, call(LT(kOrders), u"Selected", DISPATCH_PROPERTYGET, nullptr, &result));
  EXPECT_EQ(VARIANT_TRUE, result.boolVal);
  result.Clear();
  ASSERT_EQ(S_OK, call(Query(), u"Selected", DISPATCH_PROPERTYGET, nullptr, &result));
  ASSERT_EQ(VT_DISPATCH, result.vt);
  CComVariant count;
  ASSERT_EQ(S_OK, call(result.pdispVal, u"Count", DISPATCH_PROPERTYGET, nullptr, &count));
  // Two columns were selected one by one, and selecting the whole ltable adds the other three of
  // Orders.
  EXPECT_EQ(5, count.lVal);
  ASSERT_EQ(S_OK, call(result.pdispVal, u"Clear", DISPATCH_METHOD, nullptr, nullptr));
  EXPECT_EQ("", State());
}

TEST_F(QueryTest, LoadsKeepAbsentAttributesAbsent) {
  // No connectionString, no inverted, no hideInverted, no noQuotes: what a
  // user wrote is what is saved.
  std::u16string xml = SchemaText(QueryXml(u"", kConditions));
  // The 33 is the length of the text searched for, closing bracket included. The first definition
  // that has this template gets hideInverted, so one explicit value must survive while all the
  // absent ones stay absent.
  xml.replace(xml.find(u"templateDisplay=\"{1} {func} {2}\">"), 33,
              u"templateDisplay=\"{1} {func} {2}\" hideInverted=\"1\">");
  ASSERT_EQ(S_OK, Load(xml));
  const std::string live = N(DocumentText());
  // Defaults may be used when reading but must not be written into the live document, nor into the
  // file checked below.
  for (const char* attribute : {"connectionString=", "noQuotes=", "hideInverted=\"0\""})
    EXPECT_EQ(std::string::npos, live.find(attribute)) << attribute;
  EXPECT_NE(std::string::npos, live.find("hideInverted=\"1\""));
  const fs::path file = dir / "schema.xml";
  ASSERT_EQ(S_OK, schema->save(CComVariant(U(file.string()))));
  const std::string saved = ReadWholeFile(file);
  for (const char* attribute : {"connectionString=", "noQuotes=", "hideInverted=\"0\""})
    EXPECT_EQ(std::string::npos, saved.find(attribute)) << attribute;
  // The or-node and one equality node have no inverted; the root and the
  // two other equality nodes have theirs.
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    // Starts the next search one character after the last hit and stops at npos, so a text without
    // a match gives 0.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(2u, count(saved, "inverted=\"0\""));
  EXPECT_EQ(1u, count(saved, "inverted=\"1\""));

  // The same for a query file.
  const fs::path queryFile = dir / "query.xml";
  // Loaded again as a query file, since that path goes through IQuery::load and not through the
  // schema's load.
  ASSERT_EQ(S_OK, Query()->load(CComVariant(static_cast<IDispatch*>(ParseXml(QueryFile(u"", kConditions)).p))));
  ASSERT_EQ(S_OK, Query()->save(CComVariant(U(queryFile.string()))));
  const std::string query = ReadWholeFile(queryFile);
  EXPECT_EQ(2u, count(query, "inverted=\"0\""));
  ExpectQueryFileReloads(Query(), queryFile);

  CComPtr<ISchema> fresh;
  ASSERT_EQ(S_OK, fresh.CoCreateInstance(u"Lr.Schema"));
  ExpectSchemaFileReloads(fresh, file);
}

// Covers the root condition as an object, its share in the query's validity, and CreateFunction
// with known, unknown and missing names.
TEST_F(QueryTest, RootConditionAndNewConditions) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID"}), kConditions)));
  CComPtr<IFunction> root;
  ASSERT_EQ(S_OK, Query()->get_RootCondition(&root));
  CComBSTR oid;
  ASSERT_EQ(S_OK, root->get_oid(&oid));
  EXPECT_EQ(u"query_002ffunction", Str(oid));
  CComPtr<IFunction> again;
  ASSERT_EQ(S_OK, Query()->get_RootCondition(&again));
  EXPECT_TRUE(again.IsEqualObject(root));
  EXPECT_EQ(E_POINTER, Query()->get_RootCondition(nullptr));

  // Valid of a query with selected columns is its root condition's: the
  // tree holds an empty operand, and filled (a column of the type of
  // operand 1) it is valid.
  VARIANT_BOOL valid = VARIANT_TRUE, rootValid = VARIANT_TRUE;
  ASSERT_EQ(S_OK, Query()->get_Valid(&valid));
  ASSERT_EQ(S_OK, root->get_Valid(&rootValid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  EXPECT_EQ(rootValid, valid);
  // The path leads through the or-node to its second equality, whose second operand is the one
  // marked empty in the loaded conditions.
  CComPtr<IOperand> empty = Object<IOperand>(u"query/function/operands/operand!1/function/operands/operand!2/"
                                             u"function/operands/operand!2");
  ASSERT_TRUE(empty);
  // Date is the type of the first operand, which is a Date column itself. Filling this one operand
  // is enough to turn the whole query valid.
  ASSERT_EQ(S_OK, empty->put_Value(CComVariant(static_cast<IDispatch*>(LC(u"Date").p))));
  ASSERT_EQ(S_OK, Query()->get_Valid(&valid));
  EXPECT_EQ(VARIANT_TRUE, valid);


  struct Case {
    const char16_t* name;  // null: a null string
    HRESULT hr;
    const char16_t* definition;
  } cases[] = {
      {u"", S_OK, u"equality"}, {nullptr, S_OK, u"equality"}, {u"or", S_OK, u"or"},
      {u"equality", S_OK, u"equality"}, {u"nand", E_FAIL, nullptr}, {u"or'", E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? N(c.name) : "null");
    CComPtr<IFunction> made;
    CComBSTR name(c.name);
    // A null string and an empty one both choose the equality definition, while a name that
    // matches nothing fails and returns no object. The name with the apostrophe must be treated as
    // simply unknown.
    EXPECT_EQ(c.hr, Query()->CreateFunction(c.name ? name.m_str : nullptr, &made));
    if (!c.definition) {
      EXPECT_FALSE(made);
      continue;
    }
    ASSERT_TRUE(made);
    CComPtr<IFunctionDef> def;
    ASSERT_EQ(S_OK, made->get_Definition(&def));
    CComBSTR defName;
    ASSERT_EQ(S_OK, def->get_Name(&defName));
    EXPECT_EQ(c.definition, Str(defName));
    CComBSTR madeOid;
    made->get_oid(&madeOid);
    EXPECT_EQ(u"", Str(madeOid));  // detached, outside the cache
  }
  EXPECT_EQ(E_POINTER, Query()->CreateFunction(nullptr, nullptr));

  // Without a definition of kind "operator" there is nothing to make.
  std::u16string xml = SchemaText(QueryXml());
  size_t from = xml.find(u"<functiondef name=\"equality\"");
  // Cuts out the whole definition; 14 is the length of its closing tag. With equality gone there
  // is no default for a null name, and the call answers E_POINTER instead of the E_FAIL of an
  // unknown name.
  size_t to = xml.find(u"</functiondef>", from) + 14;
  xml.erase(from, to - from);
  ASSERT_EQ(S_OK, Load(xml));
  CComPtr<IFunction> none;
  EXPECT_EQ(E_POINTER, Query()->CreateFunction(nullptr, &none));
  EXPECT_FALSE(none);
}

// A held condition must not slide over to whatever now stands at its old place, because its data
// would silently be that of another condition. It answers with errors, for reads and writes alike.
TEST_F(QueryTest, HeldConditionsOfAReplacedQueryAnswerErrors) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID"}), kConditions)));
  CComPtr<IFunction> root, nested;
  ASSERT_EQ(S_OK, Query()->get_RootCondition(&root));
  nested = Object<IFunction>(u"query/function/operands/operand!2/function");
  ASSERT_TRUE(nested);
  CComPtr<IOperands> operands;
  ASSERT_EQ(S_OK, root->get_Operands(&operands));

  // The new query has a condition at the same places, with other data.
  const std::u16string other =
      u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021and'><operands/>"
      u"</function></operand><operand kind='function' empty='0'><function "
      u"fdefid='functiondefs_002ffunctiondef_0021or'><operands/></function></operand>";
  // After this load the id of the nested condition names an "or" where an inverted equality stood,
  // so an object that followed its id would be found out.
  ASSERT_EQ(S_OK, Query()->load(CComVariant(static_cast<IDispatch*>(ParseXml(QueryFile(u"", other)).p))));
  VARIANT_BOOL inverted = VARIANT_FALSE;
  EXPECT_TRUE(FAILED(nested->get_Inverted(&inverted)));
  EXPECT_TRUE(FAILED(nested->put_Inverted(VARIANT_FALSE)));
  CComPtr<IFunctionDef> def;
  EXPECT_TRUE(FAILED(nested->get_Definition(&def)));
  EXPECT_TRUE(FAILED(root->get_Inverted(&inverted)));
  LONG n = 0;
  EXPECT_TRUE(FAILED(operands->get_Count(&n)));

  // The cache hands out new objects over the new elements.
  CComPtr<IFunction> now = Object<IFunction>(u"query/function/operands/operand!2/function");
  ASSERT_TRUE(now);
  EXPECT_FALSE(now.IsEqualObject(nested));
  ASSERT_EQ(S_OK, now->get_Definition(&def));
  CComBSTR name;
  ASSERT_EQ(S_OK, def->get_Name(&name));
  EXPECT_EQ(u"or", Str(name));

  // The same after Blank.
  ASSERT_EQ(S_OK, Query()->Blank());
  // now was live a moment ago; replacing the query by Blank cuts it off just as load does.
  EXPECT_TRUE(FAILED(now->get_Inverted(&inverted)));
  CComPtr<IFunction> blankRoot;
  ASSERT_EQ(S_OK, Query()->get_RootCondition(&blankRoot));
  ASSERT_EQ(S_OK, blankRoot->get_Inverted(&inverted));
  EXPECT_EQ(VARIANT_FALSE, inverted);
}

// The selection as the model keeps it follows edits made straight on the
// DOM as well: an appended, inserted, removed or re-pointed selcolumn.
TEST_F(QueryTest, TheSelectionFollowsEditsOfTheDocumentItself) {
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sels({u"ID", u"Date", u"Total"}))));
  auto selected = [&](const char16_t* column) {
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_EQ(S_OK, LC(column)->get_Selected(&v));
    return v == VARIANT_TRUE;
  };
  // Reads each column once before the edits, so the answers below cannot come from a first look at
  // the changed document.
  for (const char16_t* c : {u"ID", u"Date", u"Total"}) EXPECT_TRUE(selected(c));  // the index is built
  CComPtr<IXMLDOMElement> list = Element(u"schema/query/selected");
  CComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(S_OK, list->get_ownerDocument(&doc));
  // Makes a selcolumn with a ref and nothing else, created by the owner document of the list it
  // will be put into.
  auto selcolumn = [&](const char16_t* column) {
    CComPtr<IXMLDOMElement> e;
    EXPECT_EQ(S_OK, doc->createElement(CComBSTR(u"selcolumn"), &e));
    EXPECT_EQ(S_OK, e->setAttribute(CComBSTR(u"ref"), CComVariant(Ref(kOrders, column))));
    return e;
  };

  // Appended at the end.
  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(S_OK, list->appendChild(selcolumn(u"CustomerID"), &out));
  EXPECT_TRUE(selected(u"CustomerID"));
  // Inserted in the middle.
  out.Release();
  // Taken before the insertion. It stays bound to the element for Date, although that one becomes
  // the third in the list.
  CComPtr<IXMLDOMElement> second = Element(u"schema/query/selected/selcolumn[2]");
  ASSERT_EQ(S_OK, list->insertBefore(selcolumn(u"Ship To"), CComVariant(static_cast<IDispatch*>(second.p)), &out));
  EXPECT_TRUE(selected(u"Ship To"));
  EXPECT_EQ("ID Ship To Date Total CustomerID", State());
  // Removed from the middle.
  out.Release();
  // Removes the Date element itself, whatever its place is by now, and leaves ID, Ship To, Total
  // and CustomerID.
  ASSERT_EQ(S_OK, list->removeChild(second, &out));
  EXPECT_FALSE(selected(u"Date"));
  // Pointed at another column.
  CComPtr<IXMLDOMElement> first = Element(u"schema/query/selected/selcolumn[1]");
  // The number and position of the selcolumns stay the same here; only the attribute changes, and
  // the model has to notice that too.
  ASSERT_EQ(S_OK, first->setAttribute(CComBSTR(u"ref"), CComVariant(Ref(kOrders, u"Date"))));
  EXPECT_FALSE(selected(u"ID"));
  EXPECT_TRUE(selected(u"Date"));
  EXPECT_EQ("Date Ship To Total CustomerID", State());
  // And the model goes on from there.
  ASSERT_EQ(S_OK, LC(u"ID")->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, LC(u"Ship To")->put_Selected(VARIANT_FALSE));
  EXPECT_EQ("Date Total CustomerID ID", State());
}

// Moves of one place (and some longer ones) in a run, against a plain
// model of the order: each move fires "selected" once (nothing when it
// changes nothing), leaves the sort orders and every id as they were, and
// the objects a client holds keep answering for their own columns at their
// new places, by Order and by Item. A reorder made straight on the DOM in
// the middle of the run (same number of selcolumns, same last one) is
// followed as well, and so are deselecting and selecting again.
TEST_F(QueryTest, RunsOfMovesKeepEventsIdsAndHeldObjects) {
  // The sort orders 2, 1 and 3 are already a complete numbering, so the load changes none of them,
  // and four of the seven columns are unsorted.
  ASSERT_EQ(S_OK, LoadWith(QueryXml(Sel(u"ID:asc:2") + Sel(u"CustomerID") + Sel(u"Ship To:desc:1") + Sel(u"Date") +
                                    Sel(u"Total:asc:3") + Sel(u"ID", kNested) + Sel(u"Na\"me", kNested))));
  // What the test expects of one column: the object obtained before the first move, its id, and
  // its sort type and order as text, such as "1/2" for ascending at place 2 or "0/-1" for
  // unsorted.
  struct Held {
    std::u16string ltable, name;
    CComPtr<ILColumn> column;
    std::u16string oid;
    std::string sort;
  };
  std::vector<Held> order;  // the model, in selection order
  // Must list the columns in the order they were loaded above, since the vector built from it is
  // the starting model.
  const std::pair<std::u16string, const char16_t*> columns[] = {
      {kOrders, u"ID"},   {kOrders, u"CustomerID"}, {kOrders, u"Ship To"}, {kOrders, u"Date"},
      {kOrders, u"Total"}, {kNested, u"ID"},        {kNested, u"Na\"me"}};
  for (const auto& [ltable, name] : columns) {
    Held h{ltable, name, LC(name, ltable), {}, {}};
    CComBSTR oid;
    ASSERT_EQ(S_OK, h.column->get_oid(&oid));
    h.oid = Str(oid);
    ::SortType type = SortType_None;
    LONG sortOrder = -1;
    ASSERT_EQ(S_OK, h.column->get_SortType(&type));
    ASSERT_EQ(S_OK, h.column->get_SortOrder(&sortOrder));
    h.sort = std::to_string(type) + "/" + std::to_string(sortOrder);
    order.push_back(std::move(h));
  }
  // Compares the model with three independent views: the refs in the document, Order asked of the
  // held objects, and Item asked of the selection. A failed ASSERT leaves only this lambda, which
  // is why the loop asks HasFatalFailure after the call.
  auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    CComPtr<ISelectedColumns> sel = Selected();
    LONG count = 0;
    ASSERT_EQ(S_OK, sel->get_Count(&count));
    ASSERT_EQ(static_cast<LONG>(order.size()), count);
    // The document order of the selcolumns.
    CComPtr<IXMLDOMNodeList> refs;
    CComPtr<IDispatch> d;
    ASSERT_EQ(S_OK, schema->get_Schema(&d));
    CComQIPtr<IXMLDOMNode> doc(d.p);
    // Read from the DOM and not through the model, so a correct answer from a cache cannot hide a
    // wrong document order.
    ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(u"schema/query/selected/selcolumn/@ref"), &refs));
    LONG n = 0;
    refs->get_length(&n);
    ASSERT_EQ(count, n);
    for (size_t i = 0; i < order.size(); ++i) {
      const Held& h = order[i];
      CComPtr<IXMLDOMNode> ref;
      refs->get_item(static_cast<LONG>(i), &ref);
      CComBSTR text;
      ref->get_text(&text);
      EXPECT_EQ(N(h.oid), N(Str(text))) << "place " << i + 1;
      LONG position = 0;
      EXPECT_EQ(S_OK, h.column->get_Order(&position));
      EXPECT_EQ(static_cast<LONG>(i + 1), position) << N(h.name);
      CComPtr<ILColumn> item;
      ASSERT_EQ(S_OK, sel->get_Item(CComVariant(static_cast<LONG>(i + 1)), &item));
      EXPECT_TRUE(item.IsEqualObject(h.column)) << "place " << i + 1;
      // Looking the column up by its id has to give the held object as well, not a second one for
      // the same column.
      EXPECT_TRUE(item.IsEqualObject(LC(h.name, h.ltable))) << "place " << i + 1;
      CComBSTR oid;
      ASSERT_EQ(S_OK, h.column->get_oid(&oid));
      EXPECT_EQ(N(h.oid), N(Str(oid)));
      ::SortType type = SortType_None;
      LONG sortOrder = -1;
      ASSERT_EQ(S_OK, h.column->get_SortType(&type));
      ASSERT_EQ(S_OK, h.column->get_SortOrder(&sortOrder));
      EXPECT_EQ(h.sort, std::to_string(type) + "/" + std::to_string(sortOrder)) << N(h.name);
    }
  };
  // A fixed seed repeats the same steps on each run, so a failing step number can be reproduced.
  // The unsigned arithmetic wraps by definition, and the upper bits are used because the low ones
  // of such a generator repeat quickly.
  unsigned seed = 4711;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 300; ++step) {
    const size_t at = next(static_cast<unsigned>(order.size()));
    const LONG from = static_cast<LONG>(at + 1);
    // Usually one place up or down. At either end this asks for place 0 or 8, which the control
    // has to ignore.
    LONG to = from + (next(2) ? 1 : -1);
    if (step % 7 == 3) to = static_cast<LONG>(next(static_cast<unsigned>(order.size()) + 2));  // 0 .. count + 1
    Held& h = order[at];
    Advise();
    ASSERT_EQ(S_OK, h.column->put_Order(to));
    // The three conditions under which a move has an effect; every other request must succeed
    // without an event.
    const bool moves = to >= 1 && to <= static_cast<LONG>(order.size()) && to != from;
    EXPECT_EQ(moves ? Events{"selected"} : Events{}, events) << "step " << step;
    Unadvise();
    if (moves) {
      // Moved out before erase, because h refers into the vector and is invalid afterwards. Then
      // place to is index to - 1 of the shortened list: from 2 to 5 erases index 1 and inserts at
      // index 4.
      Held moved = std::move(h);
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
      order.insert(order.begin() + (to - 1), std::move(moved));
    }
    check("step " + std::to_string(step) + ": " + std::to_string(from) + " to " + std::to_string(to));
    if (HasFatalFailure()) return;
    if (step == 100) {
      // The first two selcolumns change places on the DOM itself.
      CComPtr<IXMLDOMElement> list = Element(u"schema/query/selected");
      CComPtr<IXMLDOMElement> first = Element(u"schema/query/selected/selcolumn[1]");
      // Fetched before the removal, while it is still the third. Putting the first back in front
      // of it turns a b c into b a c.
      CComPtr<IXMLDOMElement> third = Element(u"schema/query/selected/selcolumn[3]");
      CComPtr<IXMLDOMNode> out;
      ASSERT_EQ(S_OK, list->removeChild(first, &out));
      out.Release();
      ASSERT_EQ(S_OK, list->insertBefore(first, CComVariant(static_cast<IDispatch*>(third.p)), &out));
      std::swap(order[0], order[1]);
      check("after the DOM edit");
    }
    if (step == 200) {
      // An unsorted column in the middle goes and comes back at the end.
      size_t k = 0;
      while (order[k].sort != "0/-1" || k == order.size() - 1) ++k;
      // k is the first unsorted column that is not in the last place; with four unsorted columns
      // there is always one. Being unsorted, it leaves all sort orders alone when it goes, and not
      // being last, it visibly changes its place when it returns.
      ASSERT_EQ(S_OK, order[k].column->put_Selected(VARIANT_FALSE));
      ASSERT_EQ(S_OK, order[k].column->put_Selected(VARIANT_TRUE));
      Held back = std::move(order[k]);
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
      order.push_back(std::move(back));
      check("after deselecting and selecting again");
    }
  }
}

// A long run of selection and sort edits against a plain model of what they
// must do: the ORDER BY places stay 1 to n, in the order the Parts give.
TEST_F(QueryTest, LongRunsOfEditsKeepTheSortOrders) {
  const std::u16string names[] = {u"ID", u"CustomerID", u"Ship To", u"Date", u"Total"};
  struct Col {
    std::u16string name;
    int type = 0;   // 0 none, 1 asc, 2 desc
    int order = 0;  // 0 when unsorted
  };
  std::vector<Col> model;  // in selection order
  // Index in selection order, or -1 for a column that is not selected; the cases below use the
  // sign as that test.
  auto find = [&](const std::u16string& n) {
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].name == n) return static_cast<int>(i);
    return -1;
  };
  // Called after place m has become free: with m = 1, the orders 2 and 3 become 1 and 2. Unsorted
  // columns have 0 and are never above m.
  auto closeGap = [&](int m) {
    for (Col& c : model)
      if (c.order > m) --c.order;
  };
  auto sortedCount = [&]() {
    int k = 0;
    for (const Col& c : model) k += c.type != 0;
    return k;
  };
  // Has to produce exactly the format of State, since the two texts are compared.
  auto text = [&]() {
    std::string out;
    for (const Col& c : model) {
      if (!out.empty()) out += ' ';
      out += N(c.name);
      if (c.type) out += (c.type == 1 ? ":asc" : ":desc") + std::to_string(c.order);
    }
    return out;
  };
  unsigned seed = 12345;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 400; ++step) {
    const std::u16string& name = names[next(5)];
    CComPtr<ILColumn> col = LC(name);
    int at = find(name);
    std::string what;
    // Two of the five values select, so that the selection does not run empty too often.
    switch (next(5)) {
      case 0:  // select
      case 1:
        what = "select";
        if (at < 0) model.push_back({name});
        ASSERT_EQ(S_OK, col->put_Selected(VARIANT_TRUE));
        break;
      case 2:  // deselect
        what = "deselect";
        if (at >= 0) {
          int m = model[at].order;
          model.erase(model.begin() + at);
          // An unsorted column has order 0 and leaves no gap, so the others keep their numbers.
          if (m) closeGap(m);
        }
        ASSERT_EQ(S_OK, col->put_Selected(VARIANT_FALSE));
        break;
      case 3: {  // sort type
        int type = static_cast<int>(next(3));
        what = "sort " + std::to_string(type);
        if (at >= 0 && model[at].type != type) {
          if (model[at].type == 0) {
            // Counted while the column's own type is still 0. With two sorted columns it gets 3;
            // setting the type first would count the column itself and give 4.
            model[at].order = sortedCount() + 1;
          } else if (type == 0) {
            int m = model[at].order;
            // Set to 0 before the gap is closed, so that closeGap passes over this column.
            model[at].order = 0;
            closeGap(m);
          }
          model[at].type = type;
        }
        ASSERT_EQ(S_OK, col->put_SortType(static_cast<::SortType>(type)));
        break;
      }
      default: {  // sort order, or order
        int n = static_cast<int>(next(6));
        if (next(2) == 0) {
          what = "sort order " + std::to_string(n);
          HRESULT expected = S_OK;
          // Outside these conditions the call is a no-op with S_OK. The upper limit is the number
          // of sorted columns, so with none sorted every n is ignored, even for an unsorted
          // column.
          if (at >= 0 && n >= 1 && n != model[at].order && n <= sortedCount()) {
            if (model[at].order == 0) {
              expected = E_POINTER;
            } else {
              // The holder of place n takes this column's old place before the column takes n. The
              // other way round, the loop would find two columns with n.
              for (Col& c : model)
                if (c.order == n) c.order = model[at].order;
              model[at].order = n;
            }
          }
          ASSERT_EQ(expected, col->put_SortOrder(n)) << what;
        } else {
          what = "order " + std::to_string(n);
          if (at < 0) {
            // Here an unselected column is an error for every n, while the sort order branch above
            // ignores it.
            ASSERT_EQ(E_FAIL, col->put_Order(n));
            break;
          }
          if (n >= 1 && n <= static_cast<int>(model.size()) && n != at + 1) {
            Col c = model[at];
            model.erase(model.begin() + at);
            // With the column taken out, place n is index n - 1 of the remaining list, as
            // put_Order counts it.
            model.insert(model.begin() + (n - 1), c);
          }
          ASSERT_EQ(S_OK, col->put_Order(n));
        }
      }
    }
    ASSERT_EQ(text(), State()) << "step " << step << ": " << what << " " << N(name);
  }
  // What the run left saves and loads back as it is.
  const fs::path file = dir / "run.xml";
  ASSERT_EQ(S_OK, Query()->save(CComVariant(U(file.string()))));
  // The sort orders are 1 to n without gaps at this point, so the reload has nothing to renumber
  // and the state stays the same.
  ExpectQueryFileReloads(Query(), file);
  EXPECT_EQ(text(), State());
}

// A condition tree built through the model, with the selection, saves to a
// query file that reads back into a fresh control as the same text.
TEST_F(QueryTest, AQueryBuiltThroughTheModelRoundTrips) {
  CComPtr<IFunction> root;
  ASSERT_EQ(S_OK, Query()->get_RootCondition(&root));
  CComPtr<IOperands> top;
  ASSERT_EQ(S_OK, root->get_Operands(&top));
  CComPtr<IFunction> any;
  // The new function is detached until Add puts it below the root. The test then works with the
  // node it looks up by id, which is the one in the document.
  ASSERT_EQ(S_OK, Query()->CreateFunction(CComBSTR(u"or"), &any));
  ASSERT_EQ(S_OK, top->Add(CComVariant(static_cast<IDispatch*>(any.p))));
  CComPtr<IFunction> placed = Object<IFunction>(u"query/function/operands/operand!1/function");
  ASSERT_TRUE(placed);
  CComPtr<IOperands> inner;
  ASSERT_EQ(S_OK, placed->get_Operands(&inner));
  for (const char16_t* column : {u"ID", u"Total"}) {
    CComPtr<IFunction> equals;
    // A null name gives the default definition, equality, with its operands ready to be filled.
    ASSERT_EQ(S_OK, Query()->CreateFunction(nullptr, &equals));
    ASSERT_EQ(S_OK, inner->Add(CComVariant(static_cast<IDispatch*>(equals.p))));
    LONG n = 0;
    ASSERT_EQ(S_OK, inner->get_Count(&n));
    // The count after Add is the place of the operand just added, 1 for ID and 2 for Total, and
    // thus the number in its id.
    CComPtr<IFunction> node = Object<IFunction>(u"query/function/operands/operand!1/function/operands/operand!" +
                                                Decimal(n) + u"/function");
    ASSERT_TRUE(node);
    CComPtr<IOperands> ops;
    ASSERT_EQ(S_OK, node->get_Operands(&ops));
    CComPtr<IOperand> left, right;
    ASSERT_EQ(S_OK, ops->get_Item(CComVariant(1), &left));
    ASSERT_EQ(S_OK, ops->get_Item(CComVariant(2), &right));
    // A column on the left and a constant on the right give ID = 7 and then Total = 7. With the
    // inversion set below, the tree reads not (ID = 7 or Total = 7).
    ASSERT_EQ(S_OK, left->put_Value(CComVariant(static_cast<IDispatch*>(LC(column).p))));
    ASSERT_EQ(S_OK, right->put_Value(CComVariant(7)));
  }
  ASSERT_EQ(S_OK, placed->put_Inverted(VARIANT_TRUE));
  ASSERT_EQ(S_OK, LC(u"Total")->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, LC(u"Date")->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, LC(u"Date")->put_SortType(SortType_Desc));
  VARIANT_BOOL valid = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Query()->get_Valid(&valid));
  EXPECT_EQ(VARIANT_TRUE, valid);

  const fs::path file = dir / "built.xml";
  ASSERT_EQ(S_OK, Query()->save(CComVariant(U(file.string()))));
  const std::string text = ReadWholeFile(file);
  EXPECT_EQ(std::string::npos, text.find("oid=")) << text;
  CComPtr<ISchema> fresh;
  ASSERT_EQ(S_OK, fresh.CoCreateInstance(u"Lr.Schema"));
  // The second control starts from the same schema with a blank query, so everything found in it
  // later has come from the file.
  CComPtr<IXMLDOMDocument> doc = ParseXml(SchemaText(QueryXml()));
  ASSERT_EQ(S_OK, fresh->load(CComVariant(static_cast<IDispatch*>(doc.p))));
  CComPtr<IQuery> other;
  ASSERT_EQ(S_OK, fresh->get_Query(&other));
  ExpectQueryFileReloads(other, file);
  schema = fresh;
  EXPECT_EQ("Total Date:desc1", State());
  // Validity is worked out again from the loaded text, which shows that the operands and their
  // column references survived the file.
  ASSERT_EQ(S_OK, Query()->get_Valid(&valid));
  EXPECT_EQ(VARIANT_TRUE, valid);
}
