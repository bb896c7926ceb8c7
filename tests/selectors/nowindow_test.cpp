// Without a window system (no application object) the core still works and
// hands out selectors; only opening a popup is refused.
#include "ConditionStandIns.h"
#include "SchemaFixture.h"
#include "ui/window.h"

namespace lrtest {
namespace {

TEST_F(SchemaTest, SelectorsWithoutAWindowSystemRefuseToOpen) {
  ASSERT_FALSE(lr::ui::HasWindowSystem());
  ASSERT_EQ(S_OK, Load(SchemaXml(u"<table name='T'><columns><column name='C' type='Integer'/></columns><keys/></table>",
                                 u"<ltables level='0'><ltable name='T' dispName='T'><lcolumns>"
                                 u"<lcolumn name='C' dispName='C'/></lcolumns><ltables level='1'/></ltable></ltables>")));
  CComPtr<IColumnSelector> columns;
  CComPtr<IFuncSelector> funcs;
  ASSERT_EQ(S_OK, schema->CreateColumnSelector(&columns));
  ASSERT_EQ(S_OK, schema->CreateFuncSelector(&funcs));
  EXPECT_EQ(E_POINTER, schema->CreateColumnSelector(nullptr));
  EXPECT_EQ(E_POINTER, schema->CreateFuncSelector(nullptr));
  CComPtr<ILColumn> column;
  EXPECT_EQ(E_UNEXPECTED, columns->Popup(0, 0, 10, 10, 0, 0, nullptr, &column));
  EXPECT_FALSE(column);
  CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
  CComVariant inverted;
  CComPtr<IFunctionDef> def;
  EXPECT_EQ(E_UNEXPECTED, funcs->Popup(0, 0, 10, 10, 0, 0, cond, &inverted, &def));
  EXPECT_FALSE(def);
  // Settings need no window.
  EXPECT_EQ(S_OK, columns->SetColors(0x80000000u | COLOR_WINDOWTEXT, 0xFFFFFF, 0, 0x80000000u | COLOR_HIGHLIGHT));
  EXPECT_EQ(S_OK, funcs->SetColors(0, 0xFFFFFF, 0xFFFFFF, 0));
  EXPECT_EQ(S_OK, columns->put_AllowedType(CComBSTR(u"D")));
  // And the model goes on working.
  CComPtr<ILTables> tables;
  ASSERT_EQ(S_OK, schema->get_LTables(&tables));
  LONG count = 0;
  EXPECT_EQ(S_OK, tables->get_Count(&count));
  EXPECT_EQ(1, count);
}

}  // namespace
}  // namespace lrtest
