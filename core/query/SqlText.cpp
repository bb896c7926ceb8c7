/*
 * Builds pieces of SQL text from values and operator templates. A number goes through NumberText,
 * which picks a formatter by variant type and, for types without one, takes the value's own text
 * and lets IsPlainNumber accept or refuse it; FormatNumberSQL hands the result out as a BSTR. Text
 * constants are escaped by AppendEscaped. FillTemplate and JoinConditions only assemble: they
 * escape nothing, so operands and conditions must arrive as finished SQL. The functions share no
 * state.
 */
#include "query/SqlText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "com/comerror.h"
#include "com/wrappers.h"

namespace {

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

template <class T>
std::u16string Digits(T value) {
  // 48 characters exceed the longest result for the types used here, 20 for a 64-bit integer and
  // 24 for a double in its shortest form, so to_chars cannot run out of room.
  char buf[48];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return Ascii(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// The shortest text that reads back as the same value: fixed notation where
// that is as short, else scientific ("1.5e+20"); never a locale's marks.
template <class F>
HRESULT FloatText(F value, std::u16string* out) {
  // to_chars would write "inf" or "nan" here, which are not SQL numbers.
  if (!std::isfinite(value)) return E_INVALIDARG;
  *out = Digits(value);
  return S_OK;
}

// A currency amount (units of 1/10000): the integer digits (none for a
// zero integer part), then "." and the fraction without trailing zeros.
std::u16string CurrencyText(std::int64_t units) {
  // A zero amount would skip both parts below and come out as empty text.
  if (units == 0) return u"0";
  // The magnitude as unsigned, so that the most negative amount is right.
  std::uint64_t magnitude = units < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(units)
                                      : static_cast<std::uint64_t>(units);
  std::uint64_t whole = magnitude / 10000;
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  std::u16string text = units < 0 ? u"-" : u"";
  if (whole != 0) text += Digits(whole);
  if (fraction != 0) {
    // Filled from the right to four places so that leading zeros survive: 120500 units give whole
    // 12 and fraction 500, written "0500" and trimmed to "05", hence "12.05". -5000 units give
    // "-.5".
    char16_t four[4];
    for (int i = 3; i >= 0; --i) {
      four[i] = static_cast<char16_t>(u'0' + fraction % 10);
      fraction /= 10;
    }
    size_t len = 4;
    while (len > 0 && four[len - 1] == u'0') --len;
    text += u'.';
    text.append(four, len);
  }
  return text;
}

// A plain SQL number: optional sign, digits with at most one ".", at least
// one digit, optional exponent.
bool IsPlainNumber(std::u16string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'0' && c <= u'9') {
      ++digits;
    } else if (c == u'.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Refuses empty text, a lone sign and a lone ".".
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Anything left over, such as a second point, a blank or a letter, makes the text no number.
  return i == s.size();
}

HRESULT Convert(const VARIANT& value, VARTYPE vt, CComVariant* out) {
  return VariantChangeType(out, &value, 0, vt);
}

HRESULT NumberText(const VARIANT& in, std::u16string* out) {
  // Only the switch needs the bare type; Convert still gets the original variant, and
  // VariantChangeType follows the reference itself.
  VARTYPE vt = in.vt & ~VT_BYREF;
  CComVariant v;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_ERROR:
      return E_INVALIDARG;
    case VT_CY:
      if (FAILED(hr = Convert(in, VT_CY, &v))) return hr;
      *out = CurrencyText(v.cyVal.int64);
      return S_OK;
    case VT_R4:
      if (FAILED(hr = Convert(in, VT_R4, &v))) return hr;
      return FloatText(v.fltVal, out);
    case VT_R8:
      if (FAILED(hr = Convert(in, VT_R8, &v))) return hr;
      return FloatText(v.dblVal, out);
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
      // Each of these types fits in 32 signed bits, so the widening loses nothing.
      if (FAILED(hr = Convert(in, VT_I4, &v))) return hr;
      *out = Digits(v.lVal);
      return S_OK;
    case VT_I8:
      if (FAILED(hr = Convert(in, VT_I8, &v))) return hr;
      *out = Digits(v.llVal);
      return S_OK;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
      if (FAILED(hr = Convert(in, VT_UI4, &v))) return hr;
      *out = Digits(v.ulVal);
      return S_OK;
    case VT_UI8:
      if (FAILED(hr = Convert(in, VT_UI8, &v))) return hr;
      *out = Digits(v.ullVal);
      return S_OK;
    default:
      break;
  }
  // DECIMAL and the rest: their text, the locale's decimal comma read as the
  // point. Whatever does not come out as a plain number would be pasted
  // into the statement as SQL: refused.
  if (FAILED(hr = Convert(in, VT_BSTR, &v))) return hr;
  std::u16string text = v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
  // Only the first comma changes: "1,5" becomes "1.5", while "1,234.5" becomes "1.234.5" and is
  // refused for its second point.
  if (auto comma = text.find(u','); comma != std::u16string::npos) text[comma] = u'.';
  if (!IsPlainNumber(text)) return DISP_E_TYPEMISMATCH;
  *out = std::move(text);
  return S_OK;
}

// Works in one pass over raw, so quotes inside the substitute are not escaped again. The view may
// point into doubled, which must therefore live as long as the loop.
void AppendEscaped(std::u16string& out, std::u16string_view raw, char16_t quote, std::u16string_view substitute) {
  std::u16string doubled(2, quote);
  std::u16string_view with = substitute.empty() ? std::u16string_view(doubled) : substitute;
  for (char16_t c : raw) {
    if (c == quote) {
      out += with;
    } else {
      out += c;
    }
  }
}

}  // namespace

HRESULT FormatNumberSQL(VARIANT value, BSTR* pVal) {
  if (pVal == nullptr) return E_INVALIDARG;
  *pVal = nullptr;
  LR_TRY
  std::u16string text;
  HRESULT hr = NumberText(value, &text);
  if (FAILED(hr)) return hr;
  *pVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pVal ? S_OK : E_OUTOFMEMORY;
  LR_CATCH_RETURN
}

namespace lr::sql {

std::u16string TextLiteral(std::u16string_view raw, bool noQuotes, const TextLiteralSettings& settings) {
  std::u16string out;
  out.reserve(raw.size() + 2);
  if (noQuotes) {
    AppendEscaped(out, raw, u'\'', settings.singleSubstitute);
    return out;
  }
  char16_t quote = settings.useDoubleQuotes ? u'"' : u'\'';
  out += quote;
  // The substitute has to belong to the quote chosen above. With single quotes and no substitute,
  // O'Brien becomes 'O''Brien'.
  AppendEscaped(out, raw, quote, settings.useDoubleQuotes ? settings.doubleSubstitute : settings.singleSubstitute);
  out += quote;
  return out;
}

std::u16string FillTemplate(std::u16string_view templateSQL, const std::vector<TemplateOperand>& operands,
                            bool inverted) {
  std::u16string out;
  // The 6 is the length of "NOT (" plus the closing parenthesis.
  out.reserve(templateSQL.size() + 16 * operands.size() + 6);
  if (inverted) out += u"NOT (";
  size_t i = 0;
  while (i < templateSQL.size()) {
    char16_t c = templateSQL[i];
    // The first digit must be 1 to 9, so "{0}" and "{01}" stay plain text and n is at least 1
    // where operands[n - 1] is read.
    if (c == u'{' && i + 2 < templateSQL.size() && templateSQL[i + 1] >= u'1' && templateSQL[i + 1] <= u'9') {
      size_t j = i + 1;
      size_t n = 0;
      bool tooLong = false;
      while (j < templateSQL.size() && templateSQL[j] >= u'0' && templateSQL[j] <= u'9') {
        // Tested before the multiplication, so n cannot have wrapped unnoticed; a wrapped value
        // could otherwise match a small operand number.
        if (n > 100000000) tooLong = true;
        n = n * 10 + static_cast<size_t>(templateSQL[j] - u'0');
        ++j;
      }
      if (!tooLong && j < templateSQL.size() && templateSQL[j] == u'}' && n <= operands.size() &&
          operands[n - 1].fills) {
        out += operands[n - 1].text;
        i = j + 1;
        continue;
      }
    }
    // An unfilled placeholder also ends up here: only its brace is copied and the scan goes on
    // with the next character. With one operand "a", "{1} = {3}" gives "a = {3}".
    out += c;
    ++i;
  }
  if (inverted) out += u')';
  return out;
}

std::u16string JoinConditions(const std::vector<std::u16string>& parts, std::u16string_view separator,
                              bool inverted) {
  std::u16string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // Tests the text built so far, not the position, so leading empty parts leave no separator:
    // "", "a", "b" with "AND" give "(a) AND (b)".
    if (!joined.empty()) {
      joined += u' ';
      joined += separator;
      joined += u' ';
    }
    joined += u'(';
    joined += part;
    joined += u')';
  }
  // With nothing joined the result stays empty even when inverted, instead of a bare "NOT ()".
  if (inverted && !joined.empty()) return u"NOT (" + joined + u")";
  return joined;
}

}  // namespace lr::sql
