// ADO type table, type filter and date formatting of constant values.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "com/types.h"
#include "com/varconv.h"
#include "locale/nls.h"
#include "db/AdoTypes.h"

namespace {

// Takes over b: the text is copied by its stored length and the string freed, so b must not be
// used afterwards. A null b gives an empty string, so the result cannot tell null from empty.
std::u16string Take(BSTR b) {
  std::u16string s(b ? b : u"", SysStringLen(b));
  SysFreeString(b);
  return s;
}

TEST(AdoTypes, EveryRowRoundTripsBetweenNameAndNumber) {
  BuildTypeNameMap();
  BuildTypeNameMap();  // a second call changes nothing
  // Sets drop duplicates, so the two counts of 39 at the end show that no name and no number
  // occurs twice.
  std::set<std::u16string> names;
  std::set<LONG> numbers;
  for (const AdoTypeRow& row : TypeNameTable) {
    names.insert(row.name);
    numbers.insert(row.adoType);
    EXPECT_EQ(AdoTypeFromName(row.name), row.adoType);
    EXPECT_EQ(Take(AdoTypeName(row.adoType)), row.name);
    EXPECT_EQ(AdoTypeToVarType(row.adoType), row.varType);
    EXPECT_EQ(AdoTypeCategory(row.adoType), row.category);
  }
  EXPECT_EQ(names.size(), 39u);
  EXPECT_EQ(numbers.size(), 39u);
}

// The rows as the type list gives them (name, ADO number, VARIANT type,
// category), in its order, written out here rather than taken from the
// code's own table, so that a wrong row shows. Numeric and VarNumeric carry
// VT_DECIMAL: an integer VARIANT would cut their scaled values (see
// NumericConstantsKeepTheirDigits); the binary types are byte arrays.
TEST(AdoTypes, TheTableHoldsTheTypeListRowByRow) {
  struct Row {
    const char16_t* name;
    LONG adoType;
    VARTYPE varType;
    char16_t category;
  };
  const Row expected[] = {
      {u"Empty", 0, VT_EMPTY, u'?'},
      {u"SmallInt", 2, VT_I2, u'N'},
      {u"Integer", 3, VT_I4, u'N'},
      {u"Single", 4, VT_R4, u'N'},
      {u"Double", 5, VT_R8, u'N'},
      {u"Currency", 6, VT_CY, u'N'},
      {u"Date", 7, VT_DATE, u'D'},
      {u"BSTR", 8, VT_BSTR, u'S'},
      {u"IDispatch", 9, VT_DISPATCH, u'?'},
      {u"Error", 10, VT_ERROR, u'?'},
      {u"Boolean", 11, VT_BOOL, u'B'},
      {u"Variant", 12, VT_VARIANT, u'?'},
      {u"IUnknown", 13, VT_UNKNOWN, u'?'},
      {u"Decimal", 14, VT_DECIMAL, u'N'},
      {u"TinyInt", 16, VT_I1, u'N'},
      {u"UnsignedTinyInt", 17, VT_UI1, u'N'},
      {u"UnsignedSmallInt", 18, VT_UI2, u'N'},
      {u"UnsignedInt", 19, VT_UI4, u'N'},
      {u"BigInt", 20, VT_I8, u'N'},
      {u"UnsignedBigInt", 21, VT_UI8, u'N'},
      {u"Numeric", 131, VT_DECIMAL, u'N'},
      {u"UserDefined", 132, VT_USERDEFINED, u'?'},
      {u"GUID", 72, VT_CLSID, u'?'},
      {u"DBDate", 133, VT_DATE, u'D'},
      {u"DBTime", 134, VT_DATE, u'D'},
      {u"DBTimeStamp", 135, VT_DATE, u'D'},
      {u"Char", 129, VT_BSTR, u'S'},
      {u"VarChar", 200, VT_BSTR, u'S'},
      {u"LongVarChar", 201, VT_BSTR, u'S'},
      {u"WChar", 130, VT_BSTR, u'S'},
      {u"VarWChar", 202, VT_BSTR, u'S'},
      {u"LongVarWChar", 203, VT_BSTR, u'S'},
      {u"Binary", 128, VT_ARRAY | VT_UI1, u'?'},
      {u"VarBinary", 204, VT_ARRAY | VT_UI1, u'?'},
      {u"LongVarBinary", 205, VT_ARRAY | VT_UI1, u'?'},
      {u"Chapter", 136, VT_DISPATCH, u'?'},
      {u"FileTime", 64, VT_DATE, u'D'},
      {u"PropVariant", 138, VT_ERROR, u'?'},
      {u"VarNumeric", 139, VT_DECIMAL, u'?'},
  };
  // The loop below walks both arrays with one index. A row added to the table without one here
  // stops the build instead of going untested.
  static_assert(sizeof expected / sizeof expected[0] == kAdoTypeCount);
  for (int i = 0; i < kAdoTypeCount; ++i) {
    const Row& want = expected[i];
    const AdoTypeRow& row = TypeNameTable[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(std::u16string(row.name), std::u16string(want.name));
    EXPECT_EQ(row.adoType, want.adoType);
    EXPECT_EQ(row.varType, want.varType);
    EXPECT_EQ(row.category, want.category);
    EXPECT_EQ(AdoTypeFromName(want.name), want.adoType);
    EXPECT_EQ(AdoTypeToVarType(want.adoType), want.varType);
    EXPECT_EQ(AdoTypeCategory(want.adoType), want.category);
  }
}

TEST(AdoTypes, UnknownNamesAndNumbersGiveTheNeutralAnswers) {
  // Names match only in full and in exact case: 202 for VarWChar, but -1 for the lower-case form,
  // for a trailing blank, and for empty and null names.
  EXPECT_EQ(AdoTypeFromName(u"VarWChar"), 202);
  EXPECT_EQ(AdoTypeFromName(u"varwchar"), -1);
  EXPECT_EQ(AdoTypeFromName(u"VarWChar "), -1);
  EXPECT_EQ(AdoTypeFromName(u""), -1);
  EXPECT_EQ(AdoTypeFromName(nullptr), -1);
  EXPECT_EQ(Take(AdoTypeName(202)), u"VarWChar");
  for (LONG t : {999L, -1L, 1L, 206L}) {
    BSTR name = AdoTypeName(t);
    // Has to come before Take, which turns null into an empty string and so would hide the
    // difference.
    ASSERT_NE(name, nullptr) << "an empty string, not a null one";
    EXPECT_EQ(Take(name), u"");
    EXPECT_EQ(AdoTypeToVarType(t), VT_ERROR);
    EXPECT_EQ(AdoTypeCategory(t), u'?');
  }
  EXPECT_EQ(AdoTypeToVarType(128), VT_ARRAY | VT_UI1);
  EXPECT_EQ(AdoTypeToVarType(72), VT_CLSID);
  // 139 and 131 share VT_DECIMAL but not the category, so the category cannot be worked out from
  // the VARIANT type.
  EXPECT_EQ(AdoTypeCategory(139), u'?');
  EXPECT_EQ(AdoTypeCategory(131), u'N');
}

// Numeric columns keep scaled values and values beyond 32 bits whole.
TEST(AdoTypes, NumericConstantsKeepTheirDigits) {
  EXPECT_EQ(AdoTypeToVarType(131), VT_DECIMAL);
  EXPECT_EQ(AdoTypeToVarType(139), VT_DECIMAL);
  for (const char16_t* text : {u"12.5", u"12345678901234", u"-0.25"}) {
    VARIANT v, back;
    VariantInit(&v);
    VariantInit(&back);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    // Source and destination are the same VARIANT, so the decimal replaces the string in place.
    // 0x0409 (US English) fixes the point as the decimal sign; other locales read 12.5
    // differently.
    ASSERT_EQ(VariantChangeTypeEx(&v, &v, 0x0409, 0, AdoTypeToVarType(131)), S_OK);
    ASSERT_EQ(VariantChangeTypeEx(&back, &v, 0x0409, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(back.bstrVal), text);
    VariantClear(&v);
    VariantClear(&back);
  }
}

TEST(AdoTypes, CompatibilityNeedsASharedCategory) {
  struct Case {
    LONG a, b;
    BOOL ok;
  };
  // Two types go together when their categories are equal and not '?'. 3 and 5 are both N; 128 is
  // '?' and so does not even match itself, and neither does 999, which is in no row and reads as
  // '?'.
  const Case cases[] = {{3, 5, TRUE},     {129, 202, TRUE}, {7, 135, TRUE},  {11, 11, TRUE},
                        {128, 128, FALSE}, {139, 131, FALSE}, {0, 0, FALSE}, {999, 999, FALSE},
                        {3, 202, FALSE},  {11, 3, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(AdoTypesCompatible(c.a, c.b), c.ok) << c.a << "," << c.b;
}

TEST(AdoTypes, FilterIsASubstringSearch) {
  struct Case {
    LONG type;
    const char16_t* filter;
    BOOL ok;
  };
  // The category letter or the type name is looked for inside the filter text, in exact case.
  // Boolean passes "BSTR" because its letter B occurs there, Char passes "VarChar" by name, and
  // Date fails "d". A '*' anywhere admits even unknown types. The name of 999 is empty, and an
  // empty string is found in any text, so the last row checks that this does not count as a match.
  const Case cases[] = {
      {3, u"N,S,D", TRUE},     {11, u"N,S,D", FALSE},  {11, u"BSTR", TRUE},
      {202, u"BSTR", TRUE},    {3, u"BSTR", FALSE},    {128, u"N,S,D,B", FALSE},
      {128, u"*", TRUE},       {999, u"x*", TRUE},     {128, u"?", TRUE},
      {129, u"VarChar", TRUE}, {7, u"d", FALSE},       {7, u"DBDate", TRUE},
      {72, u"GUID", TRUE},     {3, u"", FALSE},        {3, nullptr, FALSE},
      {999, u"N,S,D,B", FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeMatchesFilter(c.type, c.filter), c.ok) << c.type << " " << (c.filter ? "" : "(null)");
}

// ---------------------------------------------------------------------------
// Date formatting in the system default locale
// ---------------------------------------------------------------------------
SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s) {
  // The fields are taken unchecked, which lets the tests build month 13 or hour 25. wDayOfWeek
  // stays 0 (Sunday), so the Thursday expected for 2 January 2020 has to come from the date
  // itself.
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  return st;
}

const SYSTEMTIME kValue = At(2020, 1, 2, 18, 5, 9);

// A result of 0 reads as failure, and that includes an empty picture, whose correct length is 0.
std::u16string Format(const char16_t* format, const SYSTEMTIME& value = kValue) {
  char16_t buf[256];
  int n = FormatDateValue(value, format, buf, 256);
  return n > 0 ? std::u16string(buf) : u"<fail>";
}

class DateFormat : public ::testing::Test {
 protected:
  // The default locale is state shared by the process. Each test of this fixture starts from
  // German (0x0407), and TearDown puts the default back even when a test has switched it in
  // between.
  void SetUp() override { ASSERT_TRUE(lr::nls::SetSystemDefaultLcid(0x0407)); }
  void TearDown() override { lr::nls::ResetDefaultsFromEnvironment(); }
};

TEST_F(DateFormat, NamedFormatsAreTheLocales) {
  EXPECT_EQ(Format(u"SHORTDATEFORMAT"), u"02.01.2020");
  EXPECT_EQ(Format(u"SHORTDATECENTURYFORMAT"), u"02.01.2020");
  EXPECT_EQ(Format(u"LONGDATEFORMAT"), u"Donnerstag, 2. Januar 2020");
  EXPECT_EQ(Format(u"TIMEFORMAT"), u"18:05:09");
  EXPECT_NE(Format(u"shortdateformat"), u"02.01.2020") << "names are compared exactly";
  ASSERT_TRUE(lr::nls::SetSystemDefaultLcid(0x0409));
  EXPECT_EQ(Format(u"SHORTDATECENTURYFORMAT"), Format(u"SHORTDATEFORMAT"));
  EXPECT_EQ(Format(u"SHORTDATEFORMAT"), u"1/2/2020");
  EXPECT_EQ(Format(u"LONGDATEFORMAT"), u"Thursday, January 2, 2020");
  EXPECT_EQ(Format(u"TIMEFORMAT"), u"6:05:09 PM");
  // Named formats keep the locale function's buffer rules.
  char16_t buf[8];
  // With size 0 the call returns the room needed, counting the terminator: 1/2/2020 has 8
  // characters, so 9. A buffer of 8 is one short and gives 0, as do 30 February and a null format.
  EXPECT_EQ(FormatDateValue(kValue, u"SHORTDATEFORMAT", nullptr, 0), 9);
  EXPECT_EQ(FormatDateValue(kValue, u"SHORTDATEFORMAT", buf, 8), 0);
  EXPECT_EQ(FormatDateValue(At(2020, 2, 30, 0, 0, 0), u"SHORTDATEFORMAT", buf, 8), 0);
  EXPECT_EQ(FormatDateValue(kValue, nullptr, buf, 8), 0);
}

TEST_F(DateFormat, Pictures) {
  struct Case {
    const char16_t* picture;
    const char16_t* text;
  };
  // Characters with no meaning in a picture, like the T, pass through. Inside quotes a doubled
  // apostrophe stands for one. With an odd count the last one turns into a blank: 'a''b is read as
  // 'a' b and gives a b, while d 'x gives 2, its own blank, the replaced one, and x.
  const Case cases[] = {
      {u"dd.MM.yyyy", u"02.01.2020"},
      {u"dd.MM.yyyy HH:mm", u"02.01.2020 18:05"},
      {u"HH:mm dd.MM.yyyy", u"18:05 02.01.2020"},
      {u"HH:mm, dddd d. MMMM", u"18:05, Donnerstag 2. Januar"},
      {u"yyyy-MM-ddTHH:mm:ss", u"2020-01-02T18:05:09"},
      {u"'am' d. MMMM 'um' H 'Uhr'", u"am 2. Januar um 18 Uhr"},
      {u"d 'o''clock'", u"2 o'clock"},
      {u"''''yy", u"'20"},
      {u"d 'x", u"2  x"},      // odd count: the last apostrophe reads as a blank
      {u"'a''b", u"a b"},
      {u"h:mm tt", u"6:05 PM"},
      {u"", u""},
      {u"--", u"--"},
  };
  for (const Case& c : cases) {
    char16_t buf[128];
    int n = FormatDatePicture(kValue, c.picture, buf, 128);
    EXPECT_EQ(std::u16string(buf), c.text);
    // The length leaves out the terminator, unlike the size that the named formats return.
    EXPECT_EQ(n, static_cast<int>(std::u16string(c.text).size()));
    EXPECT_EQ(Format(c.picture), c.text[0] ? c.text : u"<fail>");  // FormatDateValue hands pictures on
  }
}

TEST_F(DateFormat, PictureCutsToTheBufferAndFailsOnBadPieces) {
  char16_t buf[5] = {u'x', u'x', u'x', u'x', u'x'};
  // A short buffer is no failure: the full length of 16 comes back while buf gets 4 characters and
  // a terminator. A caller sees the cut by comparing the result with the buffer size.
  EXPECT_EQ(FormatDatePicture(kValue, u"dd.MM.yyyy HH:mm", buf, 5), 16);
  EXPECT_EQ(std::u16string(buf), u"02.0");
  EXPECT_EQ(FormatDatePicture(kValue, u"dd.MM.yyyy HH:mm", nullptr, 0), 16);
  EXPECT_EQ(FormatDatePicture(kValue, u"dd.MM.yyyy HH:mm", buf, 0), 16);
  EXPECT_EQ(buf[0], u'0') << "a buffer of size 0 is not written";
  // A piece that cannot be formatted fails the whole call.
  SYSTEMTIME badTime = At(2020, 1, 2, 25, 0, 0);
  EXPECT_EQ(FormatDatePicture(badTime, u"dd.MM.yyyy HH:mm", buf, 5), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(FormatDatePicture(badTime, u"dd.MM.yyyy", buf, 5), 10) << "only the date is read";
  SYSTEMTIME badDate = At(2020, 13, 2, 10, 0, 0);
  // Only the parts a picture uses are checked. Month 13 does no harm to HH:mm, whose length is 5,
  // but the call fails as soon as dd is asked for.
  EXPECT_EQ(FormatDatePicture(badDate, u"HH:mm", buf, 5), 5);
  EXPECT_EQ(FormatDatePicture(badDate, u"HH:mm dd", buf, 5), 0);
  EXPECT_EQ(FormatDatePicture(kValue, nullptr, buf, 5), 0);
}

}  // namespace
