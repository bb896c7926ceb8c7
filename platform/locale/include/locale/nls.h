// National language support: the user and system default locales, what a
// locale says about numbers and dates, and the date and time pictures.
//
// Locales are known by their LCID (en-US 0x0409, de-DE 0x0407, ...);
// LOCALE_USER_DEFAULT (0x0400), LOCALE_SYSTEM_DEFAULT (0x0800) and
// LOCALE_NEUTRAL (0) stand for the current defaults. The defaults come from
// the environment on first use and can be set inside the process.
//
// Date pictures: d, dd (day), ddd, dddd (day name), M, MM (month), MMM, MMMM
// (month name), y (year of the century), yy (two digits), yyyy (full year),
// g, gg (era). Time pictures: h, hh (12-hour), H, HH (24-hour), m, mm, s,
// ss, t (first character of the designator), tt (designator). Text between
// apostrophes is literal and two apostrophes inside it stand for one; any
// other character stands for itself. A date picture leaves time letters as
// they are, and a time picture leaves date letters as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A calendar date and time of day (no time zone), as the platform passes it.
struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;      // 1..12
  std::uint16_t wDayOfWeek;  // 0 = Sunday; ignored on input
  std::uint16_t wDay;        // 1..31
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

namespace lr::nls {

using LCID = std::uint32_t;
using DWORD = std::uint32_t;

constexpr LCID kLocaleNeutral = 0x0000;
constexpr LCID kLocaleInvariant = 0x007F;
constexpr LCID kLocaleUserDefault = 0x0400;
constexpr LCID kLocaleSystemDefault = 0x0800;
constexpr LCID kEnglishUS = 0x0409;
constexpr LCID kGermanGermany = 0x0407;

// What a locale says about numbers and dates. Objects live as long as the
// process; the pointer handed out for a locale never changes.
struct LocaleData {
  LCID lcid;
  std::string name;  // "en-US"
  std::u16string decimalSep;
  std::u16string thousandSep;
  std::u16string shortDate;   // date picture
  std::u16string longDate;    // date picture
  std::u16string timeFormat;  // time picture
  std::u16string dateSep;     // separator of the short date ("/", ".")
  std::u16string timeSep;     // separator of the time (":")
  std::array<std::u16string, 12> months;          // January first
  std::array<std::u16string, 12> monthsGenitive;  // with a day (MMMM after d)
  std::array<std::u16string, 12> monthsAbbr;
  std::array<std::u16string, 7> days;  // Sunday first
  std::array<std::u16string, 7> daysAbbr;
  std::u16string am;
  std::u16string pm;
  std::u16string era;
  // Order of the short date's fields: 'M', 'd' and 'y' in the order the
  // short date picture has them ("Mdy" for en-US, "dMy" for de-DE).
  std::array<char, 3> dateOrder;
};

// The LCID of a name ("de-DE", "de_DE", "de_DE.UTF-8", "de", "C", "POSIX");
// 0 for a name that names no locale this layer knows.
LCID LcidFromName(std::string_view name);
// The name of a known LCID ("en-US"); empty for an unknown one. Defaults are
// not resolved.
std::string NameFromLcid(LCID lcid);
// The LCID of a known locale, with the defaults resolved; 0 when unknown.
LCID ResolveLcid(LCID lcid);
// The data of a locale (defaults resolved); null when unknown.
const LocaleData* GetLocaleData(LCID lcid);

LCID UserDefaultLcid();
LCID SystemDefaultLcid();
// Set the defaults (a known LCID, or a name as LcidFromName reads it); false
// and no change for an unknown locale or a default placeholder.
bool SetUserDefaultLcid(LCID lcid);
bool SetSystemDefaultLcid(LCID lcid);
bool SetUserDefaultLocale(std::string_view name);
bool SetSystemDefaultLocale(std::string_view name);
// Both defaults taken from the environment again: the user default from
// LC_ALL, LC_TIME, LC_NUMERIC, LANG; the system default from LC_ALL,
// LC_MESSAGES, LANG (first one set and not empty). "C", "POSIX", an unset
// environment and a name no locale matches mean en-US.
void ResetDefaultsFromEnvironment();

// Date and time text. flags: DATE_SHORTDATE / DATE_LONGDATE without a
// picture; 0 with a picture. nullopt for an unknown locale, bad flags or a
// value outside the calendar (a month of 13, a day past the month's end, an
// hour of 24 and so on).
std::optional<std::u16string> FormatDate(LCID lcid, DWORD flags, const SYSTEMTIME& value,
                                         const char16_t* picture);
std::optional<std::u16string> FormatTime(LCID lcid, DWORD flags, const SYSTEMTIME& value,
                                         const char16_t* picture);

// Whether the calendar fields (year 1..9999, month, day) or the time fields
// of a value are valid.
bool IsValidDate(const SYSTEMTIME& value);
bool IsValidTime(const SYSTEMTIME& value);
// Days in a month of a year of the Gregorian calendar.
int DaysInMonth(int year, int month);

}  // namespace lr::nls

// ---------------------------------------------------------------------------
// The platform's functions over the same services.
// ---------------------------------------------------------------------------
constexpr std::uint32_t DATE_SHORTDATE = 0x00000001;
constexpr std::uint32_t DATE_LONGDATE = 0x00000002;
constexpr std::uint32_t LOCALE_NOUSEROVERRIDE = 0x80000000;

// Items of GetLocaleInfoW.
constexpr std::uint32_t LOCALE_SDECIMAL = 0x0000000E;
constexpr std::uint32_t LOCALE_STHOUSAND = 0x0000000F;
constexpr std::uint32_t LOCALE_SDATE = 0x0000001D;
constexpr std::uint32_t LOCALE_STIME = 0x0000001E;
constexpr std::uint32_t LOCALE_SSHORTDATE = 0x0000001F;
constexpr std::uint32_t LOCALE_SLONGDATE = 0x00000020;
constexpr std::uint32_t LOCALE_S1159 = 0x00000028;
constexpr std::uint32_t LOCALE_S2359 = 0x00000029;
constexpr std::uint32_t LOCALE_SDAYNAME1 = 0x0000002A;  // Monday; ..7 Sunday
constexpr std::uint32_t LOCALE_SABBREVDAYNAME1 = 0x00000031;
constexpr std::uint32_t LOCALE_SMONTHNAME1 = 0x00000038;
constexpr std::uint32_t LOCALE_SABBREVMONTHNAME1 = 0x00000044;
constexpr std::uint32_t LOCALE_SNAME = 0x0000005C;
constexpr std::uint32_t LOCALE_STIMEFORMAT = 0x00001003;

std::uint32_t GetUserDefaultLCID();
std::uint32_t GetSystemDefaultLCID();

// The text of a date (time) in out. With cch 0 the result is the size needed
// (characters with the terminating zero) and nothing is written; otherwise
// the characters written with the terminating zero, or 0 when the buffer is
// too small (nothing is cut), the locale unknown, the flags wrong or the
// value invalid. A null value means the current local time.
int GetDateFormatW(std::uint32_t lcid, std::uint32_t flags, const SYSTEMTIME* value,
                   const char16_t* picture, char16_t* out, int cch);
int GetTimeFormatW(std::uint32_t lcid, std::uint32_t flags, const SYSTEMTIME* value,
                   const char16_t* picture, char16_t* out, int cch);
// One item of a locale (LOCALE_SDECIMAL ...), with the same buffer rules.
int GetLocaleInfoW(std::uint32_t lcid, std::uint32_t type, char16_t* out, int cch);
