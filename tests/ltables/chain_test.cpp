// Deep trees: a long chain of foreign keys gives an ltable tree nested far
// deeper than libxml2's default limit; it builds, saves, loads back and
// walks. Next to the nesting limit, the builder adds only what loads again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/reload_check.h"
#include "SchemaFixture.h"
#include "model/LColumnEx.h"
#include "model/LTablesBuilder.h"

using namespace lrtest;
using lr::ltables::LTablesBuilder;

namespace {

// T0 -> T1 -> ... -> T(n-1): each table's NextID refers to the next one.
std::u16string ChainTables(int n) {
  std::u16string tables;
  for (int i = 0; i < n; ++i) {
    std::u16string name = U("T" + std::to_string(i));
    tables += u"<table name='" + name +
              u"'><columns><column name='ID' type='Integer'/><column name='NextID' type='Integer'/>"
              u"<column name='Name' type='BSTR'/></columns><keys>"
              u"<key name='PK' type='1'><columns><column name='ID'/></columns></key>";
    if (i + 1 < n)
      tables += U("<key name='FK' type='2' relatedTable='T" + std::to_string(i + 1) +
                  "'><columns><column name='NextID' relatedColumn='ID'/></columns></key>");
    tables += u"</keys></table>";
  }
  return tables;
}

CComPtr<IXMLDOMElement> Element(IXMLDOMNode* context, const char16_t* xpath) {
  CComPtr<IXMLDOMNode> node;
  context->selectSingleNode(CComBSTR(xpath), &node);
  return CComQIPtr<IXMLDOMElement>(node.p);
}

LONG Count(IXMLDOMNode* context, const char16_t* xpath) {
  CComPtr<IXMLDOMNodeList> list;
  LONG n = -1;
  if (SUCCEEDED(context->selectNodes(CComBSTR(xpath), &list)) && list) list->get_length(&n);
  return n;
}

class DeepTree : public SchemaTest {
 protected:
  std::filesystem::path Scratch(const std::string& name) {
    auto dir = std::filesystem::path(LR_BINARY_DIR) / "tmp" / "deep_tree";
    std::filesystem::create_directories(dir);
    return dir / name;
  }
};

}  // namespace

TEST_F(DeepTree, AChainOf200TablesBuildsSavesLoadsBackAndWalks) {
  constexpr int kTables = 200;
  CComPtr<IXMLDOMDocument> doc = ParseXml(SchemaXml(ChainTables(kTables), u"<ltables level='0'/>"));
  CComPtr<IXMLDOMElement> top = Element(doc, u"schema/ltables");
  ASSERT_TRUE(top);
  LTablesBuilder builder(doc, false);
  ASSERT_EQ(S_OK, builder.AddLTable(top, CComBSTR(u"T0"), 1, nullptr, JoinsFilter_Foreign));
  ASSERT_EQ(kTables, Count(doc, u"//ltable"));

  // The built tree is saved and loads into a Schema control: 403 elements
  // deep, past libxml2's default of 256.
  const auto built = Scratch("chain_built.xml");
  ASSERT_EQ(S_OK, doc->save(CComVariant(U(built.string()))));
  ASSERT_EQ(S_OK, LoadFile(built.string()));

  // Down the chain through the interfaces, one linked table per level.
  CComPtr<ILTables> level;
  ASSERT_EQ(S_OK, schema->get_LTables(&level));
  CComPtr<ILTable> deepest;
  std::u16string id = u"ltables";
  for (int i = 0; i < kTables; ++i) {
    LONG n = 0;
    ASSERT_EQ(S_OK, level->get_Count(&n));
    ASSERT_EQ(1, n) << "level " << i;
    CComPtr<ILTable> lt;
    ASSERT_EQ(S_OK, level->get_Item(CComVariant(1), &lt)) << "level " << i;
    id += U("/ltable!T" + std::to_string(i));
    CComBSTR ltId;
    ASSERT_EQ(S_OK, lt->get_Id(&ltId));
    ASSERT_EQ(id, Str(ltId));
    level.Release();
    ASSERT_EQ(S_OK, lt->get_LTables(&level));
    id += u"/ltables";
    deepest = lt;
  }
  LONG below = -1;
  ASSERT_EQ(S_OK, level->get_Count(&below));
  EXPECT_EQ(0, below);
  LONG depth = 0;
  ASSERT_EQ(S_OK, deepest->get_Level(&depth));
  EXPECT_EQ(kTables, depth);

  // The deepest linked column: its name in SQL, and the same object by its
  // oid through the object cache.
  CComPtr<ILColumns> lcolumns;
  ASSERT_EQ(S_OK, deepest->get_LColumns(&lcolumns));
  CComPtr<ILColumn> name;
  ASSERT_EQ(S_OK, lcolumns->get_Item(CComVariant(u"Name"), &name));
  ASSERT_EQ(S_OK, schema->put_UseSquareBrackets(VARIANT_TRUE));
  ASSERT_EQ(S_OK, schema->put_UseQualifiedColumns(VARIANT_TRUE));
  CComBSTR sql;
  ASSERT_EQ(S_OK, static_cast<ILColumnEx*>(name.p)->GetSQLName(&sql));
  EXPECT_EQ(U("[T" + std::to_string(kTables - 1) + "].[Name]"), Str(sql));
  std::u16string columnId = id.substr(0, id.size() - 8) + u"/lcolumns/lcolumn!Name";
  CComPtr<ILColumn> again = Object<ILColumn>(columnId);
  EXPECT_TRUE(CComPtr<IUnknown>(name.p).IsEqualObject(again));
  again.Release();
  name.Release();
  lcolumns.Release();
  deepest.Release();
  level.Release();

  const auto saved = Scratch("chain_saved.xml");
  ASSERT_EQ(S_OK, schema->save(CComVariant(U(saved.string()))));
  lrtest::ExpectSchemaFileReloads(schema, saved);
}

// An ltables element nested `pairs` ltable/ltables pairs below schema/ltables
// (so at depth 2 + 2 * pairs), each ltable standing for T0.
std::u16string NestedLTables(int pairs) {
  std::u16string open, close;
  for (int i = 0; i < pairs; ++i) {
    open += u"<ltable name='T0'><lcolumns/><ltables level='1'>";
    close += u"</ltables></ltable>";
  }
  return u"<ltables level='0'>" + open + close + u"</ltables>";
}

TEST_F(DeepTree, NextToTheNestingLimitTheBuilderAddsOnlyWhatLoadsAgain) {
  struct Case {
    int pairs;         // the parent ltables stands at depth 2 + 2 * pairs
    HRESULT result;    // of AddLTable
    LONG added;        // ltables added below the parent (T1 and T2 at most)
  } cases[] = {
      {508, S_OK, 2},                         // parent at 1018: T2's lcolumn at 1023
      {509, S_OK, 1},                         // parent at 1020: T1 only, its lcolumn at 1023
      {510, lr::xml::XML_E_TOODEEP, 0},       // parent at 1022: T1's lcolumn would be at 1025
  };
  static_assert(lr::xml::kMaxNestingDepth == 1024, "the cases count on the limit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs);
    CComPtr<IXMLDOMDocument> doc = ParseXml(SchemaXml(ChainTables(3), NestedLTables(c.pairs)));
    CComPtr<IXMLDOMNodeList> all;
    ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(u"//ltables"), &all));
    LONG n = 0;
    all->get_length(&n);
    CComPtr<IXMLDOMNode> last;
    all->get_item(n - 1, &last);
    CComQIPtr<IXMLDOMElement> parent(last);
    ASSERT_TRUE(parent);
    LTablesBuilder builder(doc, false);
    EXPECT_EQ(c.result, builder.AddLTable(parent, CComBSTR(u"T1"), 1, nullptr, JoinsFilter_Foreign));
    EXPECT_EQ(c.pairs + c.added, Count(doc, u"//ltable"));

    // What was built saves and loads again.
    const auto file = Scratch("near_limit.xml");
    ASSERT_EQ(S_OK, doc->save(CComVariant(U(file.string()))));
    ASSERT_EQ(S_OK, LoadFile(file.string()));
    const auto saved = Scratch("near_limit_saved.xml");
    ASSERT_EQ(S_OK, schema->save(CComVariant(U(saved.string()))));
    lrtest::ExpectSchemaFileReloads(schema, saved);
  }
}
