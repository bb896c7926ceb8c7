// XPath selection: the expressions the system uses, document order, and
// selection by a value that must never change what is selected.
#include "dom_test_util.h"

using namespace domtest;

namespace {

// The names Orders and Customers occur twice: side by side under tables, and nested under ltables,
// where Customers lies inside Orders. The nesting gives the ancestor axes more than one level to
// return. The value o1 is likewise both an oid attribute and the text of an operand, so a test can
// tell the two apart.
const char16_t kSchema[] =
    u"<schema>"
    u"<tables>"
    u"<table name=\"Orders\"><columns><column name=\"OrderID\" type=\"Integer\"/>"
    u"<column name=\"Placed\" type=\"Date\"/></columns><keys/></table>"
    u"<table name=\"Customers\"><columns><column name=\"CustID\" type=\"Integer\"/></columns>"
    u"<keys/></table>"
    u"</tables>"
    u"<ltables level=\"0\"><ltable name=\"Orders\"><lcolumns><lcolumn name=\"OrderID\" oid=\"o1\"/>"
    u"</lcolumns><ltables level=\"1\"><ltable name=\"Customers\"><lcolumns>"
    u"<lcolumn name=\"CustID\" oid=\"c1\"/></lcolumns><ltables level=\"2\"/></ltable></ltables>"
    u"</ltable></ltables>"
    u"<query><selected/><function fdefid=\"and\"><operands><operand kind=\"const\">5</operand>"
    u"<operand kind=\"field\">o1</operand></operands></function></query>"
    u"</schema>";

// "name[key]" for each node: the name attribute, else the text, else nothing.
std::u16string Describe(IXMLDOMNodeList* list) {
  std::u16string out;
  LONG n = 0;
  list->get_length(&n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> node;
    list->get_item(i, &node);
    // The comma goes before each entry but the first, so a selection of nothing gives an empty
    // text.
    if (!out.empty()) out += u",";
    out += Name(node);
    std::u16string key = Attr(node, u"name");
    if (key == u"<none>") key = Text(node);
    if (!key.empty()) out += u"[" + key + u"]";
  }
  return out;
}

}  // namespace

TEST(DomXPath, ExpressionsInDocumentOrder) {
  auto doc = Parse(kSchema);
  struct Case {
    const char16_t* context;  // selected from the document; null: the document
    const char16_t* expression;
    const char16_t* expected;
  };
  // The reverse axes are held to document order too: from the lcolumn c1, ancestor::ltable gives
  // Orders, the outer one, before Customers, although Customers is nearer. With the test on
  // parent::schema only Orders is left, as its ltables parent is the one directly below schema.
  const Case cases[] = {
      // unions come back in document order, not in the order written
      {nullptr, u"schema/ltables//ltable | schema/tables/table",
       u"table[Orders],table[Customers],ltable[Orders],ltable[Customers]"},
      {nullptr, u"schema/tables/table[2]", u"table[Customers]"},
      {nullptr, u"schema/query/function/operands/operand[1]", u"operand[5]"},
      {nullptr, u"schema/tables/table[@name='Orders']/columns/column[@type='Date']",
       u"column[Placed]"},
      {nullptr, u"schema/tables/table[count(columns/column)=2]", u"table[Orders]"},
      {nullptr, u"//lcolumn[starts-with(@oid,'c')]", u"lcolumn[CustID]"},
      {nullptr, u"//column[contains(@name,'ID')]", u"column[OrderID],column[CustID]"},
      {nullptr, u"//column[not(@type='Integer')]", u"column[Placed]"},
      {nullptr, u"//operand[text()='o1']", u"operand[o1]"},
      {nullptr, u"//descendant-or-self::*/@oid", u"oid[o1],oid[c1]"},
      {u"//lcolumn[@oid='c1']", u"ancestor::ltable[parent::ltables[parent::schema]]",
       u"ltable[Orders]"},
      {u"//lcolumn[@oid='c1']", u"ancestor::ltable", u"ltable[Orders],ltable[Customers]"},
      {u"//ltable[@name='Customers']", u"ancestor-or-self::ltable",
       u"ltable[Orders],ltable[Customers]"},
      {u"//operand[2]", u"./preceding-sibling::operand", u"operand[5]"},
      {u"//operand[2]", u"./preceding-sibling::*", u"operand[5]"},
      {u"//lcolumn/@oid", u"parent::node()", u"lcolumn[OrderID]"},
      {u"//column[@name='Placed']", u"parent::columns/parent::table", u"table[Orders]"},
      {nullptr, u"schema/nothing", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.expression));
    // A null context becomes the document seen as a node, so both kinds of case go through the
    // same selectNodes call.
    CComPtr<IXMLDOMNode> context = c.context ? One(doc, c.context) : CComPtr<IXMLDOMNode>(doc);
    ASSERT_TRUE(context);
    CComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(S_OK, context->selectNodes(CComBSTR(c.expression), &list));
    EXPECT_EQ(std::u16string(c.expected), Describe(list));
  }
}

TEST(DomXPath, FailuresAndEmptyResults) {
  auto doc = Parse(kSchema);
  CComPtr<IXMLDOMNodeList> list;
  CComPtr<IXMLDOMNode> node;
  // An expression that cannot be parsed, gives no node set or uses an unbound variable ends in
  // E_FAIL. A valid expression that matches nothing is no error: selectSingleNode returns S_FALSE
  // and leaves the node null.
  EXPECT_EQ(E_FAIL, doc->selectNodes(CComBSTR(u"schema/[bad"), &list));
  EXPECT_EQ(E_FAIL, doc->selectNodes(CComBSTR(u"count(//*)"), &list));  // no node set
  EXPECT_EQ(E_FAIL, doc->selectSingleNode(CComBSTR(u"//table[@name=$undefined]"), &node));
  EXPECT_EQ(S_FALSE, doc->selectSingleNode(CComBSTR(u"//table[@name='None']"), &node));
  EXPECT_FALSE(node);
  // A high surrogate without its partner is not valid UTF-16. The array has no terminator, so its
  // length of 3 is passed along. Such text is refused with E_INVALIDARG both in an expression and
  // in the value of a variable.
  const char16_t lone[] = {u'/', u'/', 0xD800};
  EXPECT_EQ(E_INVALIDARG, doc->selectNodes(CComBSTR(std::u16string_view(lone, 3)), &list));
  EXPECT_EQ(E_INVALIDARG, lr::xml::SelectNodes(doc, u"//*[@name=$v]",
                                               {{u"v", std::u16string_view(lone, 3)}}, &list));
}

TEST(DomXPath, LiteralsQuoteAnyValue) {
  struct Case {
    const char16_t* value;
    const char16_t* literal;
  };
  // XPath 1.0 has no escape for quotes inside a literal. Single quotes are used unless the value
  // has an apostrophe, then double quotes; a value with both is split at its apostrophes and
  // joined by concat. So a'b"c becomes 'a', "'" and 'b"c'. Empty pieces are left out: the value '"
  // gives two arguments, with no '' in front.
  const Case cases[] = {
      {u"abc", u"'abc'"},
      {u"", u"''"},
      {u"O'Brien", u"\"O'Brien\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"a'b\"c", u"concat('a', \"'\", 'b\"c')"},
      {u"'\"", u"concat(\"'\", '\"')"},
      {u"\"''", u"concat('\"', \"'\", \"'\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(c.literal), lr::xml::XPathLiteral(c.value));
}

TEST(DomXPath, SelectionByValueFindsExactlyItsElement) {
  // Each value but the last holds quotes, brackets or characters beyond ASCII. Pasted between
  // single quotes, x' or '1'='1 would turn the condition into one that is true for every table.
  // The plain x is there so that a value cut off at its quote would find the wrong element.
  const std::u16string names[] = {
      u"O'Brien", u"say \"hi\"", u"a]b", u"x' or '1'='1", u"both ' and \" and ]",
      u"]\"'[", u"\u00e9t\u00e9 \U0001F600", u"x",
  };
  auto doc = NewDoc();
  CComPtr<IXMLDOMElement> tables;
  doc->createElement(CComBSTR(u"tables"), &tables);
  doc->appendChild(tables, nullptr);
  for (const auto& n : names) {
    CComPtr<IXMLDOMElement> t;
    doc->createElement(CComBSTR(u"table"), &t);
    // Setting the names through the DOM takes them as they are, without the escaping that XML text
    // would need.
    ASSERT_EQ(S_OK, t->setAttribute(CComBSTR(u"name"), CComVariant(n)));
    tables->appendChild(t, nullptr);
  }
  for (const auto& n : names) {
    SCOPED_TRACE(U8(n));
    // By a variable.
    CComPtr<IXMLDOMNodeList> byVar;
    // The value is bound to $name apart from the expression text, so its quotes and brackets are
    // never read as XPath. The path is relative to tables here and to the document in the single
    // selection below.
    ASSERT_EQ(S_OK, lr::xml::SelectNodes(tables, u"table[@name=$name]", {{u"name", n}}, &byVar));
    LONG count = 0;
    byVar->get_length(&count);
    ASSERT_EQ(1, count);
    CComPtr<IXMLDOMNode> found, single;
    byVar->get_item(0, &found);
    EXPECT_EQ(n, Attr(found, u"name"));
    ASSERT_EQ(S_OK, lr::xml::SelectSingleNode(doc, u"tables/table[@name=$n]", {{u"n", n}}, &single));
    // Pointers are compared, so both ways must return the very same node object and not just one
    // with an equal name.
    EXPECT_EQ(found.p, single.p);
    // By a literal written into the expression.
    CComPtr<IXMLDOMNodeList> byLiteral;
    // The literal brings its own quotes or concat call, so none are written around it.
    std::u16string expr = u"table[@name=" + lr::xml::XPathLiteral(n) + u"]";
    ASSERT_EQ(S_OK, tables->selectNodes(CComBSTR(expr), &byLiteral));
    byLiteral->get_length(&count);
    ASSERT_EQ(1, count);
    CComPtr<IXMLDOMNode> viaLiteral;
    byLiteral->get_item(0, &viaLiteral);
    EXPECT_EQ(found.p, viaLiteral.p);
  }
  // Two variables, a value that names nothing.
  CComPtr<IXMLDOMNode> none;
  // Each value exists on some table, but no single name equals both, so nothing is found. Mixing
  // up the two variables, or ignoring one, would give a match.
  EXPECT_EQ(S_FALSE, lr::xml::SelectSingleNode(tables, u"table[@name=$a and @name=$b]",
                                               {{u"a", u"x"}, {u"b", u"O'Brien"}}, &none));
  EXPECT_EQ(E_INVALIDARG, lr::xml::SelectSingleNode(nullptr, u"x", {}, &none));
}

// Node sets are sorted by numbers kept per element; elements moved, added or
// taken out after a selection must still come back in document order.
TEST(DomXPath, DocumentOrderFollowsMovesAfterASelection) {
  auto doc = Parse(u"<r><a name='1'><x name='1x'/></a><b name='2'/><c name='3'><y name='3y'/></c></r>");
  CComPtr<IXMLDOMNodeList> all;
  ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(u"//*[@name]"), &all));
  EXPECT_EQ(u"a[1],x[1x],b[2],c[3],y[3y]", Describe(all));

  // c (with y) moves first, x moves below b, a new element goes last.
  CComPtr<IXMLDOMNode> r = One(doc, u"r"), a = One(doc, u"r/a"), b = One(doc, u"r/b"),
                       c = One(doc, u"r/c"), x = One(doc, u"r/a/x");
  // insertBefore takes the reference child as a variant. A node that already has a parent is
  // moved, not copied, and takes its subtree along, so y follows c to the front.
  CComVariant before(static_cast<IDispatch*>(a.p));
  ASSERT_EQ(S_OK, r->insertBefore(c, before, nullptr));
  ASSERT_EQ(S_OK, b->appendChild(x, nullptr));
  CComPtr<IXMLDOMElement> d;
  ASSERT_EQ(S_OK, doc->createElement(CComBSTR(u"d"), &d));
  ASSERT_EQ(S_OK, d->setAttribute(CComBSTR(u"name"), CComVariant(u"4")));
  ASSERT_EQ(S_OK, r->appendChild(d, nullptr));
  // The old list is released before its pointer is passed again as an output, which would
  // otherwise lose the reference.
  all.Release();
  ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(u"//*[@name]"), &all));
  EXPECT_EQ(u"c[3],y[3y],a[1],b[2],x[1x],d[4]", Describe(all));
  all.Release();
  // The union is written in exactly the reverse of the expected order, so the result can only be
  // right if the nodes are sorted after the moves.
  ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(u"//d | //x | //y | //c"), &all));
  EXPECT_EQ(u"c[3],y[3y],x[1x],d[4]", Describe(all));

  // In a subtree taken out of the document, reordered there.
  CComPtr<IXMLDOMNode> gone;
  // The removed b stays usable because this test still holds pointers to it, and it can serve as
  // the context of a selection.
  ASSERT_EQ(S_OK, r->removeChild(b, &gone));
  CComPtr<IXMLDOMNode> first;
  ASSERT_EQ(S_OK, b->get_firstChild(&first));
  CComPtr<IXMLDOMElement> e;
  ASSERT_EQ(S_OK, doc->createElement(CComBSTR(u"e"), &e));
  ASSERT_EQ(S_OK, e->setAttribute(CComBSTR(u"name"), CComVariant(u"5")));
  // b has x as its only child, so e goes in front of it. The new element must sort between b and x
  // although it was added last and the subtree no longer belongs to the document's tree.
  ASSERT_EQ(S_OK, b->insertBefore(e, CComVariant(static_cast<IDispatch*>(first.p)), nullptr));
  all.Release();
  ASSERT_EQ(S_OK, b->selectNodes(CComBSTR(u"descendant-or-self::*"), &all));
  EXPECT_EQ(u"b[2],e[5],x[1x]", Describe(all));
}

// The child walks find by whole, exact values without any expression, and
// count what they are asked for.
TEST(DomXPath, ChildWalksMatchWholeValues) {
  auto doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Six children are plain c elements. The text, the o:c in another namespace and the d lie
  // between or before them and must not be counted in a position; the o:c and d also carry r
  // values that must not be found.
  ASSERT_EQ(S_OK, doc->loadXML(CComBSTR(u"<s xmlns:o='urn:o'>text<c r='a_0021b' t='x'/><o:c r='ns'/><d r='a_0021b'/>"
                                        u"<c r='a_0021bc'/><c r=\"x' or '1'='1\" t='y'/><c r='a_0021b' t='x'/>"
                                        u"<c r='&amp;&lt;'/><c/></s>"),
                            &ok));
  ASSERT_EQ(VARIANT_TRUE, ok);
  CComPtr<IXMLDOMElement> s;
  ASSERT_EQ(S_OK, doc->get_documentElement(&s));
  struct Case {
    const char16_t* attribute;
    const char16_t* value;
    int position;  // 0: none
  } cases[] = {
      {u"r", u"a_0021b", 1},  {u"r", u"a_0021bc", 2},       {u"r", u"a_0021", 0},
      {u"r", u"x' or '1'='1", 3}, {u"r", u"ns", 0},          {u"r", u"&<", 5},
      {u"t", u"y", 3},        {u"q", u"", 0},               {u"", u"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.attribute) + "=" + U8(c.value));
    CComPtr<IXMLDOMElement> found;
    EXPECT_EQ(c.position ? S_OK : S_FALSE, lr::xml::FindChildElement(s, u"c", c.attribute, c.value, &found));
    CComPtr<IXMLDOMElement> nth;
    if (c.position) {
      // The position is checked through the other walk: the element found by value must be the
      // same object as the c at that position.
      ASSERT_EQ(S_OK, lr::xml::NthChildElement(s, u"c", c.position, &nth));
      EXPECT_EQ(nth.p, found.p);
    } else {
      EXPECT_FALSE(found);
    }
  }
  CComPtr<IXMLDOMElement> none;
  // Positions start at 1 and there are six c elements, so 0 and 7 both lie outside and give
  // S_FALSE, not an error.
  EXPECT_EQ(S_FALSE, lr::xml::NthChildElement(s, u"c", 0, &none));
  EXPECT_EQ(S_FALSE, lr::xml::NthChildElement(s, u"c", 7, &none));
  EXPECT_EQ(S_OK, lr::xml::NthChildElement(s, u"c", 6, &none));
  none.Release();
  EXPECT_EQ(E_INVALIDARG, lr::xml::FindChildElement(s, u"c", u"r", std::u16string(1, u'\xD800'), &none));
  EXPECT_EQ(E_POINTER, lr::xml::FindChildElement(s, u"c", u"r", u"x", nullptr));

  // -1 is no possible count, so the first call has to write its result.
  LONG n = -1;
  ASSERT_EQ(S_OK, lr::xml::CountChildElements(s, u"c", u"", {}, &n));
  EXPECT_EQ(6, n);
  // An empty list of values asks only that the attribute be present: t is on three c elements.
  // Given values, an element counts if it equals one of them: x gives 2, and a_0021b or &< gives 2
  // + 1 = 3.
  ASSERT_EQ(S_OK, lr::xml::CountChildElements(s, u"c", u"t", {}, &n));
  EXPECT_EQ(3, n);
  ASSERT_EQ(S_OK, lr::xml::CountChildElements(s, u"c", u"t", {u"x"}, &n));
  EXPECT_EQ(2, n);
  ASSERT_EQ(S_OK, lr::xml::CountChildElements(s, u"c", u"r", {u"a_0021b", u"&<"}, &n));
  EXPECT_EQ(3, n);
  // Counting nothing is a success with 0, unlike the searches, which answer S_FALSE.
  ASSERT_EQ(S_OK, lr::xml::CountChildElements(s, u"none", u"", {}, &n));
  EXPECT_EQ(0, n);
}
