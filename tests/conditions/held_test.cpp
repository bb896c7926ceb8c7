// Objects a client holds follow their elements when positions are
// renumbered; objects whose elements left the document answer errors.
#include <functional>

#include "ConditionsFixture.h"
#include "xml/walk.h"

using namespace condtest;

namespace {

// The path of the root's sub-condition at position i, counted from 1. SubId(2) gives
// "query/function/operands/operand!2/function". The number is one character, so i must stay below
// 10.
std::u16string SubId(long i) {
  return u"query/function/operands/operand!" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"/function";
}

TEST_F(Conditions, HeldObjectsFollowTheirElements) {
  CComPtr<IFunction> root = Root();
  // The constants 1 to 4 tell the otherwise equal conditions apart, so the order can be read from
  // the texts of operand 2.
  for (const char16_t* c : {u"1", u"2", u"3", u"4"}) {
    CComPtr<IFunction> f = Add(root, u"equality");
    ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", u"OrderID")));
    ASSERT_EQ(S_OK, Set(Op(f, 2), CComVariant(c)));
  }
  CComPtr<IFunction> third = Sub(root, 3);
  CComPtr<IOperand> thirdValue = Op(third, 2);
  CComPtr<IFunction> first = Sub(root, 1);
  CComPtr<IOperand> firstValue = Op(first, 2);

  // Delete the first: the third moves to position 2.
  ASSERT_EQ(S_OK, first->Delete());
  EXPECT_EQ(Oid(SubId(2)), Oid(third));
  EXPECT_EQ(Oid(SubId(2) + u"/operands/operand!2"), Oid(thirdValue));
  EXPECT_TRUE(Same(Get<IFunction>(SubId(2)), third)) << "the cache hands out the held object";
  EXPECT_TRUE(Same(Op(third, 2), thirdValue));
  // The write has to reach the element that moved, not the one now at the old position 3. The
  // texts 2, 3, 4 therefore become 2, 33, 4.
  ASSERT_EQ(S_OK, Set(thirdValue, CComVariant(u"33")));
  EXPECT_EQ(u"2 33 4", Text(Op(Sub(root, 1), 2)) + u" " + Text(Op(Sub(root, 2), 2)) + u" " +
                           Text(Op(Sub(root, 3), 2)));
  // The deleted node and its operand left with their elements.
  CComBSTR kind;
  EXPECT_FAILED_HR(firstValue->get_Kind(&kind));
  EXPECT_FAILED_HR(Set(firstValue, CComVariant(u"9")));
  EXPECT_FAILED_HR(first->put_Inverted(VARIANT_TRUE));
  ExpectRoundTrip("after delete");

  // Move the last (the former fourth) to the front: the third moves to 3.
  ASSERT_EQ(S_OK, Op(root, 3)->put_Index(1));
  EXPECT_EQ(Oid(SubId(3)), Oid(third));
  EXPECT_TRUE(Same(Get<IFunction>(SubId(3)), third));
  ASSERT_EQ(S_OK, third->put_Inverted(VARIANT_TRUE));
  ASSERT_EQ(S_OK, Set(thirdValue, CComVariant(u"34")));
  std::u16string inverted;
  for (long i = 1; i <= 3; ++i) inverted += Attr(Sub(root, i), u"inverted") + u" ";
  EXPECT_EQ(u"0 0 1 ", inverted);
  EXPECT_EQ(u"4 2 34", Text(Op(Sub(root, 1), 2)) + u" " + Text(Op(Sub(root, 2), 2)) + u" " +
                           Text(Op(Sub(root, 3), 2)));
  ExpectRoundTrip("after move");

  // Delete through the held object itself.
  ASSERT_EQ(S_OK, third->Delete());
  EXPECT_EQ(2, Count(root));
  // The operand was not deleted itself, but its element left the document together with the
  // condition around it.
  EXPECT_FAILED_HR(Set(thirdValue, CComVariant(u"35")));
  EXPECT_EQ(u"4 2", Text(Op(Sub(root, 1), 2)) + u" " + Text(Op(Sub(root, 2), 2)));
  ExpectRoundTrip("after deleting the held node");
}

TEST_F(Conditions, OperandsRemovedByADefinitionChangeAnswerErrors) {
  CComPtr<IFunction> f = Add(Root(), u"between");
  ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", u"OrderID")));
  CComPtr<IOperand> low = Op(f, 2), high = Op(f, 3);
  ASSERT_EQ(S_OK, Set(high, CComVariant(u"9")));
  // "isnull" has a single operand, so the elements of operands 2 and 3 are removed while low and
  // high still hold objects for them.
  ASSERT_EQ(S_OK, f->put_Definition(Def(u"isnull")));
  EXPECT_EQ(1, Count(f));
  CComBSTR kind;
  EXPECT_FAILED_HR(low->get_Kind(&kind));
  EXPECT_FAILED_HR(Set(high, CComVariant(u"10")));
  // New operands get fresh objects, not the old ones.
  ASSERT_EQ(S_OK, f->put_Definition(Def(u"between")));
  EXPECT_EQ(3, Count(f));
  // The new operand 3 has the same id as the removed one. An object found by id alone would bring
  // the old one back.
  EXPECT_FALSE(Same(Op(f, 3), high));
  EXPECT_TRUE(Empty(Op(f, 3)));
  ExpectRoundTrip("definition changes");
}

TEST_F(Conditions, NestedHeldObjectsFollowADeleteAbove) {
  CComPtr<IFunction> root = Root();
  Add(root, u"isnull");
  CComPtr<IFunction> group = Add(root, u"or");
  CComPtr<IFunction> leaf = Add(group, u"equality");
  CComPtr<IOperand> leafField = Op(leaf, 1);
  // The group moves from position 2 to 1. The change is near the top of the path, yet the ids of
  // the held objects two levels below it must follow.
  ASSERT_EQ(S_OK, Sub(root, 1)->Delete());
  EXPECT_EQ(Oid(SubId(1) + u"/operands/operand!1/function/operands/operand!1"), Oid(leafField));
  ASSERT_EQ(S_OK, SetColumn(leafField, Column(u"Orders", u"Name")));
  // Reads the value by walking down from the root, which proves that the held operand wrote to the
  // element now in the tree.
  EXPECT_EQ(Oid(Col(u"Orders", u"Name")), Text(Op(Sub(Sub(root, 1), 1), 1)));
  CComPtr<IFunction> parent;
  ASSERT_EQ(S_OK, leaf->get_ParentFunction(&parent));
  EXPECT_TRUE(Same(parent, group));
  ExpectRoundTrip("nested");
}

}  // namespace

namespace {

// Every `oid` attribute of the document as the whole-document assignment
// writes it: a copy renumbered from scratch, compared element by element.
std::vector<std::string> WrongOids(CSchema* schema) {
  CComPtr<IXMLDOMNode> copy;
  EXPECT_EQ(S_OK, schema->MainDocument()->cloneNode(VARIANT_TRUE, &copy));
  EXPECT_EQ(S_OK, AssignObjectIds(copy, schema->IdDelimiter()));
  std::vector<std::u16string> live, fresh;
  auto collect = [](IXMLDOMNode* top, std::vector<std::u16string>* out) {
    lr::xml::ForEachElement(top, [&](lr::xml::WalkedElement& e) -> HRESULT {
      std::u16string oid;
      e.Attribute(u"oid", &oid);
      out->push_back(oid);
      return S_OK;
    });
  };
  CComQIPtr<IXMLDOMNode> doc(schema->MainDocument());
  collect(doc, &live);
  collect(copy, &fresh);
  std::vector<std::string> wrong;
  EXPECT_EQ(live.size(), fresh.size());
  for (size_t i = 0; i < live.size() && i < fresh.size(); ++i)
    if (live[i] != fresh[i]) wrong.push_back(Utf8(live[i]) + " for " + Utf8(fresh[i]));
  return wrong;
}

}  // namespace

// A delete from the front of a long list leaves the later operands' ids to
// be written when ids are next read: whichever way a client or the SQL
// text reads them, they are the ids of the elements' places.
TEST_F(Conditions, IdsAfterADeleteAreRightWhereverTheyAreRead) {
  const struct {
    const char* what;
    std::function<void(IFunction* root)> read;
  } readers[] = {
      {"the document", [this](IFunction*) {
         CComPtr<IDispatch> doc;
         ASSERT_EQ(S_OK, schema->get_Schema(&doc));
       }},
      {"a node", [](IFunction* root) {
         CComPtr<IDispatch> node;
         ASSERT_EQ(S_OK, CComQIPtr<IXMLBasedObj>(List(root))->get_node(&node));
       }},
      {"the xml text", [](IFunction* root) {
         CComBSTR xml;
         ASSERT_EQ(S_OK, CComQIPtr<IXMLBasedObj>(root)->get_xml(&xml));
         EXPECT_EQ(std::u16string::npos, Str(xml).find(Oid(u"query/function/operands/operand!4")));
       }},
      {"an attribute", [](IFunction* root) {
         EXPECT_EQ(Oid(u"query/function/operands/operand!2"), Attr(Op(root, 2), u"oid"));
       }},
      {"the definition node", [](IFunction* root) {
         CComPtr<IDispatch> def;
         ASSERT_EQ(S_OK, Op(Sub(root, 1), 1)->get_DefinitionNode(&def));
       }},
      {"the SQL text with a Format sink", [this](IFunction*) {
         RecordEvents();
         CComPtr<IQuery> query;
         ASSERT_EQ(S_OK, schema->get_Query(&query));
         CComBSTR sql;
         ASSERT_EQ(S_OK, query->get_SQL(&sql));
         std::vector<std::u16string> formatted;
         for (const Event& e : events)
           if (e.name == "Format") formatted.push_back(e.id);
         ASSERT_EQ(6u, formatted.size());
         EXPECT_EQ(Oid(u"query/function/operands/operand!3/function/operands/operand!2"), formatted.back());
       }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.what);
    ASSERT_EQ(S_OK, Load(Document(u"<selcolumn ref=\"" + Oid(Col(u"Orders", u"Name")) + u"\"/>")));
    CComPtr<IFunction> root = Root();
    for (const char16_t* c : {u"1", u"2", u"3", u"4"}) {
      CComPtr<IFunction> f = Add(root, u"equality");
      ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", u"OrderID")));
      ASSERT_EQ(S_OK, Set(Op(f, 2), CComVariant(c)));
    }
    CComPtr<IFunction> last = Sub(root, 4);
    ASSERT_EQ(S_OK, Sub(root, 1)->Delete());
    reader.read(root);
    EXPECT_EQ(std::vector<std::string>(), WrongOids(schema));
    EXPECT_EQ(Oid(u"query/function/operands/operand!3/function"), Oid(last));
    StopEvents();
    events.clear();
  }
  ExpectRoundTrip("after the deletes");
}

// Clear removes from the last sub-condition on, one event each; a sink
// that edits the list during an event changes what comes next, and the
// document stays whole.
TEST_F(Conditions, ClearWithASinkThatEditsTheList) {
  CComPtr<IFunction> root = Root();
  std::vector<CComPtr<IFunction>> held;
  for (int i = 0; i < 5; ++i) held.push_back(Add(root, i == 2 ? u"or" : u"isnull"));
  CComPtr<IFunction> nested = Add(held[2], u"isnull");
  int seen = 0;
  auto* sink = new schematest::VtableSink([&](const char* ev, BSTR, IDispatch*, BSTR element, VARIANT*, VARIANT*) {
    if (std::string(ev) != "ObjectChanged" || Str(element) != u"operands") return;
    // At the first removal the sink adds one condition at the end.
    if (++seen == 1) Add(root, u"equality");
  });
  DWORD cookie = schematest::Advise(schema->GetUnknown(), IID_ISchemaEvents, sink);
  ASSERT_EQ(S_OK, root->Clear());
  CComQIPtr<IConnectionPointContainer> cpc(schema->GetUnknown());
  CComPtr<IConnectionPoint> cp;
  ASSERT_EQ(S_OK, cpc->FindConnectionPoint(IID_ISchemaEvents, &cp));
  cp->Unadvise(cookie);
  sink->Release();
  // Five removals for the five there were, one event each (and one for
  // the sink's own Add); what the sink added stays.
  EXPECT_EQ(6, seen);
  ASSERT_EQ(1, Count(root));
  EXPECT_EQ(u"equality", DefName(Sub(root, 1)));
  for (auto& f : held) {
    VARIANT_BOOL inverted = VARIANT_FALSE;
    EXPECT_FAILED_HR(f->get_Inverted(&inverted));
  }
  VARIANT_BOOL inverted = VARIANT_FALSE;
  EXPECT_FAILED_HR(nested->get_Inverted(&inverted));
  CComPtr<IDispatch> doc;
  ASSERT_EQ(S_OK, schema->get_Schema(&doc));
  EXPECT_EQ(std::vector<std::string>(), WrongOids(schema));
  ExpectRoundTrip("cleared");
}
