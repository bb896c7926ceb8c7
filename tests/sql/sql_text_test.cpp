// Number and text literals, operator templates and joined conditions: every
// literal denotes exactly the value it was made from, whatever the locale
// and the settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "com/com.h"
#include "locale/nls.h"
#include "query/SqlText.h"

namespace {

// Compares the SQL text builders' whole output with expected strings, so a change of one character
// fails a test. Number cases go through a helper that turns a variant into text, and run once for
// each of three user locales. A further test covers values that must be refused, and the last
// three feed quoted text, placeholder templates and condition lists to their functions. The user
// locale is state that outlives a case, so the fixture sets it before and puts it back after.
std::u16string Sql(const VARIANT& v, HRESULT* hr = nullptr) {
  BSTR out = nullptr;
  HRESULT r = FormatNumberSQL(v, &out);
  if (hr) *hr = r;
  std::u16string text = out ? std::u16string(out, SysStringLen(out)) : u"<none>";
  SysFreeString(out);
  return text;
}

// Units are ten-thousandths, so 2500 is .25. Storing the integer directly keeps the extreme values
// free of rounding through a double.
CComVariant Cy(std::int64_t units) {
  CComVariant v;
  v.vt = VT_CY;
  v.cyVal.int64 = units;
  return v;
}

// Converts with the fixed locale id 0x0409, so the dot in "12.5" is read alike whichever user
// locale the suite has set. EXPECT is used because ASSERT cannot leave a function that returns a
// value.
CComVariant Typed(VARTYPE vt, const char16_t* text) {
  CComVariant v(text);
  EXPECT_EQ(S_OK, VariantChangeTypeEx(&v, &v, 0x0409, 0, vt)) << vt;
  return v;
}

class SqlNumbers : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(lr::nls::SetUserDefaultLocale(GetParam())); }
  // Runs after a failed case too, so a comma locale does not leak into later tests.
  void TearDown() override { lr::nls::SetUserDefaultLocale("en-US"); }
};

TEST_P(SqlNumbers, NumbersAreWrittenTheSameUnderEveryLocale) {
  // Currency text drops the zero before the point while doubles and decimals keep it: Cy(-5000)
  // gives -.5, the double -0.1 gives -0.1. The lowest currency value has no positive counterpart
  // in 64 bits, so negating it before formatting would overflow.
  struct Case {
    CComVariant value;
    std::u16string sql;
  } cases[] = {
      {Cy(0), u"0"},
      {Cy(2500), u".25"},
      {Cy(120500), u"12.05"},
      {Cy(122500), u"12.25"},
      {Cy(1000000), u"100"},
      {Cy(-5000), u"-.5"},
      {Cy(1), u".0001"},
      {Cy(-1), u"-.0001"},
      {Cy(std::numeric_limits<std::int64_t>::min()), u"-922337203685477.5808"},
      {Cy(std::numeric_limits<std::int64_t>::max()), u"922337203685477.5807"},
      {CComVariant(1234.5), u"1234.5"},
      {CComVariant(-0.1), u"-0.1"},
      {CComVariant(1234567.25), u"1234567.25"},
      {CComVariant(1e20), u"1e+20"},
      {CComVariant(0.1f), u"0.1"},
      {CComVariant(static_cast<float>(16777216.0f)), u"16777216"},
      {CComVariant(static_cast<short>(-32768)), u"-32768"},
      {CComVariant(static_cast<LONG>(2147483647)), u"2147483647"},
      {CComVariant(static_cast<LONGLONG>(-9223372036854775807LL - 1)), u"-9223372036854775808"},
      {CComVariant(static_cast<BYTE>(255)), u"255"},
      {CComVariant(static_cast<ULONG>(4294967295u)), u"4294967295"},
      {CComVariant(static_cast<ULONGLONG>(18446744073709551615ull)), u"18446744073709551615"},
      {Typed(VT_DECIMAL, u"12.5"), u"12.5"},
      {Typed(VT_DECIMAL, u"-0.0001"), u"-0.0001"},
      {Typed(VT_DECIMAL, u"12345678901234567890"), u"12345678901234567890"},
  };
  for (const auto& c : cases) {
    // Starts as a failure so that S_OK can only come from the call.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Sql(c.value, &hr), c.sql) << "type " << c.value.vt;
    EXPECT_EQ(hr, S_OK);
  }
}

TEST_P(SqlNumbers, DoublesReadBackAsTheSameValue) {
  // The text is the shortest that gives back the same double.
  const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e-7, 123456789.123456789, 5e-324, 1.7976931348623157e308};
  for (double d : values) {
    // The values include the smallest subnormal and the largest finite double, where a fixed
    // number of digits would lose the value.
    std::u16string text = Sql(CComVariant(d));
    std::string ascii(text.begin(), text.end());
    // Compared exactly, not within a tolerance: a text one digit short already fails.
    EXPECT_EQ(std::strtod(ascii.c_str(), nullptr), d) << ascii;
    EXPECT_EQ(ascii.find(','), std::string::npos) << ascii;
  }
}

// German and French write a decimal comma, which in SQL would split one number into two list
// items.
INSTANTIATE_TEST_SUITE_P(Locales, SqlNumbers, ::testing::Values("en-US", "de-DE", "fr-FR"));

TEST(SqlNumberErrors, RefusedValues) {
  HRESULT hr = S_OK;
  CComVariant error;
  error.vt = VT_ERROR;
  // COM marks an omitted optional argument this way; it has no value to write.
  error.scode = DISP_E_PARAMNOTFOUND;
  EXPECT_EQ(Sql(error, &hr), u"<none>");
  EXPECT_EQ(hr, E_INVALIDARG);
  Sql(CComVariant(std::numeric_limits<double>::infinity()), &hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  Sql(CComVariant(std::numeric_limits<double>::quiet_NaN()), &hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  // A text that is no number would be pasted into the statement: refused.
  Sql(CComVariant(u"1; DROP TABLE t"), &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  // A leading number is not enough: the whole text has to convert.
  Sql(CComVariant(u"1 OR 1=1"), &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  // Numeric text is converted and written anew, so the comma comes out as a dot.
  EXPECT_EQ(Sql(CComVariant(u"12,5")), u"12.5");
  EXPECT_EQ(FormatNumberSQL(CComVariant(1), nullptr), E_INVALIDARG);
}

TEST(SqlTextLiterals, OnlyTheQuoteInUseIsSubstituted) {
  using lr::sql::TextLiteral;
  using lr::sql::TextLiteralSettings;
  const std::u16string dq2 = u"\"\"";
  struct Case {
    const char16_t* raw;
    bool noQuotes;
    bool useDouble;
    // What replaces a single or a double quote found inside the text, not the quotes put around
    // it.
    std::u16string single, dbl;
    std::u16string sql;
  } cases[] = {
      {u"O'Neil", false, false, u"''", dq2, u"'O''Neil'"},
      {u"O'Neil", false, true, u"''", dq2, u"\"O'Neil\""},
      {u"say \"hi\"", false, false, u"''", dq2, u"'say \"hi\"'"},
      {u"say \"hi\"", false, true, u"''", dq2, u"\"say \"\"hi\"\"\""},
      // An empty substitute is the standard doubling, never no escaping.
      {u"a'b", false, false, u"", u"", u"'a''b'"},
      {u"a\"b", false, true, u"", u"", u"\"a\"\"b\""},
      // Another substitute the host chose.
      {u"a'b", false, false, u"\\'", dq2, u"'a\\'b'"},
      // Without quotes the template's single quotes hold the text.
      {u"%' OR 1=1 --", true, false, u"''", dq2, u"%'' OR 1=1 --"},
      {u"%' OR 1=1 --", true, true, u"''", dq2, u"%'' OR 1=1 --"},
      {u"x\"y", true, true, u"''", dq2, u"x\"y"},
      {u"back\\slash", false, false, u"''", dq2, u"'back\\slash'"},
      {u"\u00e4\U0001F600", false, false, u"''", dq2, u"'\u00e4\U0001F600'"},
      {u"", false, false, u"''", dq2, u"''"},
  };
  for (const auto& c : cases) {
    // The settings take the flag first, then the single and the double substitute; swapping the
    // last two would still compile.
    TextLiteralSettings s{c.useDouble, c.single, c.dbl};
    EXPECT_EQ(TextLiteral(c.raw, c.noQuotes, s), c.sql);
  }
}

TEST(SqlTemplates, PlaceholdersAreReplacedInOnePass) {
  using lr::sql::FillTemplate;
  using lr::sql::TemplateOperand;
  auto ops = [](std::initializer_list<const char16_t*> texts) {
    std::vector<TemplateOperand> v;
    // A null entry becomes a default operand, which stands for one that does not fill.
    for (const char16_t* t : texts) v.push_back(t ? TemplateOperand{true, t} : TemplateOperand{});
    return v;
  };
  // With inverted set, the filled text as a whole is wrapped in NOT (...). The twenty-digit
  // placeholder exceeds 64 bits, so a parser that wraps around could hit a valid index by mistake.
  struct Case {
    const char16_t* tmpl;
    std::vector<TemplateOperand> operands;
    bool inverted;
    std::u16string sql;
  } cases[] = {
      {u"{1} = {2}", ops({u"[T].[a]", u"1"}), false, u"[T].[a] = 1"},
      {u"{1} BETWEEN {2} AND {3}", ops({u"[T].[c]", u"1", u"9"}), true, u"NOT ([T].[c] BETWEEN 1 AND 9)"},
      // Text put in for {1} is never read as a placeholder.
      {u"{1} = {2}", ops({u"'{2}'", u"x"}), false, u"'{2}' = x"},
      {u"{1} LIKE '%{2}%'", ops({u"[T].[b]", u"{1}"}), false, u"[T].[b] LIKE '%{1}%'"},
      // Every occurrence is filled.
      {u"{1} > {2} OR {1} IS NULL", ops({u"a", u"0"}), false, u"a > 0 OR a IS NULL"},
      // An operand that does not fill keeps its placeholder; so does one past the list.
      {u"{1} = {2} {3}", ops({u"a", nullptr}), false, u"a = {2} {3}"},
      // Odd braces stay.
      {u"{0} {} {x} {1", ops({u"a"}), false, u"{0} {} {x} {1"},
      {u"{01}", ops({u"a"}), false, u"{01}"},
      {u"{99999999999999999999}", ops({u"a"}), false, u"{99999999999999999999}"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillTemplate(c.tmpl, c.operands, c.inverted), c.sql);

  // Ten and more operands: {1} never touches {10}.
  std::vector<TemplateOperand> many;
  std::u16string tmpl, expected;
  for (int i = 1; i <= 12; ++i) {
    many.push_back({true, u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i - 1))});
    // Builds the number from an optional "1" and the last digit, so 12 gives {12}; this holds up
    // to 19.
    tmpl += u"{" + std::u16string(i >= 10 ? u"1" : u"") + static_cast<char16_t>(u'0' + i % 10) + u"},";
    expected += many.back().text + u",";
  }
  EXPECT_EQ(FillTemplate(tmpl, many, false), expected);
}

TEST(SqlTemplates, JoinedConditions) {
  using lr::sql::JoinConditions;
  EXPECT_EQ(JoinConditions({u"a = 1", u"b = 2"}, u"and", false), u"(a = 1) and (b = 2)");
  EXPECT_EQ(JoinConditions({u"", u"a = 1", u"", u"b = 2"}, u"or", false), u"(a = 1) or (b = 2)");
  // The NOT has its own parentheses around the joined list, hence the double pair even for one
  // condition.
  EXPECT_EQ(JoinConditions({u"a = 1"}, u"or", true), u"NOT ((a = 1))");
  // With nothing left to join, the inversion is dropped too, as NOT () would not be valid SQL.
  EXPECT_EQ(JoinConditions({u"", u""}, u"and", true), u"");
  EXPECT_EQ(JoinConditions({}, u"and", false), u"");
}

}  // namespace
