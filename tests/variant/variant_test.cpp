// VARIANT conversions under en-US and de-DE, DECIMAL, dates and VarCmp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "com/types.h"
#include "com/varconv.h"
#include "locale/nls.h"

namespace {

// The two locales swap the roles of period and comma: 12.5 is twelve and a half under kUS, but 125
// under kDE, where the period groups digits. They also order dates differently, month first
// against day first.
constexpr LCID kUS = 0x0409;
constexpr LCID kDE = 0x0407;

std::string U8(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else {
      char b[12];
      std::snprintf(b, sizeof b, "<%04X>", static_cast<unsigned>(c));
      r += b;
    }
  }
  return r;
}

// Owns a VARIANT for the length of a scope. It starts as VT_EMPTY, and the destructor frees a BSTR
// or releases an object it holds. Copying is deleted because two copies would free the same BSTR.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  // Lets &src be passed where an API wants a VARIANT pointer. The address of the Var object itself
  // cannot be taken with a plain & because of this.
  VARIANT* operator&() { return &v; }
  VARIANT* operator->() { return &v; }
};

// Overwrites v without clearing it, so v must not own a string or object at that point. The new
// BSTR belongs to v and is freed when v is cleared.
void SetText(VARIANT* v, const char16_t* s) {
  v->vt = VT_BSTR;
  v->bstrVal = SysAllocString(s);
}

// The value of a converted variant as text, printed here without the
// conversions under test.
std::string Show(const VARIANT& v) {
  char b[96];
  switch (v.vt) {
    // The cast to signed char is needed because plain char is unsigned on some platforms, where -5
    // would print as 251.
    case VT_I1: return std::to_string(static_cast<int>(static_cast<signed char>(v.cVal)));
    case VT_UI1: return std::to_string(v.bVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_INT: return std::to_string(v.intVal);
    case VT_UINT: return std::to_string(v.uintVal);
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI8: return std::to_string(v.ullVal);
    case VT_BOOL: return std::to_string(v.boolVal);
    // Nine significant digits tell any two floats apart, and seventeen on the next line do so for
    // doubles. That is why 0.1 is expected as 0.100000001 and as 0.10000000000000001: the digits
    // show the stored value, not the rounded text.
    case VT_R4: std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v.fltVal)); return b;
    case VT_R8: std::snprintf(b, sizeof b, "%.17g", v.dblVal); return b;
    // Eight decimals of a day are a little under one millisecond, fine enough for the times in the
    // tables: 11:30 PM is 0.97916667.
    case VT_DATE: std::snprintf(b, sizeof b, "%.8f", v.date); return b;
    // Prints the raw integer, which counts ten-thousandths: cy:122500 is 12.25.
    case VT_CY: return "cy:" + std::to_string(v.cyVal.int64);
    case VT_DECIMAL: {
      // A DECIMAL holds a 96-bit integer, Hi32 above Lo64, so a 128-bit type is needed to divide
      // it.
      unsigned __int128 m = (static_cast<unsigned __int128>(v.decVal.Hi32) << 64) | v.decVal.Lo64;
      std::string digits;
      // Takes digits from the low end and inserts them in front. The loop tests at the end so that
      // zero still yields one digit.
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
      } while (m);
      // The scale is printed as stored and trailing zeros are kept, so 12.5 is 125e-1 and 12.50
      // would be 1250e-2. The tables can thus check the scale and not just the value.
      return std::string(v.decVal.sign ? "-" : "") + digits + "e-" + std::to_string(v.decVal.scale);
    }
    case VT_BSTR: return "'" + U8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) + "'";
    default: return "vt" + std::to_string(v.vt);
  }
}

// ---------------------------------------------------------------------------
// Text to values
// ---------------------------------------------------------------------------
struct FromText {
  LCID lcid;
  const char16_t* text;
  VARTYPE vt;
  HRESULT hr;
  const char* value;  // Show() of the result when hr is S_OK
};

class TextToValue : public ::testing::TestWithParam<FromText> {};

TEST_P(TextToValue, Converts) {
  const FromText& c = GetParam();
  // dst starts as VT_EMPTY, and the failure branch below relies on that to see that a failed
  // conversion wrote nothing.
  Var src, dst;
  SetText(&src, c.text);
  HRESULT hr = VariantChangeTypeEx(&dst, &src, c.lcid, 0, c.vt);
  // Stops at a wrong result code, since the checks that follow depend on which outcome the row
  // expects.
  ASSERT_EQ(hr, c.hr) << U8(c.text) << " -> vt " << c.vt;
  if (c.hr == S_OK) {
    EXPECT_EQ(dst->vt, c.vt);
    EXPECT_EQ(Show(dst.v), c.value) << U8(c.text);
  } else {
    EXPECT_EQ(dst->vt, VT_EMPTY) << "the destination changes only on success";
  }
}

const FromText kFromText[] = {
    // Integers: plain, blanks, sign, rounding half to even, range.
    {kUS, u"12", VT_I4, S_OK, "12"},
    {kUS, u"  -7 ", VT_I4, S_OK, "-7"},
    {kUS, u"+0042", VT_I2, S_OK, "42"},
    {kUS, u"12.5", VT_I4, S_OK, "12"},
    {kUS, u"13.5", VT_I4, S_OK, "14"},
    {kUS, u"-12.5", VT_I4, S_OK, "-12"},
    {kUS, u"12.51", VT_I4, S_OK, "13"},
    {kUS, u"0.5", VT_UI1, S_OK, "0"},
    {kUS, u"-0.4", VT_UI4, S_OK, "0"},
    {kUS, u"1,234,567", VT_I4, S_OK, "1234567"},
    {kUS, u"1.5e3", VT_I4, S_OK, "1500"},
    {kUS, u"2147483647", VT_I4, S_OK, "2147483647"},
    {kUS, u"-2147483648", VT_INT, S_OK, "-2147483648"},
    {kUS, u"2147483648", VT_I4, DISP_E_OVERFLOW, ""},
    {kUS, u"2147483647.5", VT_I4, DISP_E_OVERFLOW, ""},
    {kUS, u"127", VT_I1, S_OK, "127"},
    {kUS, u"128", VT_I1, DISP_E_OVERFLOW, ""},
    {kUS, u"255", VT_UI1, S_OK, "255"},
    {kUS, u"256", VT_UI1, DISP_E_OVERFLOW, ""},
    {kUS, u"-1", VT_UI2, DISP_E_OVERFLOW, ""},
    {kUS, u"65535", VT_UI2, S_OK, "65535"},
    {kUS, u"4294967295", VT_UI4, S_OK, "4294967295"},
    {kUS, u"4294967295", VT_UINT, S_OK, "4294967295"},
    {kUS, u"-9223372036854775808", VT_I8, S_OK, "-9223372036854775808"},
    {kUS, u"9223372036854775808", VT_I8, DISP_E_OVERFLOW, ""},
    {kUS, u"18446744073709551615", VT_UI8, S_OK, "18446744073709551615"},
    {kUS, u"18446744073709551616", VT_UI8, DISP_E_OVERFLOW, ""},
    {kUS, u"1e30", VT_I8, DISP_E_OVERFLOW, ""},
    {kUS, u"abc", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"12abc", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"1 2", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"1e", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"12,5", VT_I4, S_OK, "125"},  // a separator between digits groups them
    // de-DE: the comma is the decimal separator, the period groups.
    {kDE, u"12,5", VT_I4, S_OK, "12"},
    {kDE, u"1.234", VT_I4, S_OK, "1234"},
    {kDE, u"12.5", VT_I4, S_OK, "125"},
    {kDE, u"-3,5", VT_I2, S_OK, "-4"},
    // Doubles and floats.
    {kUS, u"1234.5", VT_R8, S_OK, "1234.5"},
    {kUS, u"0.1", VT_R8, S_OK, "0.10000000000000001"},
    {kUS, u"-1.25E-3", VT_R8, S_OK, "-0.00125"},
    {kUS, u"1,234.5", VT_R8, S_OK, "1234.5"},
    {kUS, u"1e309", VT_R8, DISP_E_OVERFLOW, ""},
    {kUS, u"1e-400", VT_R8, S_OK, "0"},
    {kDE, u"1234,5", VT_R8, S_OK, "1234.5"},
    {kDE, u"1.234,5", VT_R8, S_OK, "1234.5"},
    {kDE, u"1234.5", VT_R8, S_OK, "12345"},
    {kUS, u"0.1", VT_R4, S_OK, "0.100000001"},
    {kUS, u"3.5e38", VT_R4, DISP_E_OVERFLOW, ""},
    {kUS, u"x1", VT_R8, DISP_E_TYPEMISMATCH, ""},
    // Currency: four decimals, the fifth rounds half to even.
    {kUS, u"12.25", VT_CY, S_OK, "cy:122500"},
    {kUS, u"0.00005", VT_CY, S_OK, "cy:0"},
    {kUS, u"0.00015", VT_CY, S_OK, "cy:2"},
    {kUS, u"-1.23456", VT_CY, S_OK, "cy:-12346"},
    {kDE, u"12,05", VT_CY, S_OK, "cy:120500"},
    {kUS, u"922337203685477.5807", VT_CY, S_OK, "cy:9223372036854775807"},
    {kUS, u"922337203685477.5808", VT_CY, DISP_E_OVERFLOW, ""},
    // DECIMAL: exact digits and scale.
    {kUS, u"12.5", VT_DECIMAL, S_OK, "125e-1"},
    {kDE, u"12,5", VT_DECIMAL, S_OK, "125e-1"},
    {kUS, u"-0.001", VT_DECIMAL, S_OK, "-1e-3"},
    {kUS, u"12345678901234567890123456789", VT_DECIMAL, S_OK, "12345678901234567890123456789e-0"},
    {kUS, u"79228162514264337593543950335", VT_DECIMAL, S_OK, "79228162514264337593543950335e-0"},
    {kUS, u"79228162514264337593543950336", VT_DECIMAL, DISP_E_OVERFLOW, ""},
    {kUS, u"1.2345678901234567890123456789", VT_DECIMAL, S_OK, "12345678901234567890123456789e-28"},
    {kUS, u"7.9228162514264337593543950335", VT_DECIMAL, S_OK, "79228162514264337593543950335e-28"},
    {kUS, u"9.99999999999999999999999999995", VT_DECIMAL, S_OK, "10000000000000000000000000000e-27"},
    {kUS, u"2.5e-28", VT_DECIMAL, S_OK, "2e-28"},
    {kUS, u"12e3", VT_DECIMAL, S_OK, "12000e-0"},
    {kUS, u"ten", VT_DECIMAL, DISP_E_TYPEMISMATCH, ""},
    // Booleans.
    {kUS, u"-1", VT_BOOL, S_OK, "-1"},
    {kUS, u"0", VT_BOOL, S_OK, "0"},
    {kUS, u"1", VT_BOOL, S_OK, "-1"},
    {kUS, u"0.0", VT_BOOL, S_OK, "0"},
    {kUS, u"2.5", VT_BOOL, S_OK, "-1"},
    {kUS, u"True", VT_BOOL, S_OK, "-1"},
    {kUS, u"FALSE", VT_BOOL, S_OK, "0"},
    {kDE, u"true", VT_BOOL, S_OK, "-1"},
    {kUS, u"yes", VT_BOOL, DISP_E_TYPEMISMATCH, ""},
    // Dates: short date of the locale, ISO 8601, optional time.
    {kUS, u"1/2/2020", VT_DATE, S_OK, "43832.00000000"},
    {kUS, u"1/2/20", VT_DATE, S_OK, "43832.00000000"},
    {kUS, u"12/31/1999 11:30 PM", VT_DATE, S_OK, "36525.97916667"},
    {kUS, u"12/31/99 12:00:00 AM", VT_DATE, S_OK, "36525.00000000"},
    {kUS, u"7/4/1930 13:15:30", VT_DATE, S_OK, "11143.55243056"},
    {kUS, u"7/4/29", VT_DATE, S_OK, "47303.00000000"},
    {kUS, u"2020-01-02", VT_DATE, S_OK, "43832.00000000"},
    {kUS, u"2020-01-02T06:00:00", VT_DATE, S_OK, "43832.25000000"},
    {kUS, u"2020-01-02 18:00", VT_DATE, S_OK, "43832.75000000"},
    {kUS, u"2020-01-02T00:00:43.2", VT_DATE, S_OK, "43832.00050000"},
    {kUS, u"6:00 pm", VT_DATE, S_OK, "0.75000000"},
    {kUS, u"12:00:00 PM", VT_DATE, S_OK, "0.50000000"},
    {kUS, u"12/29/1899 06:00", VT_DATE, S_OK, "-1.25000000"},
    {kDE, u"02.01.2020", VT_DATE, S_OK, "43832.00000000"},
    {kDE, u"2.1.20 18:00:00", VT_DATE, S_OK, "43832.75000000"},
    {kDE, u"2020-01-02", VT_DATE, S_OK, "43832.00000000"},
    {kUS, u"2/30/2020", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"13/1/2020", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"1/2/2020 25:00", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"1/2/2020 13:00 PM", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"1/2", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"43832", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kUS, u"someday", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {kDE, u"1/2/2020T10:00", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    // Text to text is a copy.
    {kUS, u"a\u00e4", VT_BSTR, S_OK, "'a<00E4>'"},
};

// Each row runs as a test of its own, so one failure does not hide the rows after it. The tests
// are numbered by position, and inserting a row shifts the numbers of those that follow.
INSTANTIATE_TEST_SUITE_P(Table, TextToValue, ::testing::ValuesIn(kFromText));

// ---------------------------------------------------------------------------
// Values to text
// ---------------------------------------------------------------------------
struct ToTextCase {
  LCID lcid;
  // Fills a freshly initialised VARIANT. It is a plain function pointer, so the lambdas in the
  // table must not capture anything.
  void (*make)(VARIANT*);
  const char* text;
};

class ValueToText : public ::testing::TestWithParam<ToTextCase> {};

TEST_P(ValueToText, Converts) {
  const ToTextCase& c = GetParam();
  Var src, dst;
  c.make(&src);
  ASSERT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, 0, VT_BSTR), S_OK) << c.text;
  ASSERT_EQ(dst->vt, VT_BSTR);
  // Show puts quotes around a BSTR, so the expected text is quoted here as well. With them an
  // empty result appears as '' and can be told from no output.
  EXPECT_EQ(Show(dst.v), std::string("'") + c.text + "'");
}

// The value is (hi * 2^64 + lo) / 10^scale, negated if neg is set: lo 125 with scale 1 is 12.5,
// and hi 1 with lo 0 is 2^64. The scale is not checked.
void Dec(VARIANT* v, bool neg, unsigned long long lo, unsigned hi, int scale) {
  DECIMAL d{};
  d.Lo64 = lo;
  d.Hi32 = hi;
  d.scale = static_cast<BYTE>(scale);
  d.sign = neg ? DECIMAL_NEG : 0;
  v->decVal = d;
  // The type is set after the value because DECIMAL fills the whole VARIANT and its reserved first
  // field lies on top of vt. In the other order the copy would overwrite VT_DECIMAL with zero,
  // which is VT_EMPTY.
  v->vt = VT_DECIMAL;
}

// Doubles switch to an exponent from 1E+15 upwards and for small values such as 1E-05, while
// -0.0001 is still written out. Trailing zeros go: a currency of 1000000 is 100, and 1250 with
// scale 2 is 12.5. A DECIMAL zero loses its sign. The date 43832.999999 lies less than a tenth of
// a second before midnight; rounded to the second it becomes the next day, and midnight shows no
// time.
const ToTextCase kToText[] = {
    {kUS, [](VARIANT* v) { v->vt = VT_I4; v->lVal = -123456; }, "-123456"},
    {kDE, [](VARIANT* v) { v->vt = VT_I4; v->lVal = 1234567; }, "1234567"},
    {kUS, [](VARIANT* v) { v->vt = VT_I1; v->cVal = static_cast<CHAR>(-5); }, "-5"},
    {kUS, [](VARIANT* v) { v->vt = VT_UI1; v->bVal = 200; }, "200"},
    {kUS, [](VARIANT* v) { v->vt = VT_UI4; v->ulVal = 4294967295u; }, "4294967295"},
    {kUS, [](VARIANT* v) { v->vt = VT_I8; v->llVal = INT64_MIN; }, "-9223372036854775808"},
    {kUS, [](VARIANT* v) { v->vt = VT_UI8; v->ullVal = UINT64_MAX; }, "18446744073709551615"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1234.5; }, "1234.5"},
    {kDE, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1234.5; }, "1234,5"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 0.1; }, "0.1"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 0.1 + 0.2; }, "0.30000000000000004"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = -0.0001; }, "-0.0001"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1e-5; }, "1E-05"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 123456789012345.0; }, "123456789012345"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1e15; }, "1E+15"},
    {kDE, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = -2.5e100; }, "-2,5E+100"},
    {kUS, [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 0; }, "0"},
    {kUS, [](VARIANT* v) { v->vt = VT_R4; v->fltVal = 0.1f; }, "0.1"},
    {kDE, [](VARIANT* v) { v->vt = VT_R4; v->fltVal = 3.25f; }, "3,25"},
    {kUS, [](VARIANT* v) { v->vt = VT_R4; v->fltVal = 16777216.0f; }, "1.6777216E+07"},
    {kUS, [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 122500; }, "12.25"},
    {kDE, [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 120500; }, "12,05"},
    {kUS, [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = -5000; }, "-0.5"},
    {kUS, [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 1000000; }, "100"},
    {kUS, [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 0; }, "0"},
    {kUS, [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = INT64_MIN; }, "-922337203685477.5808"},
    {kUS, [](VARIANT* v) { Dec(v, false, 125, 0, 1); }, "12.5"},
    {kDE, [](VARIANT* v) { Dec(v, false, 125, 0, 1); }, "12,5"},
    {kUS, [](VARIANT* v) { Dec(v, false, 1250, 0, 2); }, "12.5"},
    {kUS, [](VARIANT* v) { Dec(v, true, 5, 0, 3); }, "-0.005"},
    {kUS, [](VARIANT* v) { Dec(v, true, 0, 0, 3); }, "0"},
    {kUS, [](VARIANT* v) { Dec(v, false, ~0ull, ~0u, 0); }, "79228162514264337593543950335"},
    {kUS, [](VARIANT* v) { Dec(v, false, ~0ull, ~0u, 28); }, "7.9228162514264337593543950335"},
    {kUS, [](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_TRUE; }, "-1"},
    {kDE, [](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_FALSE; }, "0"},
    {kUS, [](VARIANT* v) { v->vt = VT_EMPTY; }, ""},
    // Dates: short date, then the long time unless it is midnight; the time
    // alone on day zero.
    {kUS, [](VARIANT* v) { v->vt = VT_DATE; v->date = 43832.0; }, "1/2/2020"},
    {kUS, [](VARIANT* v) { v->vt = VT_DATE; v->date = 43832.75; }, "1/2/2020 6:00:00 PM"},
    {kDE, [](VARIANT* v) { v->vt = VT_DATE; v->date = 43832.75; }, "02.01.2020 18:00:00"},
    {kUS, [](VARIANT* v) { v->vt = VT_DATE; v->date = 0.5; }, "12:00:00 PM"},
    {kDE, [](VARIANT* v) { v->vt = VT_DATE; v->date = 0.0; }, "00:00:00"},
    {kUS, [](VARIANT* v) { v->vt = VT_DATE; v->date = -1.25; }, "12/29/1899 6:00:00 AM"},
    {kUS, [](VARIANT* v) { v->vt = VT_DATE; v->date = 43832.999999; }, "1/3/2020"},
};

INSTANTIATE_TEST_SUITE_P(Table, ValueToText, ::testing::ValuesIn(kToText));

// Whatever a number type turns into as text reads back to the same value.
TEST(VariantConversion, NumbersRoundTripThroughText) {
  // Includes the largest finite double, the smallest one above zero, and 1/3, which has no finite
  // binary or decimal form. Text with too few digits would read back as a neighbouring value.
  const double doubles[] = {0.1, 1.0 / 3, -2.5e-7, 6.02214076e23, 1.7976931348623157e308, 5e-324, 123456.789};
  // Writing and reading use the same locale, so both must agree on the separator: 123456.789 has a
  // comma under kDE, and there a period would be read as grouping.
  for (LCID lcid : {kUS, kDE}) {
    for (double d : doubles) {
      Var src, text, back;
      src->vt = VT_R8;
      src->dblVal = d;
      ASSERT_EQ(VariantChangeTypeEx(&text, &src, lcid, 0, VT_BSTR), S_OK);
      ASSERT_EQ(VariantChangeTypeEx(&back, &text, lcid, 0, VT_R8), S_OK) << Show(text.v);
      // Compares exactly and not within a tolerance, because a difference in the last bit is what
      // this test looks for.
      EXPECT_EQ(back->dblVal, d) << Show(text.v);
    }
    Var dec, text, back;
    SetText(&dec, lcid == kUS ? u"-1234567890.0987654321" : u"-1234567890,0987654321");
    // Source and destination are the same variant, so the text has to be read before it is
    // replaced. The number has twenty digits, more than a double can carry, so a detour through
    // VT_R8 would show in the text below.
    ASSERT_EQ(VariantChangeTypeEx(&dec, &dec, lcid, 0, VT_DECIMAL), S_OK);
    ASSERT_EQ(VariantChangeTypeEx(&text, &dec, lcid, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Show(text.v), lcid == kUS ? "'-1234567890.0987654321'" : "'-1234567890,0987654321'");
  }
}

// ---------------------------------------------------------------------------
// Between non-text types
// ---------------------------------------------------------------------------
TEST(VariantConversion, NumbersBetweenTypesRoundAndCheckRange) {
  struct Case {
    void (*make)(VARIANT*);
    VARTYPE vt;
    HRESULT hr;
    const char* value;
  };
  // A currency of 25000 is 2.5 and rounds to 2, 35000 is 3.5 and rounds to 4. A double of 0.1
  // becomes the DECIMAL 1e-1, its short decimal form and not its binary expansion. 2^40 still fits
  // a currency after scaling by 10000, 2^60 does not. VARIANT_TRUE gives 255 as VT_UI1, although
  // -1 as VT_I4 overflows VT_UI4. A date turned into an integer is rounded, so 43832.75 gives
  // 43833.
  const Case cases[] = {
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = 2.5; }, VT_I4, S_OK, "2"},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = -3.5; }, VT_I2, S_OK, "-4"},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1e10; }, VT_I4, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = NAN; }, VT_I4, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1e300; }, VT_R4, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = 0.1; }, VT_DECIMAL, S_OK, "1e-1"},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1.23456789; }, VT_CY, S_OK, "cy:12346"},
      {[](VARIANT* v) { v->vt = VT_R8; v->dblVal = 3e6; }, VT_DATE, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 25000; }, VT_I4, S_OK, "2"},
      {[](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 35000; }, VT_I4, S_OK, "4"},
      {[](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 122500; }, VT_DECIMAL, S_OK, "1225e-2"},
      {[](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 122500; }, VT_R8, S_OK, "12.25"},
      {[](VARIANT* v) { Dec(v, false, 125, 0, 1); }, VT_I4, S_OK, "12"},
      {[](VARIANT* v) { Dec(v, true, 135, 0, 1); }, VT_I4, S_OK, "-14"},
      {[](VARIANT* v) { Dec(v, false, 123456, 0, 5); }, VT_CY, S_OK, "cy:12346"},
      {[](VARIANT* v) { Dec(v, false, 9223372036854775807ull, 0, 0); }, VT_I8, S_OK, "9223372036854775807"},
      {[](VARIANT* v) { Dec(v, false, 9223372036854775808ull, 0, 0); }, VT_I8, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { Dec(v, false, 0, 1, 0); }, VT_UI8, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { Dec(v, false, 125, 0, 1); }, VT_R8, S_OK, "12.5"},
      {[](VARIANT* v) { Dec(v, false, 0, 0, 0); }, VT_BOOL, S_OK, "0"},
      {[](VARIANT* v) { v->vt = VT_I4; v->lVal = -1; }, VT_UI4, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_I4; v->lVal = 300; }, VT_UI1, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_UI8; v->ullVal = UINT64_MAX; }, VT_DECIMAL, S_OK, "18446744073709551615e-0"},
      {[](VARIANT* v) { v->vt = VT_I8; v->llVal = 1LL << 40; }, VT_CY, S_OK, "cy:10995116277760000"},
      {[](VARIANT* v) { v->vt = VT_I8; v->llVal = 1LL << 60; }, VT_CY, DISP_E_OVERFLOW, ""},
      {[](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_TRUE; }, VT_I4, S_OK, "-1"},
      {[](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_TRUE; }, VT_UI1, S_OK, "255"},
      {[](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_TRUE; }, VT_R8, S_OK, "-1"},
      {[](VARIANT* v) { v->vt = VT_I2; v->iVal = 7; }, VT_BOOL, S_OK, "-1"},
      {[](VARIANT* v) { v->vt = VT_EMPTY; }, VT_I4, S_OK, "0"},
      {[](VARIANT* v) { v->vt = VT_EMPTY; }, VT_BOOL, S_OK, "0"},
      {[](VARIANT* v) { v->vt = VT_EMPTY; }, VT_DATE, S_OK, "0.00000000"},
      {[](VARIANT* v) { v->vt = VT_I4; v->lVal = 43832; }, VT_DATE, S_OK, "43832.00000000"},
      {[](VARIANT* v) { v->vt = VT_DATE; v->date = 43832.75; }, VT_I4, S_OK, "43833"},
  };
  for (const Case& c : cases) {
    Var src, dst;
    c.make(&src);
    HRESULT hr = VariantChangeTypeEx(&dst, &src, kUS, 0, c.vt);
    EXPECT_EQ(hr, c.hr) << "vt " << src->vt << " -> " << c.vt;
    // The value is compared when both the actual and the expected result are S_OK. After a wrong
    // code it would only add a second failure about the same row.
    if (hr == S_OK && c.hr == S_OK) {
      EXPECT_EQ(Show(dst.v), c.value);
    }
  }
}

TEST(VariantConversion, NullEmptyAndTypesThatNothingConvertsTo) {
  // empty needs no setup, because Var starts as VT_EMPTY. VT_EMPTY and VT_NULL behave differently:
  // the first converts to zero or empty text, the second converts to nothing but itself.
  Var null, empty, num, dst;
  null->vt = VT_NULL;
  num->vt = VT_I4;
  num->lVal = 5;
  for (VARTYPE vt : {VT_I4, VT_BSTR, VT_BOOL, VT_DATE, VT_EMPTY, VT_DECIMAL})
    EXPECT_EQ(VariantChangeType(&dst, &null, 0, vt), DISP_E_TYPEMISMATCH) << vt;
  EXPECT_EQ(VariantChangeType(&dst, &null, 0, VT_NULL), S_OK);
  EXPECT_EQ(dst->vt, VT_NULL);
  EXPECT_EQ(VariantChangeType(&dst, &empty, 0, VT_BSTR), S_OK);
  ASSERT_EQ(dst->vt, VT_BSTR);
  // An empty variant yields an allocated string of length zero, not a null BSTR. Code that treats
  // the two alike would not see a change here, so both are checked.
  ASSERT_NE(dst->bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(dst->bstrVal), 0u);
  for (VARTYPE vt : {VT_ERROR, VT_DISPATCH, VT_UNKNOWN})
    EXPECT_EQ(VariantChangeType(&dst, &num, 0, vt), DISP_E_TYPEMISMATCH) << vt;
  // Requires some failure but leaves the code open, unlike the loop above, which expects a type
  // mismatch.
  for (VARTYPE vt : {VT_VARIANT, VT_CLSID, VT_USERDEFINED})
    EXPECT_TRUE(FAILED(VariantChangeType(&dst, &num, 0, vt))) << vt;
  EXPECT_EQ(VariantChangeType(&dst, &num, 0, static_cast<VARTYPE>(VT_ARRAY | VT_UI1)), DISP_E_BADVARTYPE);
  Var err;
  err->vt = VT_ERROR;
  // DISP_E_PARAMNOTFOUND is how Automation marks an optional argument that was left out. Such a
  // variant must not turn into text, but copying it as VT_ERROR has to keep the code.
  err->scode = DISP_E_PARAMNOTFOUND;
  EXPECT_EQ(VariantChangeType(&dst, &err, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&dst, &err, 0, VT_ERROR), S_OK);
  EXPECT_EQ(dst->scode, DISP_E_PARAMNOTFOUND);
}

TEST(VariantConversion, ReferencesAreReadAndTheSourceMayBeTheDestination) {
  LONG l = 42;
  Var ref, dst;
  // The variant points at the local l and does not own it; clearing a VT_BYREF variant frees
  // nothing.
  ref->vt = VT_BYREF | VT_I4;
  ref->plVal = &l;
  ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(dst.v), "'42'");

  BSTR text = SysAllocString(u"17");
  VARIANT inner;
  inner.vt = VT_BYREF | VT_BSTR;
  inner.pbstrVal = &text;
  // Two references in a row: outer points to inner, and inner points to the BSTR variable text.
  // The conversion has to follow both before it can read 17.
  Var outer;
  outer->vt = VT_BYREF | VT_VARIANT;
  outer->pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&dst, &outer, 0, VT_I2), S_OK);
  EXPECT_EQ(Show(dst.v), "17");
  // Freed by hand, because inner and outer merely refer to the string.
  SysFreeString(text);

  Var self;
  SetText(&self, u"12.5");
  // The text 12.5 is read under kUS and replaced by a double in the same variant. The next step
  // writes that double back as text under kDE, which gives 12,5.
  ASSERT_EQ(VariantChangeTypeEx(&self, &self, kUS, 0, VT_R8), S_OK);
  EXPECT_EQ(Show(self.v), "12.5");
  ASSERT_EQ(VariantChangeTypeEx(&self, &self, kDE, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(self.v), "'12,5'");
  // A failed conversion leaves the destination (here the source) alone.
  SetText(&dst, u"keep");
  Var bad;
  SetText(&bad, u"abc");
  EXPECT_EQ(VariantChangeType(&dst, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Show(dst.v), "'keep'");
}

// VariantChangeType works in the user default locale, which tests can pin.
TEST(VariantConversion, PlainFormFollowsTheUserDefaultLocale) {
  // The locale is state outside the call, so the same source gives different text before and after
  // the switch. The test leaves kUS set as the default when it ends.
  ASSERT_TRUE(lr::nls::SetUserDefaultLcid(kDE));
  Var src, dst;
  src->vt = VT_R8;
  src->dblVal = 0.5;
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(dst.v), "'0,5'");
  ASSERT_TRUE(lr::nls::SetUserDefaultLcid(kUS));
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(dst.v), "'0.5'");
  // The form with an explicit locale refuses an id it does not know instead of falling back to the
  // default locale.
  EXPECT_EQ(VariantChangeTypeEx(&dst, &src, 0x1234, 0, VT_BSTR), E_INVALIDARG);
}

// An object converts through its value property.
struct ValueObject : IDispatch {
  // Starts at one for the test's own hold on the object, so the count must be back at one when the
  // variants have let go.
  LONG refs = 1;
  VARIANT value;
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    // On an unknown interface the out pointer is set to null first, as COM requires, so a caller
    // cannot use a stale value.
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // Does not delete the object at zero, because it lives on the test's stack. The count is there
  // to be inspected.
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names are not needed: the value property is reached through the fixed id DISPID_VALUE, without
  // a lookup.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    // VariantCopy clears result before writing, so the caller has to pass an initialised variant.
    // The caller then owns the copy, independent of value.
    return VariantCopy(result, &value);
  }
};

TEST(VariantConversion, ObjectsConvertThroughTheirValueProperty) {
  ValueObject obj;
  VariantInit(&obj.value);
  obj.value.vt = VT_I4;
  obj.value.lVal = 99;
  Var src, dst;
  src->vt = VT_DISPATCH;
  src->pdispVal = &obj;
  // Assigning the raw pointer does not count as a reference, but clearing src will release one.
  // This call balances it and brings the count to two.
  obj.AddRef();
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(dst.v), "'99'");
  // VARIANT_NOVALUEPROP forbids asking the object for its value, and an object has no other way to
  // become text.
  EXPECT_EQ(VariantChangeType(&dst, &src, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), S_OK);  // a copy
  EXPECT_EQ(dst->pdispVal, &obj);
  // Both variants are cleared here and not left to their destructors, so the count can be checked
  // while obj still exists. The copy in dst had raised it to three; the two releases bring it back
  // to one. The destructors later find VT_EMPTY and do nothing.
  VariantClear(&dst);
  VariantClear(&src);
  EXPECT_EQ(obj.refs, 1) << "every reference taken was released";
  Var nullObj;
  nullObj->vt = VT_DISPATCH;
  nullObj->pdispVal = nullptr;
  EXPECT_EQ(VariantChangeType(&dst, &nullObj, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

// ---------------------------------------------------------------------------
// DECIMAL helpers, dates and comparison
// ---------------------------------------------------------------------------
TEST(Decimal, TextAndComparisonAreExact) {
  DECIMAL a, b;
  ASSERT_EQ(VarDecFromStr(u"0.1", kUS, 0, &a), S_OK);
  // Differs from 0.1 far beyond the precision of a double, so a comparison through VT_R8 would
  // call the two equal.
  ASSERT_EQ(VarDecFromStr(u"0.10000000000000000000000001", kUS, 0, &b), S_OK);
  // VARCMP_LT has the value 0, the same as S_OK. Success of a comparison therefore does not mean
  // equality, and results have to be checked against the VARCMP names.
  EXPECT_EQ(VarDecCmp(&a, &b), VARCMP_LT);
  EXPECT_EQ(VarDecCmp(&b, &a), VARCMP_GT);
  ASSERT_EQ(VarDecFromStr(u"0,100", kDE, 0, &b), S_OK);
  EXPECT_EQ(VarDecCmp(&a, &b), VARCMP_EQ) << "scale does not matter";
  DECIMAL negZero{}, zero{};
  // Zero with the sign bit set against zero with scale 5: neither the sign nor the scale of a zero
  // may affect the order.
  negZero.sign = DECIMAL_NEG;
  zero.scale = 5;
  EXPECT_EQ(VarDecCmp(&negZero, &zero), VARCMP_EQ);
  ASSERT_EQ(VarDecFromStr(u"-79228162514264337593543950335", kUS, 0, &a), S_OK);
  ASSERT_EQ(VarDecFromStr(u"-79228162514264337593543950334", kUS, 0, &b), S_OK);
  // Both numbers are negative, so the larger magnitude is the smaller value. They sit at the
  // 96-bit limit and differ by one in the last digit.
  EXPECT_EQ(VarDecCmp(&a, &b), VARCMP_LT);
  BSTR text = nullptr;
  ASSERT_EQ(VarBstrFromDec(&a, kDE, 0, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"-79228162514264337593543950335");
  SysFreeString(text);
  DECIMAL bad{};
  // The largest valid scale is 28. An invalid operand must give an error and not one of the
  // comparison results.
  bad.scale = 29;
  EXPECT_EQ(VarDecCmp(&bad, &a), E_INVALIDARG);
  EXPECT_EQ(VarBstrFromDec(&bad, kUS, 0, &text), E_INVALIDARG);
}

TEST(VarCmpTest, ComparesNumbersOfAnyTypeTextAndNull) {
  // Builds fresh operands for each comparison and clears them afterwards, so the makers below can
  // be reused in any combination. The locale is fixed to kUS, which matters when text is read as a
  // number or date.
  auto cmp = [](void (*l)(VARIANT*), void (*r)(VARIANT*), ULONG flags = 0) {
    Var a, b;
    l(&a);
    r(&b);
    return VarCmp(&a, &b, kUS, flags);
  };
  auto i4 = [](VARIANT* v) { v->vt = VT_I4; v->lVal = 12; };
  auto r8 = [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 12.5; };
  auto dec125 = [](VARIANT* v) { Dec(v, false, 125, 0, 1); };
  auto dec1250 = [](VARIANT* v) { Dec(v, false, 1250, 0, 2); };
  // 125000 ten-thousandths are 12.5, the same value as r8, dec125, dec1250 and text in other
  // types.
  auto cy = [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 125000; };
  // 2^64 - 1, one less than bigDec. As doubles both become 2^64 and would compare as equal.
  auto big = [](VARIANT* v) { v->vt = VT_UI8; v->ullVal = UINT64_MAX; };
  auto bigDec = [](VARIANT* v) { Dec(v, false, 0, 1, 0); };  // 2^64
  auto text = [](VARIANT* v) { SetText(v, u"12.5"); };
  auto abc = [](VARIANT* v) { SetText(v, u"abc"); };
  auto ABD = [](VARIANT* v) { SetText(v, u"ABD"); };
  auto null = [](VARIANT* v) { v->vt = VT_NULL; };
  auto empty = [](VARIANT* v) { v->vt = VT_EMPTY; };
  EXPECT_EQ(cmp(i4, r8), VARCMP_LT);
  EXPECT_EQ(cmp(r8, dec125), VARCMP_EQ);
  EXPECT_EQ(cmp(dec125, dec1250), VARCMP_EQ);
  EXPECT_EQ(cmp(dec125, cy), VARCMP_EQ);
  EXPECT_EQ(cmp(dec125, i4), VARCMP_GT);
  EXPECT_EQ(cmp(big, bigDec), VARCMP_LT) << "exact beyond the precision of a double";
  EXPECT_EQ(cmp(text, dec125), VARCMP_EQ);
  EXPECT_EQ(cmp(abc, i4), DISP_E_TYPEMISMATCH);
  // The letters alone put abc before ABD, because c comes before d. Without the flag the
  // difference in case decides and the result is the opposite.
  EXPECT_EQ(cmp(abc, ABD), VARCMP_GT);
  EXPECT_EQ(cmp(abc, ABD, NORM_IGNORECASE), VARCMP_LT);
  EXPECT_EQ(cmp(null, i4), VARCMP_NULL);
  // An empty variant counts as 0 against a number and as empty text against a string, so it is
  // less than 12 and less than abc.
  EXPECT_EQ(cmp(empty, i4), VARCMP_LT);
  EXPECT_EQ(cmp(empty, abc), VARCMP_LT);
  auto date = [](VARIANT* v) { v->vt = VT_DATE; v->date = 43832.5; };
  auto dateText = [](VARIANT* v) { SetText(v, u"1/2/2020 12:00 PM"); };
  EXPECT_EQ(cmp(date, dateText), VARCMP_EQ);
  // Compared with a date, text is read as a date. 12.5 is a number but no date, so this is a
  // mismatch and not an order.
  EXPECT_EQ(cmp(date, text), DISP_E_TYPEMISMATCH);
}

TEST(DateTest, SystemTimeRoundTripsAndRejectsBadValues) {
  struct Case {
    // The third member of SYSTEMTIME is the day of the week, counted from Sunday as 0, and the day
    // of the month comes after it. {2020, 1, 4, 2, 18} is Thursday, 2 January 2020, at 18:00.
    SYSTEMTIME st;
    double date;
  };
  // Day zero is 30 December 1899. Before it, the whole part counts days backwards while the
  // fraction still counts forward from midnight: 29 December at 6:00 is day -1 with 0.25 attached,
  // hence -1.25 and not -0.75. The years 100 and 9999 are the ends of the range.
  const Case cases[] = {
      {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0},
      {{2020, 1, 4, 2, 18, 0, 0, 0}, 43832.75},
      {{1899, 12, 5, 29, 6, 0, 0, 0}, -1.25},
      {{100, 1, 5, 1, 0, 0, 0, 0}, -657434.0},
      {{9999, 12, 5, 31, 0, 0, 0, 0}, 2958465.0},
      {{2000, 2, 2, 29, 12, 0, 0, 0}, 36585.5},
  };
  for (const Case& c : cases) {
    double d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &d));
    EXPECT_DOUBLE_EQ(d, c.date);
    SYSTEMTIME back{};
    // Converts the expected date and not the d computed above, so each direction is checked on its
    // own and two errors cannot cancel out.
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek) << c.date;
    EXPECT_EQ(back.wHour, c.st.wHour);
  }
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(43832.0 + 59.6 / 86400, &st));  // rounds to the second
  // 59.6 seconds round to 60, which must carry into the minute: the time is 00:01:00 and not a
  // second of 60.
  EXPECT_EQ(st.wMinute, 1);
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_EQ(st.wMilliseconds, 0);
  // One day after 31 December 9999; the next line takes the day before 1 January 100.
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
  // NaN makes comparisons with both limits false, so a check for values below or above the range
  // would let it through.
  EXPECT_FALSE(VariantTimeToSystemTime(NAN, &st));
  double d = 0;
  // In order: 29 February in a year that is no leap year, month 13, a year below 100, and hour 24.
  // Each has one bad field, so each check is tested alone.
  const SYSTEMTIME bad[] = {{2019, 2, 0, 29, 0, 0, 0, 0}, {2020, 13, 0, 1, 0, 0, 0, 0},
                            {99, 1, 0, 1, 0, 0, 0, 0},    {2020, 1, 0, 1, 24, 0, 0, 0}};
  for (const SYSTEMTIME& b : bad) EXPECT_FALSE(SystemTimeToVariantTime(&b, &d)) << b.wYear;
}

}  // namespace
