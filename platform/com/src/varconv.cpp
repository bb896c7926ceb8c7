// VariantChangeType(Ex) and VarCmp: numbers, text, booleans and objects.
// Dates as text are in varconv_date.cpp.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "com/varconv.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr u128 kDecLimit = (static_cast<u128>(1) << 96);  // DECIMAL mantissas are below

// ---------------------------------------------------------------------------
// Locale separators
// ---------------------------------------------------------------------------
struct Seps {
  std::u16string_view dec;
  std::u16string_view thou;
  bool thouIsBlank;  // a blank of any kind stands for the separator
};

bool IsBlankSep(char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F'; }

// Gives nullopt for a locale without data, which TextToNum reports as E_INVALIDARG. The views
// borrow the text of the locale data.
std::optional<Seps> SepsOf(LCID lcid) {
  const lr::nls::LocaleData* d = lr::nls::GetLocaleData(lcid);
  if (!d) return std::nullopt;
  Seps s{d->decimalSep, d->thousandSep, false};
  // A locale may group digits with a no-break space while people type a plain one. The flag makes
  // ParseNum accept each of the three blanks there, so 1 234 reads as 1234 whichever blank is
  // used.
  s.thouIsBlank = s.thou.size() == 1 && IsBlankSep(s.thou[0]);
  return s;
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u00A0';
}

// ---------------------------------------------------------------------------
// Exact decimal numbers: value = (neg ? -1 : 1) * digits * 10^exp, digits
// without leading or trailing zeros (empty for zero).
// ---------------------------------------------------------------------------
struct Num {
  // May stay true for zero: the text -0 parses to empty digits with neg set, and FloatFromNum
  // turns that into a negative zero.
  bool neg = false;
  std::string digits;
  // Power of ten of the last digit, so 1.25 is digits 125 with exp -2.
  int exp = 0;
};

// Restores the form the rest of the code relies on. Leading zeros go without touching exp, and
// each trailing zero removed raises exp by one: 00120 with exp -2 becomes 12 with exp -1, still
// 1.2. Zero ends as empty digits with exp 0. RoundScaled and CompareNum give wrong answers on
// digits that have not been through here.
void Trim(Num& n) {
  std::size_t lead = 0;
  while (lead < n.digits.size() && n.digits[lead] == '0') ++lead;
  n.digits.erase(0, lead);
  std::size_t end = n.digits.size();
  while (end > 0 && n.digits[end - 1] == '0') --end;
  n.exp += static_cast<int>(n.digits.size() - end);
  n.digits.resize(end);
  if (n.digits.empty()) n.exp = 0;
}

// The index may equal the length, where substr yields an empty view, but must not exceed it, or
// substr throws. An empty separator never matches, so a locale without one cannot make the digit
// loop stand still.
bool Matches(std::u16string_view s, std::size_t i, std::u16string_view what) {
  return !what.empty() && s.substr(i, what.size()) == what;
}

// Text as a number under the locale's separators: blanks, an optional sign,
// digits with thousands separators between them, a decimal separator with
// digits, an optional exponent, blanks.
std::optional<Num> ParseNum(std::u16string_view s, const Seps& seps) {
  Num n;
  std::size_t i = 0, len = s.size();
  while (i < len && IsSpace(s[i])) ++i;
  if (i < len && (s[i] == u'+' || s[i] == u'-')) {
    n.neg = s[i] == u'-';
    ++i;
    while (i < len && IsSpace(s[i])) ++i;
  }
  bool any = false;
  int fracDigits = 0;
  // Checks the bound itself, so callers may ask about an index past the end.
  auto digit = [&](std::size_t k) { return k < len && s[k] >= u'0' && s[k] <= u'9'; };
  while (i < len) {
    if (digit(i)) {
      n.digits += static_cast<char>(s[i]);
      any = true;
      ++i;
      continue;
    }
    // A thousands separator counts between two digits and nowhere else. The size of the groups is
    // not checked: with a comma as separator, 1,2,3 reads as 123. When no digit follows, the loop
    // ends and the character is left for the decimal separator test or the final length test.
    if (any) {
      std::size_t sepLen = 0;
      if (Matches(s, i, seps.thou)) sepLen = seps.thou.size();
      else if (seps.thouIsBlank && IsBlankSep(s[i])) sepLen = 1;
      if (sepLen && digit(i + sepLen)) {
        i += sepLen;
        continue;
      }
    }
    break;
  }
  // Digits are needed on one side of the separator but not on both: 5. and .5 are numbers, a lone
  // separator is not.
  if (Matches(s, i, seps.dec)) {
    i += seps.dec.size();
    while (digit(i)) {
      n.digits += static_cast<char>(s[i]);
      ++fracDigits;
      any = true;
      ++i;
    }
  }
  if (!any) return std::nullopt;
  long exp = -static_cast<long>(fracDigits);
  if (i < len && (s[i] == u'e' || s[i] == u'E')) {
    // Looks ahead with k, and an e without digits after it makes the whole text invalid.
    std::size_t k = i + 1;
    bool eneg = false;
    if (k < len && (s[k] == u'+' || s[k] == u'-')) eneg = s[k++] == u'-';
    if (!digit(k)) return std::nullopt;
    long e = 0;
    while (digit(k)) {
      // Stops growing once it has reached 100000, so e stays below 1000000 however many digits
      // follow. The rest of the digits are still consumed, because the text must be read to its
      // end.
      if (e < 100000) e = e * 10 + (s[k] - u'0');
      ++k;
    }
    exp += eneg ? -e : e;
    i = k;
  }
  while (i < len && IsSpace(s[i])) ++i;
  if (i != len) return std::nullopt;
  // Bounds the exponent so that it fits an int and leaves room for the sums made with it later. A
  // value this far out is already beyond every target type.
  if (exp > 100000) exp = 100000;
  if (exp < -100000) exp = -100000;
  n.exp = static_cast<int>(exp);
  Trim(n);
  return n;
}

// |value| * 10^scale rounded half to even; nullopt when it reaches limit.
std::optional<u128> RoundScaled(const Num& n, int scale, u128 limit) {
  if (n.digits.empty()) return static_cast<u128>(0);
  // The scale is applied by moving the decimal point, so no multiplication takes place. For 1.25
  // (digits 125, exp -2) at scale 1, e is -1 and intDigits is 2: v becomes 12 and the last 5 is
  // dropped.
  long e = static_cast<long>(n.exp) + scale;
  long len = static_cast<long>(n.digits.size());
  long intDigits = len + e;  // digits before the decimal point
  // More than 40 integer digits means at least 10^40, above the limits of 2^65 and 2^96 that
  // callers pass. It also keeps the loop below short for huge exponents.
  if (intDigits > 40) return std::nullopt;
  u128 v = 0;
  for (long k = 0; k < intDigits; ++k) {
    // Positions past the stored digits are the zeros that a positive exponent stands for.
    int d = k < len ? n.digits[static_cast<std::size_t>(k)] - '0' : 0;
    v = v * 10 + static_cast<unsigned>(d);
    // Testing after each digit keeps v below the limit before the next multiplication by ten, so
    // u128 cannot overflow with limits up to 2^96.
    if (v >= limit) return std::nullopt;
  }
  if (intDigits < len) {
    // The first dropped digit decides; a 5 with nothing after it is a tie.
    long first = intDigits;
    bool up;
    // A negative index means there is at least one zero right after the decimal point, as in 0.09,
    // which is below one half.
    if (first < 0) {
      up = false;
    } else {
      int d = n.digits[static_cast<std::size_t>(first)] - '0';
      bool rest = first + 1 < len;  // digits never end in 0, so rest is non-zero
      // Ties go to the even neighbour: 12.5 gives 12 and 13.5 gives 14, while 12.51 gives 13
      // because something follows the 5.
      up = d > 5 || (d == 5 && (rest || (v & 1)));
    }
    // Rounding up can itself reach the limit, so it is tested once more.
    if (up && ++v >= limit) return std::nullopt;
  }
  return v;
}

Num NumFromU128(bool neg, u128 mag, int exp) {
  Num n;
  n.neg = neg;
  // A u128 has at most 39 decimal digits. They come out last digit first and are copied back in
  // reverse.
  char buf[48];
  int k = 0;
  do {
    buf[k++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag);
  while (k) n.digits += buf[--k];
  n.exp = exp;
  Trim(n);
  return n;
}

// The mantissa has 96 bits: Hi32 holds the top 32 and Lo64 the rest.
u128 DecMantissa(const DECIMAL& d) {
  return (static_cast<u128>(d.Hi32) << 64) | d.Lo64;
}

bool DecValid(const DECIMAL& d) { return d.scale <= 28; }

Num NumFromDec(const DECIMAL& d) {
  return NumFromU128(d.sign & DECIMAL_NEG, DecMantissa(d), -static_cast<int>(d.scale));
}

// Expects mag below kDecLimit, since higher bits would be cut off, and a scale from 0 to 28. Zero
// loses its sign here, so no negative zero DECIMAL is built.
DECIMAL MakeDec(bool neg, u128 mag, int scale) {
  DECIMAL d{};
  d.scale = static_cast<BYTE>(scale);
  d.sign = (neg && mag) ? DECIMAL_NEG : 0;
  d.Hi32 = static_cast<ULONG>(mag >> 64);
  d.Lo64 = static_cast<ULONGLONG>(mag);
  return d;
}

// The DECIMAL nearest to n: the largest scale up to 28 whose mantissa fits.
std::optional<DECIMAL> DecFromNum(const Num& n) {
  // Starts with the number of decimals that n has, so 1.5 gets scale 1 and not 28. Each smaller
  // scale rounds the original digits afresh, which avoids rounding twice. With 20 integer digits
  // and 13 decimals, scale 13 would need 33 digits, and the loop goes down until the mantissa is
  // below 2^96. Values too small for scale 28 become zero.
  int start = n.exp < 0 ? std::min(-n.exp, 28) : 0;
  for (int scale = start; scale >= 0; --scale) {
    std::optional<u128> m = RoundScaled(n, scale, kDecLimit);
    if (m) return MakeDec(n.neg, *m, scale);
    // A mantissa that does not fit at scale 0 does not fit at all.
  }
  return std::nullopt;
}

// Shortest digits that read back to v (finite, non-zero magnitude allowed).
template <class F>
Num NumFromFloat(F v) {
  Num n;
  // Both zeros end here, so a negative zero loses its sign. Callers filter out infinities and NaN
  // first, because their text has no exponent for the code below to read.
  if (v == 0) return n;
  char buf[64];
  // Without a precision, to_chars gives the shortest digits for the type F itself: a float 0.1
  // yields 1e-01, where the same value widened to double would yield a long tail of digits.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t i = 0;
  if (t[i] == '-') {
    n.neg = true;
    ++i;
  }
  int mant = 0;
  for (; i < t.size() && t[i] != 'e'; ++i) {
    if (t[i] == '.') continue;
    n.digits += t[i];
    ++mant;
  }
  int e = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over.
  std::from_chars(t.data() + i + 1 + (t[i + 1] == '+' ? 1 : 0), t.data() + t.size(), e);
  // The printed exponent belongs to the first digit and Num wants that of the last. For 1.25e+02,
  // e is 2 and mant is 3, so exp is 0 and the digits 125 stand for 125.
  n.exp = e - (mant - 1);
  Trim(n);
  return n;
}

// n as a double or float, correctly rounded; nullopt on overflow.
template <class F>
std::optional<F> FloatFromNum(const Num& n) {
  if (n.digits.empty()) return n.neg ? -F(0) : F(0);
  // The magnitude is converted without its sign, which is put back on return.
  std::string t = n.digits + "e" + std::to_string(n.exp);
  F v{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports the same error for a value too large and one too small. The position of
    // the decimal point tells them apart: 1e400 gives 401 and is an overflow, 1e-400 gives -399
    // and becomes zero.
    long mag = static_cast<long>(n.digits.size()) + n.exp;
    if (mag > 0) return std::nullopt;
    v = 0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  if (std::isinf(v)) return std::nullopt;
  return n.neg ? -v : v;
}

// ---------------------------------------------------------------------------
// Text output
// ---------------------------------------------------------------------------
BSTR AllocText(std::u16string_view s) {
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

template <class T>
BSTR IntText(T v) {
  // The longest 64-bit number takes 20 characters, sign included. The buffer is not terminated, so
  // the length is passed on.
  char buf[24] = {};
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  OLECHAR w[24];
  std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<OLECHAR>(buf[i]);
  return SysAllocStringLen(w, static_cast<UINT>(n));
}

void AppendAscii(std::u16string& out, std::string_view s) {
  for (char c : s) out += static_cast<char16_t>(c);
}

// Exact decimal text: digits with the decimal separator, no exponent.
std::u16string FixedText(const Num& n, std::u16string_view dec) {
  std::u16string out;
  // The digits were trimmed, so a zero with decimals such as 0.00 also prints as a plain 0,
  // without a sign.
  if (n.digits.empty()) return u"0";
  if (n.neg) out += u'-';
  long len = static_cast<long>(n.digits.size());
  // Number of digits before the decimal separator, which picks the branch. With digits 125, exp -5
  // gives -2 and 0.00125, exp 2 gives 5 and 12500, exp -1 gives 2 and 12.5.
  long intDigits = len + n.exp;
  if (intDigits <= 0) {
    out += u'0';
    out += dec;
    out.append(static_cast<std::size_t>(-intDigits), u'0');
    AppendAscii(out, n.digits);
  } else if (intDigits >= len) {
    AppendAscii(out, n.digits);
    out.append(static_cast<std::size_t>(intDigits - len), u'0');
  } else {
    AppendAscii(out, std::string_view(n.digits).substr(0, static_cast<std::size_t>(intDigits)));
    out += dec;
    AppendAscii(out, std::string_view(n.digits).substr(static_cast<std::size_t>(intDigits)));
  }
  return out;
}

// Shortest text of a float or double; scientific from 10^sciFrom up and
// below 10^-4.
template <class F>
std::u16string FloatText(F v, std::u16string_view dec, int sciFrom) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
  Num n = NumFromFloat(v);
  if (n.digits.empty()) return u"0";
  int len = static_cast<int>(n.digits.size());
  int e10 = n.exp + len - 1;  // exponent of the first digit
  // With sciFrom 7, the float 1234567 has e10 6 and prints in full, while 10000000 prints as
  // 1E+07. At the small end 0.0001 stays fixed and 0.00001 becomes 1E-05.
  if (e10 >= -4 && e10 < sciFrom) return FixedText(n, dec);
  std::u16string out;
  if (n.neg) out += u'-';
  out += static_cast<char16_t>(n.digits[0]);
  if (len > 1) {
    out += dec;
    AppendAscii(out, std::string_view(n.digits).substr(1));
  }
  out += u'E';
  out += e10 < 0 ? u'-' : u'+';
  int a = e10 < 0 ? -e10 : e10;
  // The exponent has at least two digits.
  if (a < 10) out += u'0';
  AppendAscii(out, std::to_string(a));
  return out;
}

// ---------------------------------------------------------------------------
// Reading the source value
// ---------------------------------------------------------------------------
enum class Kind { Empty, Int, Bool, Float, Double, Date, Cy, Dec, Text, Object, Error, Null };

// One source value in a form the converters can switch on; kind tells which field counts. Text and
// obj are borrowed from the VARIANT that was read, so that one must outlive the Src.
struct Src {
  Kind kind = Kind::Empty;
  // 128 bits hold the whole range of both VT_I8 and VT_UI8, so negating or scaling a value cannot
  // overflow.
  i128 i = 0;  // Int, Bool (-1 / 0 as stored), Error (scode)
  // Kept apart from d so that NumOf and ToText find the shortest digits of the float, not those of
  // its widened form.
  float f = 0;
  double d = 0;  // Double, Date
  // The amount times 10000, as CY stores it.
  LONGLONG cy = 0;
  DECIMAL dec{};
  std::u16string_view text;
  IUnknown* obj = nullptr;
};

// The value of v (no reference); DISP_E_BADVARTYPE for a type no VARIANT
// holds, DISP_E_TYPEMISMATCH for arrays and records.
HRESULT Read(const VARIANT& v, Src& s) {
  VARTYPE vt = v.vt;
  if (vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY: s.kind = Kind::Empty; return S_OK;
    case VT_NULL: s.kind = Kind::Null; return S_OK;
    // Whether plain char is signed depends on the platform, so the sign is made explicit.
    case VT_I1: s.kind = Kind::Int; s.i = static_cast<signed char>(v.cVal); return S_OK;
    case VT_UI1: s.kind = Kind::Int; s.i = v.bVal; return S_OK;
    case VT_I2: s.kind = Kind::Int; s.i = v.iVal; return S_OK;
    case VT_UI2: s.kind = Kind::Int; s.i = v.uiVal; return S_OK;
    case VT_I4: s.kind = Kind::Int; s.i = v.lVal; return S_OK;
    case VT_UI4: s.kind = Kind::Int; s.i = v.ulVal; return S_OK;
    case VT_INT: s.kind = Kind::Int; s.i = v.intVal; return S_OK;
    case VT_UINT: s.kind = Kind::Int; s.i = v.uintVal; return S_OK;
    case VT_I8: s.kind = Kind::Int; s.i = v.llVal; return S_OK;
    case VT_UI8: s.kind = Kind::Int; s.i = v.ullVal; return S_OK;
    case VT_BOOL: s.kind = Kind::Bool; s.i = v.boolVal; return S_OK;
    case VT_ERROR: s.kind = Kind::Error; s.i = v.scode; return S_OK;
    case VT_R4: s.kind = Kind::Float; s.f = v.fltVal; return S_OK;
    case VT_R8: s.kind = Kind::Double; s.d = v.dblVal; return S_OK;
    case VT_DATE: s.kind = Kind::Date; s.d = v.date; return S_OK;
    case VT_CY: s.kind = Kind::Cy; s.cy = v.cyVal.int64; return S_OK;
    case VT_DECIMAL:
      // Checked once here, so the converters may take the scale to be at most 28.
      if (!DecValid(v.decVal)) return DISP_E_TYPEMISMATCH;
      s.kind = Kind::Dec;
      s.dec = v.decVal;
      return S_OK;
    case VT_BSTR:
      s.kind = Kind::Text;
      // A null BSTR counts as empty text. SysStringLen keeps characters after an embedded null,
      // which a scan for the terminator would lose.
      s.text = v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string_view();
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      s.kind = Kind::Object;
      s.obj = v.punkVal;
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

// The exact decimal value of a numeric source (Cy, Dec, Float, Double, Date,
// Int, Bool); nullopt for infinities and NaN.
std::optional<Num> NumOf(const Src& s) {
  switch (s.kind) {
    case Kind::Int:
    case Kind::Bool:
      return NumFromU128(s.i < 0, static_cast<u128>(s.i < 0 ? -s.i : s.i), 0);
    case Kind::Cy:
      // Widened before negating, since the lowest LONGLONG has no positive counterpart in 64 bits.
      // The exponent -4 undoes the scaling: 12345 is 1.2345.
      return NumFromU128(s.cy < 0, s.cy < 0 ? static_cast<u128>(-static_cast<i128>(s.cy)) : static_cast<u128>(s.cy), -4);
    case Kind::Dec:
      return NumFromDec(s.dec);
    case Kind::Float:
      if (!std::isfinite(s.f)) return std::nullopt;
      return NumFromFloat(s.f);
    case Kind::Double:
    case Kind::Date:
      if (!std::isfinite(s.d)) return std::nullopt;
      return NumFromFloat(s.d);
    case Kind::Empty:
      // Empty counts as zero.
      return Num{};
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Targets
// ---------------------------------------------------------------------------
struct IntRange {
  i128 lo;
  i128 hi;
};

IntRange RangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {-128, 127};
    case VT_UI1: return {0, 255};
    case VT_I2: return {-32768, 32767};
    case VT_UI2: return {0, 65535};
    case VT_I4: case VT_INT: return {std::numeric_limits<INT>::min(), std::numeric_limits<INT>::max()};
    case VT_UI4: case VT_UINT: return {0, std::numeric_limits<UINT>::max()};
    case VT_I8: return {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()};
    default: return {0, std::numeric_limits<ULONGLONG>::max()};  // VT_UI8
  }
}

bool IsUnsigned(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

// Casts without checking, so v must already lie in RangeOf(vt), as ToInt makes sure.
void StoreInt(VARIANT& out, VARTYPE vt, i128 v) {
  switch (vt) {
    case VT_I1: out.cVal = static_cast<CHAR>(static_cast<signed char>(v)); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(v); break;
    case VT_I2: out.iVal = static_cast<SHORT>(v); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(v); break;
    case VT_I4: out.lVal = static_cast<LONG>(v); break;
    case VT_INT: out.intVal = static_cast<INT>(v); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(v); break;
    case VT_UINT: out.uintVal = static_cast<UINT>(v); break;
    case VT_I8: out.llVal = static_cast<LONGLONG>(v); break;
    default: out.ullVal = static_cast<ULONGLONG>(v); break;
  }
  out.vt = vt;
}

// Half-to-even rounding of a double to an integer; nullopt beyond 2^65.
std::optional<i128> RoundDouble(double x) {
  // The bound lies outside each 64-bit range, so nothing that would fit is refused, and it keeps
  // the cast to i128 defined.
  if (!std::isfinite(x) || std::fabs(x) > 3.7e19) return std::nullopt;
  double fl = std::floor(x);
  double diff = x - fl;
  // Works on the floor, so negative values need no case of their own: 2.5 stays at 2, 3.5 goes to
  // 4, and -2.5 has the odd floor -3 and goes up to -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(fl, 2.0) != 0)) fl += 1;
  return static_cast<i128>(fl);
}

// Text of only ASCII digits (blanks and a sign around): the common case of
// integer text, read without the locale.
std::optional<i128> FastInt(std::u16string_view t) {
  std::size_t i = 0, len = t.size();
  while (i < len && t[i] == u' ') ++i;
  bool neg = false;
  if (i < len && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  std::size_t start = i;
  std::uint64_t v = 0;  // 19 digits fit
  while (i < len && i - start < 19) {
    // Characters below 0 wrap round to large unsigned values, so one comparison rejects both
    // sides.
    unsigned d = static_cast<unsigned>(t[i]) - u'0';
    if (d > 9) break;
    v = v * 10 + d;
    ++i;
  }
  if (i == start) return std::nullopt;
  while (i < len && t[i] == u' ') ++i;
  // Here nullopt means not this simple shape, rather than not a number. Text with 20 digits stops
  // after 19 and lands here, as do 1.5 and 1e3, and the caller then goes on to the full parser.
  if (i != len) return std::nullopt;
  return neg ? -static_cast<i128>(v) : static_cast<i128>(v);
}

// Keeps two failures apart: E_INVALIDARG for an unknown locale and DISP_E_TYPEMISMATCH for text
// that is no number.
HRESULT TextToNum(const Src& s, LCID lcid, Num& n) {
  std::optional<Seps> seps = SepsOf(lcid);
  if (!seps) return E_INVALIDARG;
  std::optional<Num> p = ParseNum(s.text, *seps);
  if (!p) return DISP_E_TYPEMISMATCH;
  n = std::move(*p);
  return S_OK;
}

// A DECIMAL or a text as an integer, rounded half to even.
[[gnu::noinline]] HRESULT ExactInt(const Src& s, LCID lcid, i128& v) {
  Num n;
  if (s.kind == Kind::Dec) {
    n = NumFromDec(s.dec);
  } else if (HRESULT hr = TextToNum(s, lcid, n); FAILED(hr)) {
    return hr;
  }
  // The limit is above the largest ULONGLONG, so the exact range test is left to ToInt.
  std::optional<u128> m = RoundScaled(n, 0, static_cast<u128>(1) << 65);
  if (!m) return DISP_E_OVERFLOW;
  v = n.neg ? -static_cast<i128>(*m) : static_cast<i128>(*m);
  return S_OK;
}

// Each source is first brought to one i128, and a single range test before StoreInt then serves
// all targets. On failure out is left untouched.
HRESULT ToInt(const Src& s, VARTYPE vt, LCID lcid, VARIANT& out) {
  IntRange r = RangeOf(vt);
  i128 v = 0;
  switch (s.kind) {
    case Kind::Empty: break;
    case Kind::Int: v = s.i; break;
    // For VT_UI1 the stored -1 is masked with 255 and gives 255. Without the mask it would fail
    // the range test below. Signed targets take -1 as it is.
    case Kind::Bool:
      // A boolean keeps its bits in an unsigned target: TRUE is all ones.
      if (IsUnsigned(vt)) v = static_cast<i128>(static_cast<ULONGLONG>(static_cast<LONGLONG>(s.i))) & r.hi;
      else v = s.i;
      break;
    case Kind::Float:
    case Kind::Double:
    case Kind::Date: {
      std::optional<i128> x = RoundDouble(s.kind == Kind::Float ? static_cast<double>(s.f) : s.d);
      if (!x) return DISP_E_OVERFLOW;
      v = *x;
      break;
    }
    case Kind::Cy: {
      // Division cuts toward zero and the remainder takes the sign of the amount, so rounding
      // moves q away from zero. The amount 2.5 (25000) has an even q and stays 2, 3.5 gives 4, and
      // -3.5 gives -4.
      i128 q = s.cy / 10000, rem = s.cy % 10000;
      i128 a = rem < 0 ? -rem : rem;
      if (a > 5000 || (a == 5000 && (q & 1))) q += rem < 0 ? -1 : 1;
      v = q;
      break;
    }
    case Kind::Dec:
    case Kind::Text: {
      if (s.kind == Kind::Text) {
        if (std::optional<i128> fast = FastInt(s.text)) {
          v = *fast;
          break;
        }
      }
      if (HRESULT hr = ExactInt(s, lcid, v); FAILED(hr)) return hr;
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (v < r.lo || v > r.hi) return DISP_E_OVERFLOW;
  StoreInt(out, vt, v);
  return S_OK;
}

[[gnu::noinline]] HRESULT ToDouble(const Src& s, LCID lcid, double& d) {
  switch (s.kind) {
    case Kind::Empty: d = 0; return S_OK;
    case Kind::Int: case Kind::Bool: d = static_cast<double>(s.i); return S_OK;
    case Kind::Float: d = s.f; return S_OK;
    case Kind::Double: case Kind::Date: d = s.d; return S_OK;
    case Kind::Cy: d = static_cast<double>(s.cy) / 10000.0; return S_OK;
    case Kind::Dec:
    case Kind::Text: {
      Num n;
      if (s.kind == Kind::Dec) n = NumFromDec(s.dec);
      else if (HRESULT hr = TextToNum(s, lcid, n); FAILED(hr)) return hr;
      std::optional<double> v = FloatFromNum<double>(n);
      if (!v) return DISP_E_OVERFLOW;
      d = *v;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

[[gnu::noinline]] HRESULT ToFloat(const Src& s, LCID lcid, float& f) {
  // Text goes straight to float. Going through double would round twice and could end on the
  // neighbouring float.
  if (s.kind == Kind::Text) {
    Num n;
    if (HRESULT hr = TextToNum(s, lcid, n); FAILED(hr)) return hr;
    std::optional<float> v = FloatFromNum<float>(n);
    if (!v) return DISP_E_OVERFLOW;
    f = *v;
    return S_OK;
  }
  double d = 0;
  if (HRESULT hr = ToDouble(s, lcid, d); FAILED(hr)) return hr;
  // A finite value beyond the float range is an overflow, but an infinity or NaN passes through as
  // itself.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
  f = static_cast<float>(d);
  return S_OK;
}

constexpr double kMinDate = -657434.0;  // 1 January 100
constexpr double kMaxDate = 2958466.0;  // after 31 December 9999

[[gnu::noinline]] HRESULT ToDate(const Src& s, LCID lcid, double& d) {
  if (s.kind == Kind::Text) {
    // VarDateFromStr takes a terminated string and a view does not promise a terminator, hence the
    // copy.
    std::u16string z(s.text);
    return VarDateFromStr(z.c_str(), lcid, 0, &d);
  }
  if (HRESULT hr = ToDouble(s, lcid, d); FAILED(hr)) return hr;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(d >= kMinDate && d < kMaxDate)) return DISP_E_OVERFLOW;
  return S_OK;
}

[[gnu::noinline]] HRESULT ToCy(const Src& s, LCID lcid, LONGLONG& cy) {
  const i128 lo = std::numeric_limits<LONGLONG>::min(), hi = std::numeric_limits<LONGLONG>::max();
  i128 v = 0;
  switch (s.kind) {
    case Kind::Empty: break;
    case Kind::Int: case Kind::Bool: v = s.i * 10000; break;
    case Kind::Cy: v = s.cy; break;
    case Kind::Float:
    case Kind::Double:
    case Kind::Date: {
      // An amount that grows to infinity in this multiplication is refused by RoundDouble.
      double x = (s.kind == Kind::Float ? static_cast<double>(s.f) : s.d) * 10000.0;
      std::optional<i128> r = RoundDouble(x);
      if (!r) return DISP_E_OVERFLOW;
      v = *r;
      break;
    }
    case Kind::Dec:
    case Kind::Text: {
      Num n;
      if (s.kind == Kind::Dec) n = NumFromDec(s.dec);
      else if (HRESULT hr = TextToNum(s, lcid, n); FAILED(hr)) return hr;
      // Scale 4 gives the stored integer directly: 1.23455 becomes 12345.5, a tie, and rounds to
      // the even 12346.
      std::optional<u128> m = RoundScaled(n, 4, static_cast<u128>(1) << 65);
      if (!m) return DISP_E_OVERFLOW;
      v = n.neg ? -static_cast<i128>(*m) : static_cast<i128>(*m);
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  cy = static_cast<LONGLONG>(v);
  return S_OK;
}

[[gnu::noinline]] HRESULT ToDec(const Src& s, LCID lcid, DECIMAL& dec) {
  if (s.kind == Kind::Dec) {
    dec = s.dec;
    return S_OK;
  }
  Num n;
  if (s.kind == Kind::Text) {
    if (HRESULT hr = TextToNum(s, lcid, n); FAILED(hr)) return hr;
  } else {
    // NumOf gives nullopt for these kinds as well. Sorting them out first leaves infinity and NaN
    // as the causes of a failure below, and those are overflows.
    if (s.kind == Kind::Object || s.kind == Kind::Error || s.kind == Kind::Null) return DISP_E_TYPEMISMATCH;
    std::optional<Num> p = NumOf(s);
    if (!p) return DISP_E_OVERFLOW;
    n = std::move(*p);
  }
  std::optional<DECIMAL> d = DecFromNum(n);
  if (!d) return DISP_E_OVERFLOW;
  dec = *d;
  return S_OK;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::u16string_view TrimBlanks(std::u16string_view t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}

[[gnu::noinline]] HRESULT ToBool(const Src& s, LCID lcid, VARIANT_BOOL& b) {
  bool v = false;
  switch (s.kind) {
    case Kind::Empty: break;
    case Kind::Int: case Kind::Bool: v = s.i != 0; break;
    case Kind::Float: v = s.f != 0; break;
    // NaN differs from 0 and so counts as true.
    case Kind::Double: case Kind::Date: v = s.d != 0; break;
    case Kind::Cy: v = s.cy != 0; break;
    case Kind::Dec: v = DecMantissa(s.dec) != 0; break;
    case Kind::Text: {
      // The two words are matched in English whatever the locale, ignoring ASCII case and blanks
      // around them. Any other text must be a number, so empty text is a type mismatch and not
      // false.
      std::u16string_view t = TrimBlanks(s.text);
      if (EqualsNoCase(t, u"true")) {
        v = true;
        break;
      }
      if (EqualsNoCase(t, u"false")) break;
      if (std::optional<i128> fast = FastInt(s.text)) {
        v = *fast != 0;
        break;
      }
      Num n;
      if (HRESULT hr = TextToNum(s, lcid, n); FAILED(hr)) return hr;
      // Trim leaves no digits for zero, so 0.00 is false and 0.01 is true.
      v = !n.digits.empty();
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  b = v ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

[[gnu::noinline]] HRESULT ToText(const Src& s, LCID lcid, BSTR& out) {
  switch (s.kind) {
    case Kind::Empty: out = SysAllocStringLen(u"", 0); break;
    // A VT_UI8 value may exceed the LONGLONG range, so non-negative numbers are printed as
    // unsigned.
    case Kind::Int: out = s.i < 0 ? IntText(static_cast<LONGLONG>(s.i)) : IntText(static_cast<ULONGLONG>(s.i)); break;
    // A boolean becomes its numeric value, not a word.
    case Kind::Bool: out = AllocText(s.i ? u"-1" : u"0"); break;
    case Kind::Text: out = AllocText(s.text); break;
    case Kind::Date: return VarBstrFromDate(s.d, lcid, 0, &out);
    case Kind::Dec: return VarBstrFromDec(&s.dec, lcid, 0, &out);
    case Kind::Float:
    case Kind::Double:
    case Kind::Cy: {
      const lr::nls::LocaleData* d = lr::nls::GetLocaleData(lcid);
      if (!d) return E_INVALIDARG;
      std::u16string t;
      if (s.kind == Kind::Float) t = FloatText(s.f, d->decimalSep, 7);
      else if (s.kind == Kind::Double) t = FloatText(s.d, d->decimalSep, 15);
      else t = FixedText(*NumOf(s), d->decimalSep);
      out = AllocText(t);
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // Serves the branches that allocate; null there means the allocation failed, since even an empty
  // result is a BSTR of length 0.
  return out ? S_OK : E_OUTOFMEMORY;
}

// Separates two errors in Convert. An unlisted type, including one with the VT_ARRAY or VT_BYREF
// bit, is DISP_E_BADVARTYPE, while a listed type without a conversion, such as VT_CLSID, ends as
// DISP_E_TYPEMISMATCH.
bool KnownVt(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT:
    case VT_UNKNOWN: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_USERDEFINED: case VT_CLSID:
      return true;
    default:
      return false;
  }
}

// The value property of an object, into *out.
[[gnu::noinline]] HRESULT ValueProperty(IUnknown* obj, LCID lcid, VARIANT* out) {
  if (!obj) return DISP_E_TYPEMISMATCH;
  IDispatch* disp = nullptr;
  if (FAILED(obj->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
    return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Gives VariantClear a valid VARIANT to work on if Invoke fails. On success the caller owns the
  // value and must clear it.
  VariantInit(out);
  HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
  disp->Release();
  if (FAILED(hr)) {
    VariantClear(out);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Resolves a reference: the VARIANT the value sits in, copied into holder
// when it is a reference to a scalar.
HRESULT Deref(const VARIANT* in, VARIANT& holder, const VARIANT*& out) {
  out = in;
  if (!(in->vt & VT_BYREF)) return S_OK;
  if (!in->byref) return E_INVALIDARG;
  VARTYPE base = in->vt & ~VT_BYREF;
  // A reference to a VARIANT is followed one step. What it finds may be a plain value, used in
  // place, or a reference to a scalar, read below. A second reference to a VARIANT is refused, so
  // chains and cycles cannot arise.
  if (base == VT_VARIANT) {
    out = in->pvarVal;
    if (out->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    if (!(out->vt & VT_BYREF)) return S_OK;
    in = out;
    base = in->vt & ~VT_BYREF;
    if (!in->byref) return E_INVALIDARG;
  }
  if (base & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  VariantInit(&holder);
  switch (base) {
    case VT_I1: holder.cVal = *in->pcVal; break;
    case VT_UI1: holder.bVal = *in->pbVal; break;
    case VT_I2: holder.iVal = *in->piVal; break;
    case VT_UI2: holder.uiVal = *in->puiVal; break;
    case VT_BOOL: holder.boolVal = *in->pboolVal; break;
    case VT_I4: holder.lVal = *in->plVal; break;
    case VT_UI4: holder.ulVal = *in->pulVal; break;
    case VT_INT: holder.intVal = *in->pintVal; break;
    case VT_UINT: holder.uintVal = *in->puintVal; break;
    case VT_ERROR: holder.scode = *in->pscode; break;
    case VT_R4: holder.fltVal = *in->pfltVal; break;
    case VT_I8: holder.llVal = *in->pllVal; break;
    case VT_UI8: holder.ullVal = *in->pullVal; break;
    case VT_R8: holder.dblVal = *in->pdblVal; break;
    case VT_DATE: holder.date = *in->pdate; break;
    case VT_CY: holder.cyVal = *in->pcyVal; break;
    case VT_DECIMAL: holder.decVal = *in->pdecVal; break;
    // Borrowed: holder is never cleared.
    case VT_BSTR: holder.bstrVal = *in->pbstrVal; break;
    case VT_DISPATCH: case VT_UNKNOWN: holder.punkVal = *in->ppunkVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  // Set after the value, because in the standard VARIANT layout a DECIMAL overlays the vt field
  // and copying it would overwrite the tag.
  holder.vt = base;
  out = &holder;
  return S_OK;
}

// Expects result to be initialised as VT_EMPTY. The order of the tests matters: the copy for equal
// types comes first, so that a null, an error or an object can still be converted to its own type
// before the later tests refuse it.
HRESULT Convert(VARIANT& result, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  VARIANT holder;
  const VARIANT* v = nullptr;
  if (HRESULT hr = Deref(src, holder, v); FAILED(hr)) return hr;
  Src s;
  if (HRESULT hr = Read(*v, s); FAILED(hr)) return hr;
  if (!KnownVt(vt)) return DISP_E_BADVARTYPE;

  if (vt == v->vt) return VariantCopy(&result, v);
  if (s.kind == Kind::Null) return DISP_E_TYPEMISMATCH;
  // The result is already empty, so there is nothing to store.
  if (vt == VT_EMPTY) return S_OK;
  if (s.kind == Kind::Object) {
    // Depth lets the value property be read once. If that value is an object again, the conversion
    // fails instead of recursing without end.
    if ((flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    if (HRESULT hr = ValueProperty(s.obj, lcid, &value); FAILED(hr)) return hr;
    HRESULT hr = Convert(result, &value, lcid, flags, vt, depth + 1);
    // The result holds its own copy of any text, so the fetched value can be released here.
    VariantClear(&value);
    return hr;
  }
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_NULL:
      if (s.kind != Kind::Empty) return DISP_E_TYPEMISMATCH;
      result.vt = VT_NULL;
      return S_OK;
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8:
      return ToInt(s, vt, lcid, result);
    case VT_R4: {
      float f = 0;
      // The tag is set after success, here and in the cases below, so a failed conversion leaves
      // result empty and the caller can clear it.
      if (SUCCEEDED(hr = ToFloat(s, lcid, f))) {
        result.fltVal = f;
        result.vt = VT_R4;
      }
      return hr;
    }
    case VT_R8: {
      double d = 0;
      if (SUCCEEDED(hr = ToDouble(s, lcid, d))) {
        result.dblVal = d;
        result.vt = VT_R8;
      }
      return hr;
    }
    case VT_DATE: {
      double d = 0;
      if (SUCCEEDED(hr = ToDate(s, lcid, d))) {
        result.date = d;
        result.vt = VT_DATE;
      }
      return hr;
    }
    case VT_CY: {
      LONGLONG cy = 0;
      if (SUCCEEDED(hr = ToCy(s, lcid, cy))) {
        result.cyVal.int64 = cy;
        result.vt = VT_CY;
      }
      return hr;
    }
    case VT_DECIMAL: {
      DECIMAL d{};
      if (SUCCEEDED(hr = ToDec(s, lcid, d))) {
        result.decVal = d;
        result.vt = VT_DECIMAL;
      }
      return hr;
    }
    case VT_BOOL: {
      VARIANT_BOOL b = 0;
      if (SUCCEEDED(hr = ToBool(s, lcid, b))) {
        result.boolVal = b;
        result.vt = VT_BOOL;
      }
      return hr;
    }
    case VT_BSTR: {
      BSTR b = nullptr;
      if (SUCCEEDED(hr = ToText(s, lcid, b))) {
        result.bstrVal = b;
        result.vt = VT_BSTR;
      }
      return hr;
    }
    default:  // ERROR, DISPATCH, UNKNOWN, VARIANT, CLSID, USERDEFINED
      return DISP_E_TYPEMISMATCH;
  }
}

// Comparison of two exact decimals.
int CompareNum(const Num& a, const Num& b) {
  bool az = a.digits.empty(), bz = b.digits.empty();
  if (az && bz) return 0;
  // Zero gets sign 0 whatever its neg flag says, so it sorts between negative and positive
  // numbers.
  int sa = az ? 0 : (a.neg ? -1 : 1), sb = bz ? 0 : (b.neg ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  // Same sign, both non-zero: compare magnitudes.
  long ma = static_cast<long>(a.digits.size()) + a.exp, mb = static_cast<long>(b.digits.size()) + b.exp;
  int mag;
  if (ma != mb) {
    mag = ma < mb ? -1 : 1;
  } else {
    // With equal leading positions plain text order is numeric order: 1.25 and 1.3 compare as 125
    // and 13, and the second digit decides. A prefix is smaller, which holds because trailing
    // zeros are trimmed.
    int c = a.digits.compare(b.digits);  // same leading position, lexicographic
    mag = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return sa < 0 ? -mag : mag;
}

HRESULT CmpResult(int c) { return c < 0 ? VARCMP_LT : c > 0 ? VARCMP_GT : VARCMP_EQ; }

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  // The conversion is built in a local, so a failed one leaves the destination as it was.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Convert(result, pvarSrc, lcid, wFlags, vt, 0);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // The source may be the destination: clearing it now frees nothing the
  // result still needs.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // Moves the result with whatever it owns into the destination, so the local must not be cleared
  // afterwards.
  std::memcpy(static_cast<void*>(pvargDest), &result, sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

// The flags are ignored. The output is written on success and left alone on failure.
HRESULT VarDecFromStr(LPCOLESTR str, LCID lcid, ULONG, DECIMAL* out) {
  if (!str || !out) return E_INVALIDARG;
  Src s;
  s.kind = Kind::Text;
  s.text = str;
  return ToDec(s, lcid, *out);
}

// Trailing zeros of the scale are not kept: mantissa 150 with scale 2 prints as 1.5.
HRESULT VarBstrFromDec(const DECIMAL* in, LCID lcid, ULONG, BSTR* out) {
  if (!in || !out || !DecValid(*in)) return E_INVALIDARG;
  const lr::nls::LocaleData* d = lr::nls::GetLocaleData(lcid);
  if (!d) return E_INVALIDARG;
  *out = AllocText(FixedText(NumFromDec(*in), d->decimalSep));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Compares values and not representations, so 1.5 and 1.50 are equal.
HRESULT VarDecCmp(const DECIMAL* left, const DECIMAL* right) {
  if (!left || !right || !DecValid(*left) || !DecValid(*right)) return E_INVALIDARG;
  return CmpResult(CompareNum(NumFromDec(*left), NumFromDec(*right)));
}

HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags) {
  if (!left || !right) return E_INVALIDARG;
  VARIANT hl, hr2;
  const VARIANT* l = nullptr;
  const VARIANT* r = nullptr;
  if (HRESULT hr = Deref(left, hl, l); FAILED(hr)) return hr;
  if (HRESULT hr = Deref(right, hr2, r); FAILED(hr)) return hr;
  Src a, b;
  if (HRESULT hr = Read(*l, a); FAILED(hr)) return hr;
  if (HRESULT hr = Read(*r, b); FAILED(hr)) return hr;
  // Tested before the type check, so null beside an object gives VARCMP_NULL and not an error.
  if (a.kind == Kind::Null || b.kind == Kind::Null) return VARCMP_NULL;
  auto bad = [](const Src& s) { return s.kind == Kind::Object || s.kind == Kind::Error; };
  if (bad(a) || bad(b)) return DISP_E_TYPEMISMATCH;

  // Empty adapts to the other side: beside text it is empty text, beside a number it is zero. Two
  // empties compare as numbers and are equal.
  bool at = a.kind == Kind::Text || (a.kind == Kind::Empty && b.kind == Kind::Text);
  bool bt = b.kind == Kind::Text || (b.kind == Kind::Empty && a.kind == Kind::Text);
  if (at && bt) {
    std::u16string_view x = a.text, y = b.text;
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Text is ordered by UTF-16 code unit, without the locale. NORM_IGNORECASE folds the letters
      // A to Z and no others.
      char16_t cx = x[i], cy = y[i];
      if (flags & NORM_IGNORECASE) {
        if (cx >= u'A' && cx <= u'Z') cx = static_cast<char16_t>(cx + 32);
        if (cy >= u'A' && cy <= u'Z') cy = static_cast<char16_t>(cy + 32);
      }
      if (cx != cy) return cx < cy ? VARCMP_LT : VARCMP_GT;
    }
    return CmpResult(x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0);
  }

  // Numbers. A text side reads as a number in the locale.
  auto isFloat = [](const Src& s) {
    return s.kind == Kind::Float || s.kind == Kind::Double || s.kind == Kind::Date;
  };
  // One floating side makes the comparison run in double. A VT_R4 holding 0.1 is widened as it is
  // and so compares greater than a VT_R8 holding 0.1.
  if (isFloat(a) || isFloat(b)) {
    // Text beside a date reads as a date.
    bool date = a.kind == Kind::Date || b.kind == Kind::Date;
    auto toDouble = [&](const Src& s, double& d) {
      return date && s.kind == Kind::Text ? ToDate(s, lcid, d) : ToDouble(s, lcid, d);
    };
    double x = 0, y = 0;
    if (HRESULT hr = toDouble(a, x); FAILED(hr)) return hr;
    if (HRESULT hr = toDouble(b, y); FAILED(hr)) return hr;
    // NaN has no order, so it is reported as an error rather than as equal.
    if (std::isnan(x) || std::isnan(y)) return DISP_E_OVERFLOW;
    return CmpResult(x < y ? -1 : x > y ? 1 : 0);
  }
  // Without a floating side the values are compared as exact decimals, so two VT_UI8 numbers that
  // differ by one stay different where double would merge them.
  Num x, y;
  auto exact = [&](const Src& s, Num& n) -> HRESULT {
    if (s.kind == Kind::Text) return TextToNum(s, lcid, n);
    std::optional<Num> p = NumOf(s);
    if (!p) return DISP_E_TYPEMISMATCH;
    n = std::move(*p);
    return S_OK;
  };
  if (HRESULT hr = exact(a, x); FAILED(hr)) return hr;
  if (HRESULT hr = exact(b, y); FAILED(hr)) return hr;
  return CmpResult(CompareNum(x, y));
}
