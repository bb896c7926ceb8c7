// Locales: names and LCIDs, defaults from the environment, locale data and
// the date and time pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "locale/nls.h"

namespace {

using namespace lr::nls;

constexpr LCID kUS = 0x0409;
constexpr LCID kDE = 0x0407;
constexpr LCID kGB = 0x0809;
constexpr LCID kFR = 0x040C;

std::string U8(const std::u16string& s) {
  std::string r;
  for (char16_t c : s) r += c < 0x80 ? static_cast<char>(c) : '?';
  return r;
}

// Fields are copied without a range check, so the table can build impossible dates such as month
// 13. The day of week stays 0 whatever the date, so an expected "Thursday" shows that the
// formatter works the weekday out from year, month and day.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  return st;
}

TEST(LocaleNames, NamesAndLcids) {
  struct Case {
    const char* name;
    LCID lcid;
  };
  const Case cases[] = {
      {"en-US", kUS},        {"de-DE", kDE},         {"de_DE", kDE},      {"de_DE.UTF-8", kDE},
      {"de_DE.UTF-8@euro", kDE}, {"DE-de", kDE},     {"en-GB", kGB},      {"fr_FR.ISO-8859-1", kFR},
      {"de", kDE},           {"en", kUS},            {"fr", kFR},         {"de-LU", kDE},
      {"C", kUS},            {"POSIX", kUS},         {"C.UTF-8", kUS},    {"xx-YY", 0},
      {"", 0},               {"toolonglanguage", 0},
  };
  // Zero is the answer for a name that can't be resolved. Case, the '-' or '_' separator and any
  // ".charset" or "@modifier" tail make no difference, and a region without its own entry falls
  // back to the language: "de-LU" gives the German LCID.
  for (const Case& c : cases) EXPECT_EQ(LcidFromName(c.name), c.lcid) << c.name;
  EXPECT_EQ(NameFromLcid(kDE), "de-DE");
  EXPECT_EQ(NameFromLcid(kFR), "fr-FR");
  EXPECT_EQ(NameFromLcid(0x1234), "");
  EXPECT_EQ(GetLocaleData(0x1234), nullptr);
}

// The defaults are state of the whole process, so each test must leave them as it would with no
// variables set. TearDown therefore clears the variables first and recomputes afterwards; in the
// other order the last test's locale would leak into later tests.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    ResetDefaultsFromEnvironment();
  }
  // The order must match the columns of Case::vars below, because both are indexed by the same i.
  static constexpr const char* kVars[] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANG"};
};

TEST_F(Environment, DefaultsComeFromTheEnvironment) {
  struct Case {
    const char* vars[5];  // LC_ALL, LC_TIME, LC_NUMERIC, LC_MESSAGES, LANG
    LCID user;
    LCID system;
  };
  // LC_ALL wins for both defaults and LANG is the last resort. Between them the user default looks
  // at LC_TIME and LC_NUMERIC, the system default at LC_MESSAGES. In the fourth row LC_TIME gives
  // German for the user and LC_MESSAGES gives British for the system, so LANG's French is not
  // used. A name that can't be resolved ends at US English.
  const Case cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, kUS, kUS},
      {{nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8"}, kDE, kDE},
      {{"fr_FR.UTF-8", "de_DE", nullptr, "en_GB", "de_DE"}, kFR, kFR},
      {{nullptr, "de_DE.UTF-8", nullptr, "en_GB.UTF-8", "fr_FR"}, kDE, kGB},
      {{nullptr, nullptr, "de_DE", nullptr, "en_GB"}, kDE, kGB},
      {{"", "", "", "", "de_DE"}, kDE, kDE},  // empty counts as unset
      {{nullptr, nullptr, nullptr, nullptr, "C"}, kUS, kUS},
      {{nullptr, nullptr, nullptr, "POSIX", "de_DE"}, kDE, kUS},
      {{nullptr, nullptr, nullptr, nullptr, "xx_YY.UTF-8"}, kUS, kUS},
  };
  for (const Case& c : cases) {
    // All five variables are written or removed for every row, so nothing carries over from the
    // row before.
    for (int i = 0; i < 5; ++i) {
      if (c.vars[i]) setenv(kVars[i], c.vars[i], 1);
      else unsetenv(kVars[i]);
    }
    ResetDefaultsFromEnvironment();
    EXPECT_EQ(UserDefaultLcid(), c.user) << (c.vars[4] ? c.vars[4] : "-");
    EXPECT_EQ(SystemDefaultLcid(), c.system) << (c.vars[4] ? c.vars[4] : "-");
  }
}

TEST_F(Environment, DefaultsCanBeSetInsideTheProcess) {
  // The two defaults get different locales so that a placeholder resolved to the wrong one would
  // show. The neutral placeholder follows the user default.
  ASSERT_TRUE(SetUserDefaultLocale("de-DE"));
  ASSERT_TRUE(SetSystemDefaultLcid(kFR));
  EXPECT_EQ(ResolveLcid(kLocaleUserDefault), kDE);
  EXPECT_EQ(ResolveLcid(kLocaleNeutral), kDE);
  EXPECT_EQ(ResolveLcid(kLocaleSystemDefault), kFR);
  EXPECT_EQ(GetUserDefaultLCID(), kDE);
  EXPECT_EQ(GetSystemDefaultLCID(), kFR);
  EXPECT_EQ(GetLocaleData(kLocaleUserDefault)->decimalSep, u",");
  // Placeholders and unknown locales are refused and change nothing.
  EXPECT_FALSE(SetUserDefaultLcid(kLocaleSystemDefault));
  EXPECT_FALSE(SetUserDefaultLcid(0x1234));
  EXPECT_FALSE(SetUserDefaultLocale("xx-YY"));
  // Still the value set at the top, after three refused calls.
  EXPECT_EQ(UserDefaultLcid(), kDE);
}

TEST(LocaleData, PinnedFormatsSeparatorsAndNames) {
  const LocaleData* us = GetLocaleData(kUS);
  const LocaleData* de = GetLocaleData(kDE);
  ASSERT_TRUE(us && de);
  EXPECT_EQ(us->shortDate, u"M/d/yyyy");
  EXPECT_EQ(us->longDate, u"dddd, MMMM d, yyyy");
  EXPECT_EQ(us->timeFormat, u"h:mm:ss tt");
  EXPECT_EQ(de->shortDate, u"dd.MM.yyyy");
  EXPECT_EQ(de->longDate, u"dddd, d. MMMM yyyy");
  EXPECT_EQ(de->timeFormat, u"HH:mm:ss");
  EXPECT_EQ(us->decimalSep, u".");
  EXPECT_EQ(us->thousandSep, u",");
  EXPECT_EQ(de->decimalSep, u",");
  EXPECT_EQ(de->thousandSep, u".");
  EXPECT_EQ(us->dateSep, u"/");
  EXPECT_EQ(de->dateSep, u".");
  EXPECT_EQ(de->timeSep, u":");
  // The order is read as exactly three characters, so the check doesn't rely on a terminator.
  EXPECT_EQ(std::string(us->dateOrder.data(), 3), "Mdy");
  EXPECT_EQ(std::string(de->dateOrder.data(), 3), "dMy");
  EXPECT_EQ(us->months[0], u"January");
  EXPECT_EQ(de->months[2], u"M\u00e4rz");
  EXPECT_EQ(us->monthsAbbr[11], u"Dec");
  // The arrays count from zero with Sunday first, so days[1] is Monday and months[2] is March.
  EXPECT_EQ(us->days[0], u"Sunday");
  EXPECT_EQ(de->days[1], u"Montag");
  EXPECT_EQ(us->am, u"AM");
  EXPECT_EQ(us->pm, u"PM");
  EXPECT_FALSE(us->era.empty());
  EXPECT_EQ(GetLocaleData(kDE), de) << "data is read once";
  // Locales without pinned formats take theirs from ICU as pictures.
  const LocaleData* it = GetLocaleData(LcidFromName("it-IT"));
  ASSERT_NE(it, nullptr);
  // The exact pictures depend on the installed ICU data, so only the elements they must contain
  // are looked for.
  EXPECT_NE(it->shortDate.find(u"yyyy"), std::u16string::npos) << U8(it->shortDate);
  EXPECT_NE(it->longDate.find(u"MMMM"), std::u16string::npos) << U8(it->longDate);
  EXPECT_NE(it->timeFormat.find(u"mm"), std::u16string::npos) << U8(it->timeFormat);
}

TEST(LocaleData, GetLocaleInfoFollowsTheBufferRules) {
  char16_t buf[64];
  // Counts include the terminator: "dd.MM.yyyy" has 10 characters, so 11 are needed. A null buffer
  // of size 0 only measures, and a buffer of 10 fails with 0.
  ASSERT_EQ(GetLocaleInfoW(kDE, LOCALE_SSHORTDATE, buf, 64), 11);
  EXPECT_EQ(std::u16string(buf), u"dd.MM.yyyy");
  EXPECT_EQ(GetLocaleInfoW(kDE, LOCALE_SSHORTDATE, nullptr, 0), 11);
  EXPECT_EQ(GetLocaleInfoW(kDE, LOCALE_SSHORTDATE, buf, 10), 0);
  // Day names here start at Monday, unlike LocaleData::days, so Sunday is at offset 6.
  ASSERT_GT(GetLocaleInfoW(kUS, LOCALE_SDAYNAME1, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u"Monday");
  ASSERT_GT(GetLocaleInfoW(kUS, LOCALE_SDAYNAME1 + 6, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u"Sunday");
  ASSERT_GT(GetLocaleInfoW(kUS, LOCALE_SABBREVMONTHNAME1 + 1, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u"Feb");
  ASSERT_GT(GetLocaleInfoW(kDE, LOCALE_SDECIMAL, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u",");
  EXPECT_EQ(GetLocaleInfoW(kDE, 0xFFFF, buf, 64), 0);
  EXPECT_EQ(GetLocaleInfoW(0x1234, LOCALE_SDECIMAL, buf, 64), 0);
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------
struct PictureCase {
  LCID lcid;
  bool time;  // time picture, else date picture
  SYSTEMTIME value;
  const char16_t* picture;  // null: the named format given by flags
  std::uint32_t flags;
  const char16_t* text;  // null: the call fails
};

class Pictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, Format) {
  const PictureCase& c = GetParam();
  std::optional<std::u16string> got = c.time ? FormatTime(c.lcid, c.flags, c.value, c.picture)
                                             : FormatDate(c.lcid, c.flags, c.value, c.picture);
  if (!c.text) {
    // The message is evaluated only when the check fails, which is when got holds a value, so the
    // dereference never meets an empty optional.
    EXPECT_FALSE(got.has_value()) << U8(*got);
    return;
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, c.text) << U8(*got);
}

// These stand above the table because they are initialized at run time, in order of definition,
// and the table copies them. Hour 18 becomes 6 PM on the 12-hour clock, hour 0 becomes 12 AM and
// hour 12 stays 12 PM.
const SYSTEMTIME kJan2 = At(2020, 1, 2, 18, 5, 9);   // a Thursday
const SYSTEMTIME kMar7 = At(2005, 3, 7, 0, 30, 0);   // a Monday
const SYSTEMTIME kNoon = At(2020, 12, 25, 12, 0, 0);

// Runs longer than four letters count as four. Inside quotes a doubled quote stands for one, so
// '''' yields a single quote, and an open literal runs to the end. Letters of the other kind are
// copied as they are: "hh" in a date picture stays "hh". A picture together with a named-format
// flag fails, as do both named formats at once.
const PictureCase kPictures[] = {
    // Named formats.
    {kUS, false, kJan2, nullptr, DATE_SHORTDATE, u"1/2/2020"},
    {kUS, false, kJan2, nullptr, DATE_LONGDATE, u"Thursday, January 2, 2020"},
    {kDE, false, kJan2, nullptr, DATE_SHORTDATE, u"02.01.2020"},
    {kDE, false, kJan2, nullptr, DATE_LONGDATE, u"Donnerstag, 2. Januar 2020"},
    {kDE, false, kMar7, nullptr, DATE_LONGDATE, u"Montag, 7. M\u00e4rz 2005"},
    {kGB, false, kJan2, nullptr, DATE_SHORTDATE, u"02/01/2020"},
    {kFR, false, kJan2, nullptr, DATE_LONGDATE, u"jeudi 2 janvier 2020"},
    {kUS, true, kJan2, nullptr, 0, u"6:05:09 PM"},
    {kUS, true, kMar7, nullptr, 0, u"12:30:00 AM"},
    {kUS, true, kNoon, nullptr, 0, u"12:00:00 PM"},
    {kDE, true, kJan2, nullptr, 0, u"18:05:09"},
    {kDE, true, kMar7, nullptr, 0, u"00:30:00"},
    // Date elements.
    {kUS, false, kMar7, u"d dd ddd dddd", 0, u"7 07 Mon Monday"},
    {kUS, false, kMar7, u"M MM MMM MMMM", 0, u"3 03 Mar March"},
    {kUS, false, kMar7, u"y yy yyyy", 0, u"5 05 2005"},
    {kDE, false, kMar7, u"ddd, d. MMM yy", 0, u"Mo, 7. M\u00e4r 05"},
    {kUS, false, kMar7, u"ddddd MMMMM yyyyy", 0, u"Monday March 2005"},
    {kUS, false, kMar7, u"yyyy g", 0, u"2005 AD"},
    // Literals.
    {kUS, false, kMar7, u"'day' d", 0, u"day 7"},
    {kUS, false, kMar7, u"d 'o''clock'", 0, u"7 o'clock"},
    {kUS, false, kMar7, u"''''d", 0, u"'7"},
    {kUS, false, kMar7, u"d 'unterminated", 0, u"7 unterminated"},
    {kUS, false, kMar7, u"yyyy/MM/dd (hh:mm)", 0, u"2005/03/07 (hh:mm)"},
    // Time elements.
    {kUS, true, kJan2, u"h hh H HH m mm s ss t tt", 0, u"6 06 18 18 5 05 9 09 P PM"},
    {kUS, true, kMar7, u"h hh H HH", 0, u"12 12 0 00"},
    {kDE, true, kJan2, u"HH 'Uhr' mm", 0, u"18 Uhr 05"},
    {kUS, true, kJan2, u"HH:mm dd.MM.yyyy", 0, u"18:05 dd.MM.yyyy"},
    // Failures.
    {kUS, false, At(2019, 2, 29), u"d", 0, nullptr},
    {kUS, false, At(2019, 13, 1), nullptr, DATE_SHORTDATE, nullptr},
    {kUS, false, kJan2, u"d", DATE_SHORTDATE, nullptr},
    {kUS, false, kJan2, nullptr, DATE_SHORTDATE | DATE_LONGDATE, nullptr},
    {kUS, true, At(2020, 1, 1, 24, 0, 0), nullptr, 0, nullptr},
    {0x1234, false, kJan2, nullptr, DATE_SHORTDATE, nullptr},
};

// Tests are numbered by row, so inserting a row shifts the names of those after it.
INSTANTIATE_TEST_SUITE_P(Table, Pictures, ::testing::ValuesIn(kPictures));

TEST(Pictures, FullMonthNameTakesItsFormWithADay) {
  LCID ru = LcidFromName("ru-RU");
  ASSERT_NE(ru, 0u);
  const LocaleData* d = GetLocaleData(ru);
  // If both forms were equal, the checks below couldn't tell which one was chosen.
  ASSERT_NE(d->months[2], d->monthsGenitive[2]) << "ICU data has both forms";
  EXPECT_EQ(*FormatDate(ru, 0, kMar7, u"d MMMM"), u"7 " + d->monthsGenitive[2]);
  EXPECT_EQ(*FormatDate(ru, 0, kMar7, u"MMMM yyyy"), d->months[2] + u" 2005");
}

TEST(Pictures, PlatformFunctionsMeasureAndRefuseSmallBuffers) {
  char16_t buf[32];
  SYSTEMTIME st = kJan2;
  EXPECT_EQ(GetDateFormatW(kDE, 0, &st, u"dd.MM.yyyy", nullptr, 0), 11);
  EXPECT_EQ(GetDateFormatW(kDE, 0, &st, u"dd.MM.yyyy", buf, 10), 0);
  ASSERT_EQ(GetDateFormatW(kDE, 0, &st, u"dd.MM.yyyy", buf, 11), 11);
  EXPECT_EQ(std::u16string(buf), u"02.01.2020");
  // With no picture the locale's own time format applies: "18:05:09" is 8 characters plus the
  // terminator.
  ASSERT_EQ(GetTimeFormatW(kDE, LOCALE_NOUSEROVERRIDE, &st, nullptr, buf, 32), 9);
  EXPECT_EQ(std::u16string(buf), u"18:05:09");
  EXPECT_EQ(GetTimeFormatW(kDE, 0, &st, nullptr, buf, -1), 0);
  // No value: the current time.
  EXPECT_EQ(GetDateFormatW(kDE, 0, nullptr, u"yyyy", buf, 32), 5);
}

}  // namespace
