// Date and time pictures, and the platform's buffer functions over them.
#include <chrono>
#include <cstring>
#include <ctime>

#include "locale/nls.h"

namespace lr::nls {
namespace {

// Digits are produced lowest first into buf and then appended in reverse. The do-while gives zero
// its one digit, and width only pads: 7 at width 2 becomes "07", while 12 at width 1 stays "12".
// buf must hold the larger of width and the digit count.
void AppendNumber(std::u16string& out, unsigned value, int width) {
  char16_t buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  while (n < width) buf[n++] = u'0';
  while (n) out += buf[--n];
}

// Day of the week (0 = Sunday) of a Gregorian date.
int DayOfWeek(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the previous year, so a leap day shifts only the dates after
  // it. For 2024-01-01, y is 2023 and the sum 2023 + 505 - 20 + 5 + 0 + 1 = 2514 leaves 1, a
  // Monday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// Reads a literal starting at the apostrophe pic[i]; appends its text and
// returns the index after it. An unterminated literal runs to the end.
std::size_t Literal(const char16_t* pic, std::size_t i, std::u16string& out) {
  ++i;
  while (pic[i]) {
    if (pic[i] == u'\'') {
      // A doubled apostrophe inside a literal stands for one, so 'o''clock' yields o'clock. This
      // test must come before the return, or the literal would end at the first of the pair.
      if (pic[i + 1] == u'\'') {
        out += u'\'';
        i += 2;
        continue;
      }
      return i + 1;
    }
    out += pic[i++];
  }
  return i;
}

// Length of the run of equal characters starting at pic[i]. pic[i] must not be the terminator: the
// terminator is what stops the scan.
std::size_t Run(const char16_t* pic, std::size_t i) {
  std::size_t n = 1;
  while (pic[i + n] == pic[i]) ++n;
  return n;
}

// Whether the picture shows the day as a number (d or dd outside literals):
// then a full month name takes its form used with a day.
bool HasDayNumber(const char16_t* pic) {
  for (std::size_t i = 0; pic[i];) {
    if (pic[i] == u'\'') {
      // The literal's text is thrown away; only the index after it matters, so a quoted d does not
      // count as a day number.
      std::u16string skip;
      i = Literal(pic, i, skip);
      continue;
    }
    if (pic[i] == u'd') {
      std::size_t n = Run(pic, i);
      // Runs of three or more are weekday names and are skipped whole. In "dddd d" the first run
      // is passed over and the second answers true.
      if (n <= 2) return true;
      i += n;
      continue;
    }
    ++i;
  }
  return false;
}

std::u16string DatePicture(const LocaleData& d, const SYSTEMTIME& v, const char16_t* pic) {
  std::u16string out;
  // Settled before any output, because the month may precede the day, as in "MMMM d".
  bool genitive = HasDayNumber(pic);
  // Computed from the date itself; the caller's wDayOfWeek is not consulted.
  int dow = DayOfWeek(v.wYear, v.wMonth, v.wDay);
  for (std::size_t i = 0; pic[i];) {
    char16_t c = pic[i];
    if (c == u'\'') {
      i = Literal(pic, i, out);
      continue;
    }
    // Anything that is not a date letter is copied as it stands, so separators need no quoting.
    if (c != u'd' && c != u'M' && c != u'y' && c != u'g') {
      out += c;
      ++i;
      continue;
    }
    std::size_t n = Run(pic, i);
    i += n;
    switch (c) {
      case u'd':
        if (n <= 2) AppendNumber(out, v.wDay, static_cast<int>(n));
        else out += n == 3 ? d.daysAbbr[dow] : d.days[dow];
        break;
      case u'M':
        if (n <= 2) AppendNumber(out, v.wMonth, static_cast<int>(n));
        else if (n == 3) out += d.monthsAbbr[v.wMonth - 1];
        else out += genitive ? d.monthsGenitive[v.wMonth - 1] : d.months[v.wMonth - 1];
        break;
      case u'y':
        // For 2005, "y" gives 5 and "yy" gives 05. Longer runs give the whole year in at least
        // four digits, so 987 becomes 0987.
        if (n <= 2) AppendNumber(out, v.wYear % 100, static_cast<int>(n));
        else AppendNumber(out, v.wYear, 4);
        break;
      default:  // g, gg
        out += d.era;
        break;
    }
  }
  return out;
}

std::u16string TimePicture(const LocaleData& d, const SYSTEMTIME& v, const char16_t* pic) {
  std::u16string out;
  const std::u16string& marker = v.wHour < 12 ? d.am : d.pm;
  for (std::size_t i = 0; pic[i];) {
    char16_t c = pic[i];
    if (c == u'\'') {
      i = Literal(pic, i, out);
      continue;
    }
    if (c != u'h' && c != u'H' && c != u'm' && c != u's' && c != u't') {
      out += c;
      ++i;
      continue;
    }
    std::size_t n = Run(pic, i);
    i += n;
    // Runs longer than two act like two, so "hhh" prints the same as "hh".
    int width = n >= 2 ? 2 : 1;
    switch (c) {
      case u'h': {
        // Twelve-hour clock: hours 0 and 12 both leave 0 and show as 12, and 13 shows as 1.
        unsigned h = v.wHour % 12;
        AppendNumber(out, h ? h : 12, width);
        break;
      }
      case u'H': AppendNumber(out, v.wHour, width); break;
      case u'm': AppendNumber(out, v.wMinute, width); break;
      case u's': AppendNumber(out, v.wSecond, width); break;
      default:  // t, tt
        if (n == 1) {
          // Without the check, an empty marker would put a null character into the text.
          if (!marker.empty()) out += marker[0];
        } else {
          out += marker;
        }
        break;
    }
  }
  return out;
}

// Current local time. Seconds and milliseconds come from one clock reading, so they belong to the
// same instant.
SYSTEMTIME Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
  st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
  st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
  st.wMilliseconds = static_cast<std::uint16_t>(ms);
  return st;
}

// Result convention of the exported functions: the count of char16_t units including the
// terminator, or 0 for failure. An empty text therefore still returns 1.
int ToBuffer(const std::optional<std::u16string>& text, char16_t* out, int cch) {
  if (!text || cch < 0) return 0;
  int need = static_cast<int>(text->size()) + 1;
  // A zero size asks for the needed length, and out may then be null.
  if (cch == 0) return need;
  // Text is never truncated: "abc" needs 4, and a buffer of 3 gets nothing written.
  if (!out || cch < need) return 0;
  std::memcpy(out, text->data(), text->size() * sizeof(char16_t));
  out[text->size()] = 0;
  return need;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range yields 0 and never reaches the array index.
  if (month < 1 || month > 12) return 0;
  // Century years are leap only when divisible by 400: February has 29 days in 2000 but 28 in
  // 1900.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

// DatePicture relies on this check, since it indexes the month names with wMonth - 1.
bool IsValidDate(const SYSTEMTIME& v) {
  return v.wYear >= 1 && v.wYear <= 9999 && v.wMonth >= 1 && v.wMonth <= 12 && v.wDay >= 1 &&
         v.wDay <= DaysInMonth(v.wYear, v.wMonth);
}

bool IsValidTime(const SYSTEMTIME& v) {
  return v.wHour < 24 && v.wMinute < 60 && v.wSecond < 60 && v.wMilliseconds < 1000;
}

// An explicit picture excludes the format flags; without one, the flags choose the locale's short
// or long picture, short being the default. Every refusal is nullopt, which ToBuffer turns into 0.
std::optional<std::u16string> FormatDate(LCID lcid, DWORD flags, const SYSTEMTIME& value,
                                         const char16_t* picture) {
  const LocaleData* d = GetLocaleData(lcid);
  if (!d) return std::nullopt;
  // Cleared first so that it neither conflicts with a picture nor upsets the equality tests below.
  flags &= ~LOCALE_NOUSEROVERRIDE;
  if (picture) {
    if (flags) return std::nullopt;
  } else if (flags == DATE_SHORTDATE || flags == 0) {
    picture = d->shortDate.c_str();
  } else if (flags == DATE_LONGDATE) {
    picture = d->longDate.c_str();
  } else {
    return std::nullopt;
  }
  if (!IsValidDate(value)) return std::nullopt;
  return DatePicture(*d, value, picture);
}

// Only the time fields are validated, so the date part of value may hold anything. Any flag
// besides LOCALE_NOUSEROVERRIDE is refused, with or without a picture.
std::optional<std::u16string> FormatTime(LCID lcid, DWORD flags, const SYSTEMTIME& value,
                                         const char16_t* picture) {
  const LocaleData* d = GetLocaleData(lcid);
  if (!d) return std::nullopt;
  flags &= ~LOCALE_NOUSEROVERRIDE;
  if (flags) return std::nullopt;
  if (!picture) picture = d->timeFormat.c_str();
  if (!IsValidTime(value)) return std::nullopt;
  return TimePicture(*d, value, picture);
}

}  // namespace lr::nls

int GetDateFormatW(std::uint32_t lcid, std::uint32_t flags, const SYSTEMTIME* value,
                   const char16_t* picture, char16_t* out, int cch) {
  SYSTEMTIME now;
  // A null value means the current local time. The local variable outlives the formatting call
  // that reads through the pointer.
  if (!value) {
    now = lr::nls::Now();
    value = &now;
  }
  return lr::nls::ToBuffer(lr::nls::FormatDate(lcid, flags, *value, picture), out, cch);
}

int GetTimeFormatW(std::uint32_t lcid, std::uint32_t flags, const SYSTEMTIME* value,
                   const char16_t* picture, char16_t* out, int cch) {
  SYSTEMTIME now;
  if (!value) {
    now = lr::nls::Now();
    value = &now;
  }
  return lr::nls::ToBuffer(lr::nls::FormatTime(lcid, flags, *value, picture), out, cch);
}

// Copies one locale item through the same buffer convention as the formatters, so callers can ask
// for the size first.
int GetLocaleInfoW(std::uint32_t lcid, std::uint32_t type, char16_t* out, int cch) {
  const lr::nls::LocaleData* d = lr::nls::GetLocaleData(lcid);
  if (!d) return 0;
  type &= ~LOCALE_NOUSEROVERRIDE;
  // Stays unset when no item matches, which makes the result 0; an item that is present but empty
  // returns 1 instead.
  std::optional<std::u16string> v;
  if (type == LOCALE_SDECIMAL) v = d->decimalSep;
  else if (type == LOCALE_STHOUSAND) v = d->thousandSep;
  else if (type == LOCALE_SDATE) v = d->dateSep;
  else if (type == LOCALE_STIME) v = d->timeSep;
  else if (type == LOCALE_SSHORTDATE) v = d->shortDate;
  else if (type == LOCALE_SLONGDATE) v = d->longDate;
  else if (type == LOCALE_STIMEFORMAT) v = d->timeFormat;
  else if (type == LOCALE_S1159) v = d->am;
  else if (type == LOCALE_S2359) v = d->pm;
  else if (type == LOCALE_SNAME) v = std::u16string(d->name.begin(), d->name.end());
  // Day items run Monday to Sunday; our arrays start with Sunday.
  else if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) v = d->days[(type - LOCALE_SDAYNAME1 + 1) % 7];
  else if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7)
    v = d->daysAbbr[(type - LOCALE_SABBREVDAYNAME1 + 1) % 7];
  else if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) v = d->months[type - LOCALE_SMONTHNAME1];
  else if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12)
    v = d->monthsAbbr[type - LOCALE_SABBREVMONTHNAME1];
  return lr::nls::ToBuffer(v, out, cch);
}
