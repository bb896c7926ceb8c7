// Dates: DATE <-> SYSTEMTIME, and dates as text under a locale.
#include <cmath>
#include <string>
#include <string_view>

#include "com/varconv.h"

namespace {

using lr::nls::LocaleData;

constexpr long kMinDay = -657434;  // 1 January 100
constexpr long kMaxDay = 2958465;  // 31 December 9999
constexpr long kEpochFromUnix = 25569;  // days from 30 December 1899 to 1 January 1970

// Days from 1 January 1970 of a Gregorian date, and back.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end. 1 January 1970 is handled as year 1969.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is first lowered by 399 to round down; yoe
  // then stays within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March to July last 153 days and August to December repeat the pattern, so one integer formula
  // gives the days before a month. 1 January yields (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days. For 1 January 1970 this is 4 * 146097 + 135080 - 719468
  // = 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Undoes DaysFromCivil step by step, with the same March-based year. The caller must pass days
// from 1970, so a DATE day number needs kEpochFromUnix subtracted first.
void CivilFromDays(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365, or the last day of a leap year would spill
  // into the next. Day 135080 gives 134991 / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// A DATE from a day number and seconds into the day.
double Compose(long day, double seconds) {
  double t = seconds / 86400.0;
  // The time part of a DATE points away from zero, so it is subtracted for negative days: day -1
  // at 06:00 is -1.25, not -0.75.
  return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

// The month is checked before DaysInMonth is called with it. The year limits match kMinDay and
// kMaxDay.
bool ValidCalendar(long y, long m, long d) {
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 &&
         d <= lr::nls::DaysInMonth(static_cast<int>(y), static_cast<int>(m));
}

// ---------------------------------------------------------------------------
// Reading dates
// ---------------------------------------------------------------------------
struct Reader {
  std::u16string_view s;
  std::size_t i = 0;
  bool End() const { return i >= s.size(); }
  char16_t Peek() const { return i < s.size() ? s[i] : 0; }
  bool SkipBlanks() {
    std::size_t start = i;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\u00A0')) ++i;
    return i > start;
  }
  // Up to maxDigits decimal digits; the count read in *count.
  bool Number(long& v, int maxDigits, int* count = nullptr) {
    int n = 0;
    v = 0;
    // Stops after maxDigits even if more digits follow; those stay unread and make the caller's
    // next separator or end test fail.
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && n < maxDigits) {
      v = v * 10 + (s[i++] - u'0');
      ++n;
    }
    if (count) *count = n;
    return n > 0;
  }
};

// Folds ASCII letters only; other characters of a locale's designator must match exactly.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool TakeWord(Reader& r, std::u16string_view word) {
  // An empty word is refused, since it would otherwise match at every position and set a marker
  // for a locale without designators.
  if (word.empty() || r.s.size() - r.i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (Fold(r.s[r.i + k]) != Fold(word[k])) return false;
  r.i += word.size();
  return true;
}

bool IsDateSep(char16_t c, const LocaleData& ld) {
  return c == u'/' || c == u'-' || c == u'.' || (!ld.dateSep.empty() && c == ld.dateSep[0]);
}

bool IsTimeSep(char16_t c, const LocaleData& ld) {
  return c == u':' || (!ld.timeSep.empty() && c == ld.timeSep[0]);
}

// Three numbers with one separator between them: the locale's field order,
// or year-month-day when the first number has three or more digits.
bool ReadDate(Reader& r, const LocaleData& ld, long& y, long& m, long& d, bool& iso) {
  long n[3];
  int len[3];
  char16_t sep = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      char16_t c = r.Peek();
      // The first separator may be any accepted one, but the second must equal it: 1/2/2024 passes
      // and 1/2-2024 does not.
      if (!IsDateSep(c, ld) || (k == 2 && c != sep)) return false;
      sep = c;
      ++r.i;
    }
    if (!r.Number(n[k], 4, &len[k])) return false;
  }
  iso = len[0] >= 3;
  long yv = 0;
  int ylen = 0;
  if (iso) {
    yv = n[0], ylen = len[0], m = n[1], d = n[2];
  } else {
    for (int k = 0; k < 3; ++k) {
      switch (ld.dateOrder[static_cast<std::size_t>(k)]) {
        case 'M': m = n[k]; break;
        case 'd': d = n[k]; break;
        default: yv = n[k], ylen = len[k]; break;
      }
    }
  }
  // Years of one or two digits fall in 1930 to 2029: 29 becomes 2029 and 30 becomes 1930. A year
  // written with three or four digits is taken as it stands.
  if (ylen <= 2) yv += yv < 30 ? 2000 : 1900;
  y = yv;
  return ValidCalendar(y, m, d);
}

// h[:mm[:ss[.fff]]] with an optional designator; without minutes the
// designator is required.
bool ReadTime(Reader& r, const LocaleData& ld, double& seconds) {
  long h = 0, mi = 0, s = 0;
  double frac = 0;
  if (!r.Number(h, 2)) return false;
  bool minutes = false;
  if (IsTimeSep(r.Peek(), ld)) {
    ++r.i;
    if (!r.Number(mi, 2)) return false;
    minutes = true;
    if (IsTimeSep(r.Peek(), ld)) {
      ++r.i;
      if (!r.Number(s, 2)) return false;
      char16_t c = r.Peek();
      if (c == u'.' || (!ld.decimalSep.empty() && c == ld.decimalSep[0])) {
        std::size_t save = r.i++;
        double scale = 0.1;
        bool any = false;
        while (!r.End() && r.Peek() >= u'0' && r.Peek() <= u'9') {
          frac += (r.s[r.i++] - u'0') * scale;
          scale /= 10;
          any = true;
        }
        // A separator with no digit after it is given back, so the caller's end test sees it as
        // leftover text.
        if (!any) r.i = save;
      }
    }
  }
  std::size_t beforeBlank = r.i;
  r.SkipBlanks();
  int marker = 0;  // 1 AM, 2 PM
  // The locale's own designator is tried first, then the English one. If neither follows, the
  // blanks just skipped are given back.
  if (TakeWord(r, ld.am) || TakeWord(r, u"AM")) marker = 1;
  else if (TakeWord(r, ld.pm) || TakeWord(r, u"PM")) marker = 2;
  else r.i = beforeBlank;
  // Keeps a bare number from passing as an hour. VarDateFromStr relies on this when it tries a
  // date such as 12/5/2024 as a time first.
  if (!marker && !minutes) return false;
  if (marker) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes 0 and 12 PM becomes 12, while 3 PM becomes 15.
    h = (h % 12) + (marker == 2 ? 12 : 0);
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  seconds = static_cast<double>(h * 3600 + mi * 60 + s) + frac;
  return true;
}

}  // namespace

INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* st) {
  if (!st || !std::isfinite(vtime)) return FALSE;
  double whole = std::trunc(vtime);
  // Testing the range before the cast keeps the value within what a long can hold.
  if (whole < kMinDay || whole > kMaxDay) return FALSE;
  long day = static_cast<long>(whole);
  // The fraction is measured by its size, whatever the sign: -1.25 is day -1 plus 21600 seconds,
  // the inverse of Compose.
  long secs = std::lround(std::fabs(vtime - whole) * 86400.0);
  // Rounding can reach a full day, which then counts as midnight of the next one. That step can
  // pass kMaxDay, hence the second range test below.
  if (secs >= 86400) {
    secs -= 86400;
    day += 1;
  }
  if (day > kMaxDay) return FALSE;
  long y;
  unsigned m, d;
  CivilFromDays(day - kEpochFromUnix, y, m, d);
  st->wYear = static_cast<std::uint16_t>(y);
  st->wMonth = static_cast<std::uint16_t>(m);
  st->wDay = static_cast<std::uint16_t>(d);
  // Adding 7 before the last remainder keeps days before 1899-12-30 non-negative: day -10 gives
  // -4, then 3, a Wednesday.
  st->wDayOfWeek = static_cast<std::uint16_t>(((day + 6) % 7 + 7) % 7);  // day 0 was a Saturday
  st->wHour = static_cast<std::uint16_t>(secs / 3600);
  st->wMinute = static_cast<std::uint16_t>(secs / 60 % 60);
  st->wSecond = static_cast<std::uint16_t>(secs % 60);
  st->wMilliseconds = 0;
  return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* vtime) {
  if (!st || !vtime) return FALSE;
  // The weekday and milliseconds of the input are neither checked nor used.
  if (!ValidCalendar(st->wYear, st->wMonth, st->wDay) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59)
    return FALSE;
  long day = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kEpochFromUnix;
  *vtime = Compose(day, st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond);
  return TRUE;
}

HRESULT VarDateFromStr(LPCOLESTR str, LCID lcid, ULONG, DATE* out) {
  if (!str || !out) return E_INVALIDARG;
  const LocaleData* ld = lr::nls::GetLocaleData(lcid);
  if (!ld) return E_INVALIDARG;
  std::u16string_view text(str);
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);

  double seconds = 0;
  Reader r{text};
  // A time alone is tried first and must use up the whole text; it lands on day 0, so 10:30 gives
  // 0.4375.
  if (ReadTime(r, *ld, seconds) && r.End()) {
    *out = Compose(0, seconds);
    return S_OK;
  }
  // The failed attempt may have moved the position and set seconds, so both are reset before the
  // date is read.
  r.i = 0;
  long y = 0, m = 0, d = 0;
  bool iso = false;
  if (!ReadDate(r, *ld, y, m, d, iso)) return DISP_E_TYPEMISMATCH;
  seconds = 0;
  if (!r.End()) {
    // The letter T may join date and time only in year-first form; otherwise at least one blank is
    // required. 2024-01-15T10:30 gives 45306.4375.
    bool t = iso && (r.Peek() == u'T' || r.Peek() == u't');
    if (t) ++r.i;
    else if (!r.SkipBlanks()) return DISP_E_TYPEMISMATCH;
    if (!ReadTime(r, *ld, seconds) || !r.End()) return DISP_E_TYPEMISMATCH;
  }
  long day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kEpochFromUnix;
  *out = Compose(day, seconds);
  return S_OK;
}

HRESULT VarBstrFromDate(DATE in, LCID lcid, ULONG, BSTR* out) {
  if (!out) return E_INVALIDARG;
  if (!lr::nls::GetLocaleData(lcid)) return E_INVALIDARG;
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(in, &st)) return DISP_E_OVERFLOW;
  // Day 0 stands for a time without a date, the counterpart of what VarDateFromStr stores for such
  // text.
  bool dayZero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
  bool midnight = st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0;
  std::u16string text;
  if (!dayZero) {
    std::optional<std::u16string> date = lr::nls::FormatDate(lcid, DATE_SHORTDATE, st, nullptr);
    if (!date) return E_INVALIDARG;
    text = std::move(*date);
  }
  // Midnight is left out after a date, but day 0 at midnight still prints its time, so the result
  // has a part to show.
  if (dayZero || !midnight) {
    std::optional<std::u16string> time = lr::nls::FormatTime(lcid, 0, st, nullptr);
    if (!time) return E_INVALIDARG;
    if (!text.empty()) text += u' ';
    text += *time;
  }
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
