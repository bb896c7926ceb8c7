// The SQL settings page's ten settings: read from the Schema control by
// name, written back in order (marking the control dirty), read back
// through the control's own properties; an object that is no Schema
// control; a setting that cannot be written stops the writing there.
#include "DesignFixture.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "design/SqlSettings.h"
#include "test_object.h"

using namespace designtest;

namespace {

class SqlSettings : public DesignTest {};

TEST_F(SqlSettings, ANewControlReadsItsDefaults) {
  SqlSettingsValues v;
  v.boolTrue = u"stale";
  ASSERT_EQ(S_OK, ReadSqlSettings(schema, &v));
  EXPECT_EQ(U8(v.boolTrue), "-1");
  EXPECT_EQ(U8(v.boolFalse), "0");
  EXPECT_EQ(U8(v.dateTimeFormat), "");
  EXPECT_EQ(U8(v.dateTimeFormatSQL), "");
  EXPECT_EQ(U8(v.doubleQuoteSubstitute), "\"\"");
  EXPECT_EQ(U8(v.singleQuoteSubstitute), "''");
  EXPECT_FALSE(v.useDoubleQuotes);
  EXPECT_EQ(v.joinType, 0);
  EXPECT_EQ(v.resultFieldsName, 1);
  EXPECT_EQ(v.resultTablesName, 1);
}

TEST_F(SqlSettings, WrittenValuesReadBackThroughTheControlsProperties) {
  SqlSettingsValues v;
  ASSERT_EQ(S_OK, ReadSqlSettings(schema, &v));
  EXPECT_FALSE(Dirty());
  v.boolTrue = u"TRUE";  // not one of the list's entries: written as typed
  v.boolFalse = u"Falsch";
  v.dateTimeFormat = u"dd.MM.yyyy — ü";
  v.dateTimeFormatSQL = u"''''dd/MM/yyyy''''";
  v.doubleQuoteSubstitute = u"\\\"";
  v.singleQuoteSubstitute = u"\\'";
  v.useDoubleQuotes = true;
  v.joinType = 2;
  v.resultFieldsName = 0;
  v.resultTablesName = 0;
  std::u16string failed = u"x";
  ASSERT_EQ(S_OK, WriteSqlSettings(schema, v, &failed));
  EXPECT_EQ(failed, u"");
  EXPECT_TRUE(Dirty());
  CComBSTR s;
  schema->get_ConstBoolTrue(&s);
  EXPECT_EQ(U8(Str(s)), "TRUE");
  s.Empty();
  schema->get_ConstDateTimeFormat(&s);
  EXPECT_EQ(U8(Str(s)), "dd.MM.yyyy — ü");
  VARIANT_BOOL b = 0;
  schema->get_ConstUseDoubleQuotes(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  TablesJoinType j{};
  schema->get_JoinType(&j);
  EXPECT_EQ(j, JoinType_OldStyle);
  ResultTableName t{};
  schema->get_ResultTablesName(&t);
  EXPECT_EQ(t, ResultTableName_DBName);
  SqlSettingsValues back;
  ASSERT_EQ(S_OK, ReadSqlSettings(schema, &back));
  EXPECT_EQ(back.boolFalse, v.boolFalse);
  EXPECT_EQ(back.dateTimeFormatSQL, v.dateTimeFormatSQL);
  EXPECT_EQ(back.doubleQuoteSubstitute, v.doubleQuoteSubstitute);
  EXPECT_EQ(back.singleQuoteSubstitute, v.singleQuoteSubstitute);
  EXPECT_EQ(back.resultFieldsName, 0);

  // A JoinType of -1 (no entry selected) goes back as -1; an unticked box
  // as VARIANT_FALSE.
  back.joinType = -1;
  back.useDoubleQuotes = false;
  ASSERT_EQ(S_OK, WriteSqlSettings(schema, back, &failed));
  schema->get_JoinType(&j);
  EXPECT_EQ(static_cast<int>(j), -1);
  schema->get_ConstUseDoubleQuotes(&b);
  EXPECT_EQ(b, VARIANT_FALSE);
  ASSERT_EQ(S_OK, ReadSqlSettings(schema, &v));
  EXPECT_EQ(v.joinType, -1);
}

TEST_F(SqlSettings, AnApplyWithoutChangesWritesAllAndMarksTheControlDirty) {
  SqlSettingsValues v;
  ASSERT_EQ(S_OK, ReadSqlSettings(schema, &v));
  ASSERT_FALSE(Dirty());
  ASSERT_EQ(S_OK, WriteSqlSettings(schema, v, nullptr));
  EXPECT_TRUE(Dirty());
}

// An object that is no Schema control.
class Plain final : public TestObject<IDispatch, IDispatch, &IID_IDispatch> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    ++calls;
    return E_NOTIMPL;
  }
  int calls = 0;
};

TEST_F(SqlSettings, ASettingThatCannotBeWrittenStopsThereAndNamesItself) {
  SqlSettingsValues v;
  ASSERT_EQ(S_OK, ReadSqlSettings(schema, &v));
  v.boolTrue = u"Yes";
  v.useDoubleQuotes = true;  // before the refused one
  v.joinType = 1;            // refused
  v.resultTablesName = 0;    // after it
  Refusing refusing(schema, 26);
  std::u16string failed;
  EXPECT_EQ(E_ACCESSDENIED, WriteSqlSettings(&refusing, v, &failed));
  EXPECT_EQ(U8(failed), "JoinType");
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  CComBSTR d;
  info->GetDescription(&d);
  EXPECT_EQ(U8(Str(d)), "The setting is locked.");
  EXPECT_EQ(U8(SqlSettingsApplyMessage(failed, E_ACCESSDENIED, Str(d))),
            "ERROR applying JoinType: 0x80070005, The setting is locked.");
  CComBSTR s;
  schema->get_ConstBoolTrue(&s);
  EXPECT_EQ(U8(Str(s)), "Yes");
  VARIANT_BOOL b = 0;
  schema->get_ConstUseDoubleQuotes(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  ResultTableName t{};
  schema->get_ResultTablesName(&t);
  EXPECT_EQ(t, ResultTableName_Alias);
  EXPECT_FALSE(Dirty());
}

TEST_F(SqlSettings, AnObjectThatIsNoSchemaControlIsLeftAlone) {
  Plain* plain = new Plain;
  SqlSettingsValues v;
  v.boolTrue = u"kept";
  EXPECT_EQ(E_FAIL, ReadSqlSettings(plain, &v));
  EXPECT_EQ(E_FAIL, WriteSqlSettings(plain, v, nullptr));
  EXPECT_EQ(E_FAIL, ReadSqlSettings(nullptr, &v));
  EXPECT_EQ(U8(v.boolTrue), "kept");
  EXPECT_EQ(plain->calls, 0);
  plain->Release();
}

TEST(SqlSettingLists, OfferTheNamedFormatsForDisplayAndPicturesOnlyForSql) {
  auto count = [](UINT id) {
    int n = 0;
    for (const char16_t* const* p = SqlSettingChoices(id); p && *p; ++p) ++n;
    return n;
  };
  EXPECT_EQ(count(IDC_FORMAT_TRUE), 3);
  EXPECT_EQ(count(IDC_FORMAT_FALSE), 2);
  EXPECT_EQ(count(IDC_FORMAT_DATETIME), 9);
  EXPECT_EQ(count(IDC_FORMAT_DATETIME_SQL), 12);
  EXPECT_EQ(count(IDC_JOIN_TYPE), 3);
  EXPECT_EQ(count(IDC_RESULT_TABLES_NAME), 2);
  EXPECT_EQ(SqlSettingChoices(IDC_DOUBLE_QUOTE_SUBSTITUTE), nullptr);
  EXPECT_EQ(U8(SqlSettingChoices(IDC_FORMAT_DATETIME)[0]), "SHORTDATEFORMAT");
  for (const char16_t* const* p = SqlSettingChoices(IDC_FORMAT_DATETIME_SQL); *p; ++p)
    EXPECT_EQ(std::u16string(*p).find(u"FORMAT"), std::u16string::npos);
  EXPECT_EQ(U8(SqlSettingChoices(IDC_RESULT_TABLES_NAME)[1]), "Alias");
}

}  // namespace
