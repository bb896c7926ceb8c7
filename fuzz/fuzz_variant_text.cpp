// Fuzz target: VARIANT text conversions (VariantChangeType and
// VariantChangeTypeEx from text to every scalar type and back), VarCmp, and
// the date and time pictures of the locale layer and of constant values,
// under en-US and de-DE.
//
// Input: byte 0 picks the locale and how the text is read, bytes 1..16 make
// a value (of each scalar type in turn) and a SYSTEMTIME, the rest is the
// text (UTF-8, or UTF-16 code units) used as a number, a date and a picture.
//
// Invariants:
// - a value converts to text, that text converts back to an equal value
//   (VarCmp EQ), and its text again is the same text (a DATE keeps whole
//   seconds, so for it the second round is the fixed point);
// - text that converts to a type gives a value whose text round-trips so;
// - an integer converts to the other integer types, DECIMAL and (up to 32
//   bits) R8 and CY to an equal value, or overflows;
// - VarCmp is reflexive and antisymmetric (LT one way is GT the other, EQ
//   and failures are symmetric), also across types;
// - picture formatting: the size a call asks for is what it writes, a buffer
//   one short is refused, a cut buffer holds the start of the whole text.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "com/varconv.h"
#include "locale/nls.h"
#include "model/AdoTypes.h"

namespace {

using lrfuzz::Hex;
using lrfuzz::Str;
using lrfuzz::Utf8;

constexpr VARTYPE kScalarTypes[] = {VT_I1, VT_I2,  VT_I4, VT_INT, VT_UI1, VT_UI2, VT_UI4,     VT_UINT,
                                    VT_I8, VT_UI8, VT_R4, VT_R8,  VT_CY,  VT_DATE, VT_DECIMAL, VT_BOOL};

std::string Show(const VARIANT& v) {
  CComVariant text;
  if (v.vt == VT_BSTR) return "\"" + Utf8(Str(v.bstrVal)) + "\"";
  if (VariantChangeTypeEx(&text, &v, lr::nls::kEnglishUS, 0, VT_BSTR) == S_OK)
    return "vt " + std::to_string(v.vt) + " " + Utf8(Str(text.bstrVal));
  return "vt " + std::to_string(v.vt);
}

bool IsNan(const VARIANT& v) {
  return (v.vt == VT_R8 && std::isnan(v.dblVal)) || (v.vt == VT_R4 && std::isnan(v.fltVal)) ||
         (v.vt == VT_DATE && std::isnan(v.date));
}

bool IsFinite(const VARIANT& v) {
  if (v.vt == VT_R8) return std::isfinite(v.dblVal);
  if (v.vt == VT_R4) return std::isfinite(v.fltVal);
  if (v.vt == VT_DATE) return std::isfinite(v.date);
  return true;
}

// A value of the type from 16 raw bytes.
CComVariant ValueOf(VARTYPE vt, const unsigned char* raw) {
  CComVariant v;
  std::uint64_t lo = 0, hi = 0;
  std::memcpy(&lo, raw, 8);
  std::memcpy(&hi, raw + 8, 8);
  switch (vt) {
    case VT_I1: v.vt = VT_I1; v.cVal = static_cast<CHAR>(lo); break;
    case VT_I2: v.vt = VT_I2; v.iVal = static_cast<SHORT>(lo); break;
    case VT_I4: v.vt = VT_I4; v.lVal = static_cast<LONG>(lo); break;
    case VT_INT: v.vt = VT_INT; v.intVal = static_cast<INT>(lo); break;
    case VT_UI1: v.vt = VT_UI1; v.bVal = static_cast<BYTE>(lo); break;
    case VT_UI2: v.vt = VT_UI2; v.uiVal = static_cast<USHORT>(lo); break;
    case VT_UI4: v.vt = VT_UI4; v.ulVal = static_cast<ULONG>(lo); break;
    case VT_UINT: v.vt = VT_UINT; v.uintVal = static_cast<UINT>(lo); break;
    case VT_I8: v.vt = VT_I8; v.llVal = static_cast<LONGLONG>(lo); break;
    case VT_UI8: v.vt = VT_UI8; v.ullVal = lo; break;
    case VT_R4: {
      float f;
      std::memcpy(&f, raw, sizeof f);
      v.vt = VT_R4;
      v.fltVal = f;
      break;
    }
    case VT_R8: v.vt = VT_R8; std::memcpy(&v.dblVal, raw, sizeof(double)); break;
    case VT_DATE: {
      // Mostly inside the calendar (years 100 to 9999), with any fraction.
      double d;
      std::memcpy(&d, raw, sizeof d);
      if ((hi & 3) != 0 && std::isfinite(d)) d = std::fmod(d, 2958465.0);
      v.vt = VT_DATE;
      v.date = d;
      break;
    }
    case VT_CY: v.vt = VT_CY; v.cyVal.int64 = static_cast<LONGLONG>(lo); break;
    case VT_DECIMAL: {
      DECIMAL d{};
      d.Lo64 = lo;
      d.Hi32 = static_cast<ULONG>(hi);
      d.scale = static_cast<BYTE>((hi >> 32) % 29);
      d.sign = (hi >> 40) & 1 ? DECIMAL_NEG : 0;
      v.decVal = d;
      v.vt = VT_DECIMAL;
      break;
    }
    case VT_BOOL: v.vt = VT_BOOL; v.boolVal = (lo & 1) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: break;
  }
  return v;
}

HRESULT ToText(const VARIANT& v, LCID lcid, CComVariant* text) {
  return VariantChangeTypeEx(text, &v, lcid, 0, VT_BSTR);
}

// value -> text -> value -> text: the second value equals the first (or,
// for a DATE, the text is the fixed point).
void ExpectRoundTrip(const VARIANT& value, LCID lcid, const char* origin) {
  if (IsNan(value) || !IsFinite(value)) return;
  CComVariant text;
  HRESULT hr = ToText(value, lcid, &text);
  if (value.vt == VT_DATE && FAILED(hr)) return;  // outside the calendar
  LR_FUZZ_CHECK(hr == S_OK, std::string(origin) + ": " + Show(value) + " gives no text: " + Hex(hr));
  CComVariant back;
  hr = VariantChangeTypeEx(&back, &text, lcid, 0, value.vt);
  LR_FUZZ_CHECK(hr == S_OK && back.vt == value.vt,
                std::string(origin) + ": the text " + Show(text) + " of " + Show(value) + " does not convert back: " +
                    Hex(hr));
  if (value.vt != VT_DATE) {
    HRESULT cmp = VarCmp(&value, &back, lcid, 0);
    LR_FUZZ_CHECK(cmp == VARCMP_EQ, std::string(origin) + ": " + Show(value) + " -> " + Show(text) + " -> " +
                                        Show(back) + " compares " + Hex(cmp));
  }
  CComVariant again;
  hr = ToText(back, lcid, &again);
  LR_FUZZ_CHECK(hr == S_OK, std::string(origin) + ": " + Show(back) + " gives no text: " + Hex(hr));
  if (value.vt == VT_DATE) {
    CComVariant back2, again2;
    LR_FUZZ_CHECK(VariantChangeTypeEx(&back2, &again, lcid, 0, VT_DATE) == S_OK &&
                      ToText(back2, lcid, &again2) == S_OK && Str(again2.bstrVal) == Str(again.bstrVal),
                  std::string(origin) + ": the date text " + Show(again) + " is no fixed point");
    // Day and time as the calendar shows them (-0.25 and 0.25 are both
    // 30 December 1899 06:00), to the second.
    SYSTEMTIME a{}, b{};
    LR_FUZZ_CHECK(VariantTimeToSystemTime(value.date, &a) && VariantTimeToSystemTime(back.date, &b) &&
                      a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
                      a.wMinute == b.wMinute && a.wSecond == b.wSecond,
                  std::string(origin) + ": " + Show(value) + " reads back as another date " + Show(back));
    return;
  }
  LR_FUZZ_CHECK(Str(again.bstrVal) == Str(text.bstrVal),
                std::string(origin) + ": " + Show(text) + " reads back and writes " + Show(again));
}

bool IsInteger(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT:
    case VT_I8: case VT_UI8: return true;
    default: return false;
  }
}

// An integer converts to every integer type, DECIMAL, and (up to 32 bits)
// R8 and CY exactly, or fails with DISP_E_OVERFLOW.
void ExpectExactNumberConversions(const VARIANT& value, LCID lcid) {
  if (!IsInteger(value.vt)) return;
  const bool narrow = value.vt != VT_I8 && value.vt != VT_UI8;
  for (VARTYPE to : kScalarTypes) {
    if (!IsInteger(to) && to != VT_DECIMAL && !(narrow && (to == VT_R8 || to == VT_CY))) continue;
    CComVariant out;
    HRESULT hr = VariantChangeTypeEx(&out, &value, lcid, 0, to);
    if (hr == DISP_E_OVERFLOW) continue;
    LR_FUZZ_CHECK(hr == S_OK && out.vt == to,
                  Show(value) + " to vt " + std::to_string(to) + " fails with " + Hex(hr));
    HRESULT cmp = VarCmp(&value, &out, lcid, 0);
    LR_FUZZ_CHECK(cmp == VARCMP_EQ, Show(value) + " to vt " + std::to_string(to) + " gives " + Show(out));
  }
}

HRESULT Flip(HRESULT cmp) {
  if (cmp == VARCMP_LT) return VARCMP_GT;
  if (cmp == VARCMP_GT) return VARCMP_LT;
  return cmp;
}

void ExpectConsistentCompare(const VARIANT& a, const VARIANT& b, LCID lcid) {
  if (IsNan(a) || IsNan(b)) return;
  for (ULONG flags : {0u, static_cast<ULONG>(NORM_IGNORECASE)}) {
    HRESULT ab = VarCmp(&a, &b, lcid, flags);
    HRESULT ba = VarCmp(&b, &a, lcid, flags);
    LR_FUZZ_CHECK(ab == Flip(ba), "VarCmp(" + Show(a) + ", " + Show(b) + ") is " + Hex(ab) + " but reversed " + Hex(ba));
    LR_FUZZ_CHECK(VarCmp(&a, &a, lcid, flags) == VARCMP_EQ, "VarCmp(" + Show(a) + ", itself) is not EQ");
  }
}

SYSTEMTIME TimeOf(const unsigned char* raw) {
  SYSTEMTIME st{};
  // Usually a valid value, sometimes any field at all.
  const bool any = (raw[15] & 7) == 0;
  st.wYear = static_cast<std::uint16_t>(any ? (raw[0] | raw[1] << 8) : 1 + (raw[0] | raw[1] << 8) % 9999);
  st.wMonth = static_cast<std::uint16_t>(any ? raw[2] : 1 + raw[2] % 12);
  st.wDay = static_cast<std::uint16_t>(any ? raw[3] : 1 + raw[3] % 28);
  st.wHour = static_cast<std::uint16_t>(any ? raw[4] : raw[4] % 24);
  st.wMinute = static_cast<std::uint16_t>(any ? raw[5] : raw[5] % 60);
  st.wSecond = static_cast<std::uint16_t>(any ? raw[6] : raw[6] % 60);
  st.wMilliseconds = static_cast<std::uint16_t>(raw[7] | raw[8] << 8);
  st.wDayOfWeek = raw[9];
  return st;
}

using FormatFn = int (*)(std::uint32_t, std::uint32_t, const SYSTEMTIME*, const char16_t*, char16_t*, int);

// The size asked for is what is written; one short is refused.
void ExpectSizedFormat(FormatFn format, const char* name, LCID lcid, const SYSTEMTIME& st, const char16_t* picture) {
  int need = format(lcid, 0, &st, picture, nullptr, 0);
  LR_FUZZ_CHECK(need >= 0, std::string(name) + " asks for a negative size");
  if (need == 0) return;
  std::vector<char16_t> buf(static_cast<size_t>(need) + 1, u'#');
  int wrote = format(lcid, 0, &st, picture, buf.data(), need);
  LR_FUZZ_CHECK(wrote == need, std::string(name) + " asks for " + std::to_string(need) + " and writes " +
                                   std::to_string(wrote));
  LR_FUZZ_CHECK(buf[static_cast<size_t>(need) - 1] == u'\0' && buf[static_cast<size_t>(need)] == u'#',
                std::string(name) + " writes past its terminating zero");
  if (need > 1) {
    std::vector<char16_t> small(static_cast<size_t>(need), u'#');
    LR_FUZZ_CHECK(format(lcid, 0, &st, picture, small.data(), need - 1) == 0,
                  std::string(name) + " fills a buffer one short");
    LR_FUZZ_CHECK(small[static_cast<size_t>(need) - 1] == u'#', std::string(name) + " writes past a short buffer");
  }
}

void ExpectPictures(LCID lcid, const SYSTEMTIME& st, const std::u16string& picture) {
  ExpectSizedFormat(&GetDateFormatW, "GetDateFormatW", lcid, st, picture.c_str());
  ExpectSizedFormat(&GetTimeFormatW, "GetTimeFormatW", lcid, st, picture.c_str());
  // The named formats take no picture.
  for (std::uint32_t flags : {DATE_SHORTDATE, DATE_LONGDATE}) {
    int need = GetDateFormatW(lcid, flags, &st, nullptr, nullptr, 0);
    if (need > 0) {
      std::vector<char16_t> buf(static_cast<size_t>(need));
      LR_FUZZ_CHECK(GetDateFormatW(lcid, flags, &st, nullptr, buf.data(), need) == need, "named date format size");
    }
  }

  // Constant values: the whole text, and the same text cut to fit.
  std::vector<OLECHAR> whole(4096, u'#');
  int length = FormatDatePicture(st, picture.c_str(), whole.data(), static_cast<int>(whole.size()));
  LR_FUZZ_CHECK(length >= 0, "FormatDatePicture gives a negative length");
  if (static_cast<size_t>(length) < whole.size()) {
    LR_FUZZ_CHECK(whole[static_cast<size_t>(length)] == u'\0', "FormatDatePicture: the text is not terminated");
    const std::u16string full(whole.data(), static_cast<size_t>(length));
    for (int size : {1, 2, 5, length, length + 1}) {
      if (size <= 0) continue;
      std::vector<OLECHAR> cut(static_cast<size_t>(size) + 1, u'#');
      int again = FormatDatePicture(st, picture.c_str(), cut.data(), size);
      LR_FUZZ_CHECK(again == length, "FormatDatePicture gives another length in a smaller buffer");
      const size_t kept = std::min(static_cast<size_t>(length), static_cast<size_t>(size) - 1);
      LR_FUZZ_CHECK(std::u16string(cut.data(), kept) == full.substr(0, kept) && cut[kept] == u'\0' &&
                        cut[static_cast<size_t>(size)] == u'#',
                    "FormatDatePicture: a cut buffer does not hold the start of the text");
    }
  }
  for (const char16_t* named : {u"LONGDATEFORMAT", u"SHORTDATEFORMAT", u"SHORTDATECENTURYFORMAT", u"TIMEFORMAT"}) {
    std::vector<OLECHAR> buf(256);
    FormatDateValue(st, named, buf.data(), static_cast<int>(buf.size()));
  }
  std::vector<OLECHAR> buf(256);
  FormatDateValue(st, picture.c_str(), buf.data(), static_cast<int>(buf.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTypeNameMap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  const LCID lcid = (data[0] & 1) ? lr::nls::kGermanGermany : lr::nls::kEnglishUS;
  LR_FUZZ_CHECK(lr::nls::SetUserDefaultLcid(lcid) && lr::nls::SetSystemDefaultLcid(lcid), "the locale cannot be set");
  const unsigned char* raw = data + 1;
  std::u16string text;
  const auto* rest = reinterpret_cast<const char*>(data + 17);
  const size_t restSize = size - 17;
  if (data[0] & 2) {
    for (size_t i = 0; i + 1 < restSize; i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(rest[i]) |
                                           static_cast<unsigned char>(rest[i + 1]) << 8));
  } else {
    text = lr::Utf8ToUtf16Lossy(std::string_view(rest, restSize));
  }
  CComVariant textValue{std::u16string_view(text)};

  CComVariant previous;
  for (VARTYPE vt : kScalarTypes) {
    // Raw value -> text -> value.
    CComVariant value = ValueOf(vt, raw);
    if (previous.vt != VT_EMPTY) ExpectConsistentCompare(value, previous, lcid);
    previous = value;
    ExpectRoundTrip(value, lcid, "value");
    ExpectExactNumberConversions(value, lcid);
    ExpectConsistentCompare(value, textValue, lcid);

    // Text -> value -> text -> value, in the locale given and in the user's
    // default (the same here).
    CComVariant fromText, fromTextDefault;
    HRESULT hr = VariantChangeTypeEx(&fromText, &textValue, lcid, 0, vt);
    HRESULT hrDefault = VariantChangeType(&fromTextDefault, &textValue, 0, vt);
    LR_FUZZ_CHECK(hr == hrDefault, "VariantChangeType and VariantChangeTypeEx in the same locale differ");
    if (hr == S_OK) {
      LR_FUZZ_CHECK(fromText.vt == vt, "a conversion gives another type");
      if (vt != VT_DATE || IsFinite(fromText))
        LR_FUZZ_CHECK(VarCmp(&fromText, &fromTextDefault, lcid, 0) == VARCMP_EQ || IsNan(fromText),
                      "VariantChangeType and VariantChangeTypeEx give different values");
      ExpectRoundTrip(fromText, lcid, "text");
      ExpectExactNumberConversions(fromText, lcid);
      ExpectConsistentCompare(fromText, value, lcid);
      ExpectConsistentCompare(fromText, textValue, lcid);
    } else {
      LR_FUZZ_CHECK(FAILED(hr), "a conversion answers " + Hex(hr));
    }
  }
  SetErrorInfo(0, nullptr);

  ExpectPictures(lcid, TimeOf(raw), text.substr(0, 512));
  return 0;
}
