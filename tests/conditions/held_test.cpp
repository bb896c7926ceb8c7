// Objects a client holds follow their elements when positions are
// renumbered; objects whose elements left the document answer errors.
#include "ConditionsFixture.h"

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
