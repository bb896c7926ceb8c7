// The FROM list and the join conditions of a statement over a small tree of
// linked tables: the three join styles, one- and two-column keys, keys on
// either side, aliases, bracket doubling, and tables outside the root.
#include <gtest/gtest.h>

#include "SchemaFixture.h"
#include "com/module.h"
#include "model/CoreModule.h"
#include "query/SqlJoins.h"

LR_DEFINE_MODULE(CCoreModule, _Module);
LR_DEFINE_MODULE_ANCHOR();

using namespace lrtest;
using lr::sql::JoinStyle;
using lr::sql::StatementSettings;
using lr::sql::TableSet;

namespace {

constexpr char16_t kC[] = u"ltables/ltable!Customers";
constexpr char16_t kO[] = u"ltables/ltable!Customers/ltables/ltable!Orders";
constexpr char16_t kL[] = u"ltables/ltable!Customers/ltables/ltable!Orders/ltables/ltable!Lines";
constexpr char16_t kS1[] =
    u"ltables/ltable!Customers/ltables/ltable!Orders/ltables/ltable!Lines/ltables/ltable!Ship]ments";
constexpr char16_t kS2[] = u"ltables/ltable!Customers/ltables/ltable!Orders/ltables/ltable!Ship]ments";
constexpr char16_t kX[] = u"ltables/ltable!Customers/ltables/ltable!Lonely";
constexpr char16_t kO2[] = u"ltables/ltable!Orders";
constexpr char16_t kC2[] = u"ltables/ltable!Orders/ltables/ltable!Customers";

class Joins : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    ASSERT_EQ(S_OK, LoadFile(std::string(LR_SQL_DATA) + "/joins.xml"));
  }
  CComPtr<ILTable> LT(const char16_t* id) { return Object<ILTable>(id); }

  struct Result {
    std::u16string from, where;
    HRESULT hr = S_OK;
  };
  Result Build(const char16_t* root, const std::vector<const char16_t*>& used, JoinStyle style,
               bool brackets = true) {
    Result r;
    CComPtr<ILTable> rootTable = LT(root);
    TableSet set(rootTable);
    for (const char16_t* id : used) {
      r.hr = set.Add(LT(id));
      if (FAILED(r.hr)) return r;
    }
    StatementSettings settings{brackets, style};
    r.hr = lr::sql::FromList(rootTable, set, settings, &r.from);
    if (SUCCEEDED(r.hr) && style == JoinStyle::OldStyle) r.hr = lr::sql::OldStyleJoinConditions(set, settings, &r.where);
    return r;
  }
};

TEST_F(Joins, EachStyleOverOneAndTwoColumnKeys) {
  struct Case {
    const char16_t* root;
    std::vector<const char16_t*> used;
    JoinStyle style;
    bool brackets;
    std::u16string from, where;
  } cases[] = {
      {kC, {}, JoinStyle::Inner, true, u"[Customers] [C] ", u""},
      {kC, {kO}, JoinStyle::Inner, true, u"[Customers] [C]  INNER JOIN [Orders] [O] ON [C].[ID] = [O].[CustID]", u""},
      // Each further join wraps all before it in parentheses; the first does not.
      {kC, {kL}, JoinStyle::InnerBraces, true,
       u"([Customers] [C]  INNER JOIN [Orders] [O] ON [C].[ID] = [O].[CustID]) INNER JOIN [Lines] [L] ON [O].[ID] = "
       u"[L].[OrderID]",
       u""},
      // A two-column key: each key column with its own related column, even
      // though the table's first key holding OrdNo points elsewhere.
      {kC, {kS1}, JoinStyle::Inner, true,
       u"[Customers] [C]  INNER JOIN [Orders] [O] ON [C].[ID] = [O].[CustID] INNER JOIN [Lines] [L] ON [O].[ID] = "
       u"[L].[OrderID] INNER JOIN [Ship]]ments] [S]]1] ON [L].[OrderID] = [S]]1].[OrdNo] and [L].[LineNo] = "
       u"[S]]1].[Line]",
       u""},
      // Tables that hold nothing used stay out.
      {kC, {kS2}, JoinStyle::Inner, false,
       u"Customers C  INNER JOIN Orders O ON C.ID = O.CustID INNER JOIN Ship]ments S2 ON O.ID = S2.OrdNo", u""},
      // The key on the parent's side: with parentheses the table comes
      // first; without, it joins on the right like any other.
      {kO2, {kC2}, JoinStyle::InnerBraces, true,
       u"[Customers] [C2] INNER JOIN [Orders] [O2]  ON [C2].[ID] = [O2].[CustID]", u""},
      {kO2, {kC2}, JoinStyle::Inner, true, u"[Orders] [O2]  INNER JOIN [Customers] [C2] ON [C2].[ID] = [O2].[CustID]",
       u""},
      // Old style: the tables of the set by level, the owning side first in
      // the conditions.
      {kC, {kS1, kS2}, JoinStyle::OldStyle, true,
       u"[Customers] [C], [Orders] [O], [Lines] [L], [Ship]]ments] [S2], [Ship]]ments] [S]]1]",
       u"[O].[CustID] = [C].[ID] and [L].[OrderID] = [O].[ID] and [S2].[OrdNo] = [O].[ID] and [S]]1].[OrdNo] = "
       u"[L].[OrderID] and [S]]1].[Line] = [L].[LineNo]"},
      {kO2, {kC2}, JoinStyle::OldStyle, false, u"Orders O2, Customers C2", u"O2.CustID = C2.ID"},
  };
  for (const auto& c : cases) {
    Result r = Build(c.root, c.used, c.style, c.brackets);
    ASSERT_EQ(S_OK, r.hr) << LastError();
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.where, c.where);
  }
}

TEST_F(Joins, NamesWithoutAliasesAndWithTheirOwnNames) {
  // Result names are the table names: no alias is written.
  ASSERT_EQ(S_OK, schema->put_ResultTablesName(ResultTableName_DBName));
  Result r = Build(kC, {kO}, JoinStyle::Inner);
  ASSERT_EQ(S_OK, r.hr);
  EXPECT_EQ(r.from, u"[Customers]  INNER JOIN [Orders] ON [Customers].[ID] = [Orders].[CustID]");
}

TEST_F(Joins, TablesWithoutAKeyOrOutsideTheRootAreRefused) {
  Result r = Build(kC, {kX}, JoinStyle::Inner);
  EXPECT_EQ(r.hr, LR_HR(0x80000100));
  EXPECT_EQ(LastError(), "schema error");
  r = Build(kC, {kX}, JoinStyle::OldStyle);
  EXPECT_EQ(r.hr, E_FAIL);
  // A table below another top-level table never reaches the FROM list.
  r = Build(kC, {kC2}, JoinStyle::Inner);
  EXPECT_EQ(r.hr, LR_HR(0x80000100));
  EXPECT_NE(LastError().find("does not lie below the query's root linked table"), std::string::npos);
}

TEST_F(Joins, TheSetHoldsEachTableOnceWithItsAncestors) {
  CComPtr<ILTable> root = LT(kC);
  TableSet set(root);
  ASSERT_EQ(S_OK, set.Add(LT(kS1)));
  ASSERT_EQ(S_OK, set.Add(LT(kL)));
  ASSERT_EQ(S_OK, set.Add(root));
  EXPECT_EQ(set.Size(), 4u);
  EXPECT_TRUE(set.Contains(LT(kO)));
  EXPECT_FALSE(set.Contains(LT(kS2)));
}

}  // namespace
