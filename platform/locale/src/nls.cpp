// Locales: the table of known LCIDs, the defaults and the data of each
// locale, read from ICU once and kept for the life of the process.
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "locale/nls.h"

namespace lr::nls {
namespace {

// Maps LCIDs and locale names onto one fixed table and builds the number, date and time data of an
// entry when it is first asked for. GetLocaleData resolves the default placeholders, finds the
// table index and returns the object cached in g_data, calling Build under g_buildMutex if the
// slot is empty. Build turns ICU patterns into pictures, or takes pinned ones, and derives
// separators and field order from them. The user and system defaults are atomics in which 0 means
// not set yet; the first reader or setter fills them from the environment through InitDefaults.
struct KnownLocale {
  LCID lcid;
  const char* name;     // our name; empty for the invariant locale
  const char* icuName;  // what ICU reads
};

// The locales this layer knows. The first entry of a language is the one a
// bare language name ("de") or a region we do not know ("de-LU") falls to.
constexpr KnownLocale kKnown[] = {
    {0x0409, "en-US", "en_US"}, {0x0809, "en-GB", "en_GB"}, {0x0C09, "en-AU", "en_AU"},
    {0x1009, "en-CA", "en_CA"}, {0x1409, "en-NZ", "en_NZ"}, {0x1809, "en-IE", "en_IE"},
    {0x0407, "de-DE", "de_DE"}, {0x0C07, "de-AT", "de_AT"}, {0x0807, "de-CH", "de_CH"},
    {0x040C, "fr-FR", "fr_FR"}, {0x080C, "fr-BE", "fr_BE"}, {0x0C0C, "fr-CA", "fr_CA"},
    {0x100C, "fr-CH", "fr_CH"}, {0x0410, "it-IT", "it_IT"}, {0x0C0A, "es-ES", "es_ES"},
    {0x080A, "es-MX", "es_MX"}, {0x0413, "nl-NL", "nl_NL"}, {0x0813, "nl-BE", "nl_BE"},
    {0x0416, "pt-BR", "pt_BR"}, {0x0816, "pt-PT", "pt_PT"}, {0x0406, "da-DK", "da_DK"},
    {0x041D, "sv-SE", "sv_SE"}, {0x0414, "nb-NO", "nb_NO"}, {0x040B, "fi-FI", "fi_FI"},
    {0x0415, "pl-PL", "pl_PL"}, {0x0405, "cs-CZ", "cs_CZ"}, {0x040E, "hu-HU", "hu_HU"},
    {0x0419, "ru-RU", "ru_RU"}, {0x041F, "tr-TR", "tr_TR"}, {0x0408, "el-GR", "el_GR"},
    {0x0411, "ja-JP", "ja_JP"}, {0x0412, "ko-KR", "ko_KR"}, {0x0804, "zh-CN", "zh_CN"},
    {0x0404, "zh-TW", "zh_TW"}, {kLocaleInvariant, "", "en_US_POSIX"},
};
constexpr std::size_t kKnownCount = sizeof(kKnown) / sizeof(kKnown[0]);

// Formats that stay the same whatever ICU's data says, for the locales whose
// texts tests and users rely on.
struct Pinned {
  // Has to equal the lcid of a kKnown entry, or Build never picks the row up.
  LCID lcid;
  const char16_t* shortDate;
  const char16_t* longDate;
  const char16_t* time;
};
constexpr Pinned kPinned[] = {
    {0x0409, u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"h:mm:ss tt"},
    {0x0809, u"dd/MM/yyyy", u"dd MMMM yyyy", u"HH:mm:ss"},
    {0x0407, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss"},
    {0x040C, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss"},
    {kLocaleInvariant, u"MM/dd/yyyy", u"dddd, dd MMMM yyyy", u"HH:mm:ss"},
};

// Slot i belongs to kKnown[i] and is null until built. A filled slot is neither replaced nor
// freed, so pointers handed out stay valid.
std::atomic<const LocaleData*> g_data[kKnownCount];
std::mutex g_buildMutex;

// No known locale has the LCID 0, which frees that value to mean "not set".
std::atomic<LCID> g_user{0};
std::atomic<LCID> g_system{0};
std::once_flag g_envOnce;

// Only the low 16 bits count; the sort order above them is dropped, so 0x00010407 finds de-DE. The
// default placeholders are not in the table and give -1 like an unknown locale.
int IndexOf(LCID lcid) {
  LCID lang = lcid & 0xFFFF;
  for (std::size_t i = 0; i < kKnownCount; ++i)
    if (kKnown[i].lcid == lang) return static_cast<int>(i);
  return -1;
}

// Copies by length, because the buffer of a UnicodeString need not end in a zero.
std::u16string ToU16(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                        static_cast<std::size_t>(s.length()));
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Literal text of an ICU pattern as picture text: quoted when it holds a
// letter or an apostrophe, so that nothing in it reads as an element.
void AppendLiteral(std::u16string& out, const std::u16string& text) {
  bool quote = std::any_of(text.begin(), text.end(),
                           [](char16_t c) { return IsAsciiLetter(c) || c == u'\''; });
  if (!quote) {
    out += text;
    return;
  }
  out += u'\'';
  for (char16_t c : text) {
    // Doubled inside the quotes, so "o'clock" is written as 'o''clock'.
    if (c == u'\'') out += u'\'';
    out += c;
  }
  out += u'\'';
}

// An ICU date or time pattern as a picture. fullYear widens a two-digit year.
std::u16string PictureFromIcu(const std::u16string& p, bool fullYear) {
  // Literal text collects in literal until the next element is written, so quoted and unquoted
  // pieces merge. The ICU pattern d 'de' MMMM gives d, then the literal " de " in quotes, then
  // MMMM: d' de 'MMMM.
  std::u16string out;
  std::u16string literal;
  std::size_t i = 0;
  auto flush = [&] {
    if (!literal.empty()) AppendLiteral(out, literal);
    literal.clear();
  };
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'\'') {
      // Two apostrophes outside quotes are one literal apostrophe; this must be tested before the
      // first is taken for an opening quote.
      if (i + 1 < p.size() && p[i + 1] == u'\'') {
        literal += u'\'';
        i += 2;
        continue;
      }
      ++i;
      // A quote that is never closed runs to the end of the pattern.
      while (i < p.size()) {
        if (p[i] == u'\'') {
          if (i + 1 < p.size() && p[i + 1] == u'\'') {
            literal += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += p[i++];
      }
      continue;
    }
    if (!IsAsciiLetter(c)) {
      // No-break blanks become plain ones, which also lets the trimming at the end catch them.
      literal += (c == u'\u202F' || c == u'\u00A0') ? u' ' : c;
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    i += n;
    const char16_t* elem = nullptr;
    std::u16string rep;
    switch (c) {
      case u'G': elem = u"g"; break;
      // With fullYear set, dd.MM.yy becomes dd.MM.yyyy.
      case u'y': case u'Y': case u'u': elem = (n == 2 && !fullYear) ? u"yy" : u"yyyy"; break;
      // L is ICU's stand-alone month. Longer runs, such as the five-letter narrow form, are capped
      // at the full name, the longest a picture has.
      case u'M': case u'L': rep.assign(std::min<std::size_t>(n, 4), u'M'); break;
      case u'd': rep.assign(std::min<std::size_t>(n, 2), u'd'); break;
      case u'E': case u'c': case u'e': elem = n >= 4 ? u"dddd" : u"ddd"; break;
      // Pictures have just one 12-hour and one 24-hour element, so ICU's K (0 to 11) is folded
      // into h and k (1 to 24) into H.
      case u'h': case u'K': elem = n >= 2 ? u"hh" : u"h"; break;
      case u'H': case u'k': elem = n >= 2 ? u"HH" : u"H"; break;
      case u'm': elem = n >= 2 ? u"mm" : u"m"; break;
      case u's': elem = n >= 2 ? u"ss" : u"s"; break;
      case u'a': case u'b': case u'B': elem = u"tt"; break;
      default: break;  // fields a picture cannot show (zones, weeks ...)
    }
    if (elem) rep = elem;
    // The dropped field leaves pending literal text in place: HH:mm:ss z ends with a blank, which
    // is trimmed below.
    if (rep.empty()) continue;
    flush();
    out += rep;
  }
  flush();
  // Trim blanks left by fields that were dropped.
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

std::u16string IcuPattern(icu::DateFormat* f) {
  // Only SimpleDateFormat can give its pattern. Anything else yields an empty string, which Build
  // replaces with a fixed picture.
  auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(f);
  if (!sdf) return {};
  icu::UnicodeString p;
  sdf->toPattern(p);
  return ToU16(p);
}

// The first run of characters between two elements of a picture: the
// separator of a short date or a time.
std::u16string SeparatorOf(const std::u16string& pic, const char16_t* letters) {
  // Skips to the first element, passes over it and takes what follows up to the next element
  // letter or apostrophe: "." for dd.MM.yyyy, ". " for d. M. yyyy. The result is empty when quoted
  // text follows at once.
  std::u16string letterSet(letters);
  std::size_t i = 0;
  while (i < pic.size() && letterSet.find(pic[i]) == std::u16string::npos) ++i;
  while (i < pic.size() && letterSet.find(pic[i]) != std::u16string::npos) ++i;
  std::size_t start = i;
  while (i < pic.size() && letterSet.find(pic[i]) == std::u16string::npos && pic[i] != u'\'') ++i;
  return pic.substr(start, i - start);
}

std::array<char, 3> OrderOf(const std::u16string& pic) {
  // Each field counts at its first appearance: in dd.MM.yyyy the second d is skipped as already
  // present, giving d, M, y.
  std::array<char, 3> order{'M', 'd', 'y'};
  std::size_t n = 0;
  bool quoted = false;
  for (char16_t c : pic) {
    // A doubled apostrophe inside quotes flips the flag twice and so leaves it as it was.
    if (c == u'\'') quoted = !quoted;
    if (quoted || n == 3) continue;
    char k = c == u'M' ? 'M' : c == u'd' ? 'd' : c == u'y' ? 'y' : 0;
    if (!k) continue;
    if (std::find(order.begin(), order.begin() + n, k) != order.begin() + n) continue;
    order[n++] = k;
  }
  return order;
}

// GetLocaleData calls this with g_buildMutex held. When ICU fails, separators and pictures get
// fixed values, while names and designators stay empty.
const LocaleData* Build(std::size_t index) {
  const KnownLocale& k = kKnown[index];
  auto d = std::make_unique<LocaleData>();
  d->lcid = k.lcid;
  d->name = k.name;
  UErrorCode st = U_ZERO_ERROR;
  icu::Locale loc(k.icuName);
  icu::Locale greg = loc;
  // Keeps patterns, month names and eras Gregorian even where ICU would prefer another calendar
  // for the region.
  greg.setKeywordValue("calendar", "gregorian", st);
  // ICU calls return at once when handed a failed status, so an error above must not carry over to
  // the next call.
  st = U_ZERO_ERROR;

  icu::DecimalFormatSymbols num(loc, st);
  if (U_SUCCESS(st)) {
    d->decimalSep = ToU16(num.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    d->thousandSep = ToU16(num.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
  }
  if (d->decimalSep.empty()) d->decimalSep = u".";
  if (d->thousandSep.empty()) d->thousandSep = u",";

  // A pin replaces the three pictures only; number symbols and names still come from ICU.
  const Pinned* pin = nullptr;
  for (const Pinned& p : kPinned)
    if (p.lcid == k.lcid) pin = &p;
  if (pin) {
    d->shortDate = pin->shortDate;
    d->longDate = pin->longDate;
    d->timeFormat = pin->time;
  } else {
    std::unique_ptr<icu::DateFormat> s(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, greg));
    std::unique_ptr<icu::DateFormat> l(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, greg));
    std::unique_ptr<icu::DateFormat> t(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, greg));
    if (s) d->shortDate = PictureFromIcu(IcuPattern(s.get()), true);
    if (l) d->longDate = PictureFromIcu(IcuPattern(l.get()), true);
    if (t) d->timeFormat = PictureFromIcu(IcuPattern(t.get()), true);
    // The fallbacks are the same pictures that kPinned gives the invariant locale.
    if (d->shortDate.empty()) d->shortDate = u"MM/dd/yyyy";
    if (d->longDate.empty()) d->longDate = u"dddd, dd MMMM yyyy";
    if (d->timeFormat.empty()) d->timeFormat = u"HH:mm:ss";
  }
  // Derived from the final pictures, so these lines must follow both branches. For de-DE they give
  // ".", ":" and d, M, y.
  d->dateSep = SeparatorOf(d->shortDate, u"dMyg");
  d->timeSep = SeparatorOf(d->timeFormat, u"hHmst");
  d->dateOrder = OrderOf(d->shortDate);

  st = U_ZERO_ERROR;
  icu::DateFormatSymbols sym(greg, st);
  if (U_SUCCESS(st)) {
    using S = icu::DateFormatSymbols;
    int32_t n = 0;
    // Stand-alone names and those used beside a day differ in some languages: Polish has styczeń
    // alone but stycznia in a date. The arrays belong to sym, so the texts are copied; the bound
    // of 12 holds even if ICU returns more months.
    const icu::UnicodeString* m = sym.getMonths(n, S::STANDALONE, S::WIDE);
    for (int i = 0; i < 12 && i < n; ++i) d->months[i] = ToU16(m[i]);
    m = sym.getMonths(n, S::FORMAT, S::WIDE);
    for (int i = 0; i < 12 && i < n; ++i) d->monthsGenitive[i] = ToU16(m[i]);
    m = sym.getMonths(n, S::STANDALONE, S::ABBREVIATED);
    for (int i = 0; i < 12 && i < n; ++i) d->monthsAbbr[i] = ToU16(m[i]);
    // Weekday arrays start at index 1 (Sunday).
    const icu::UnicodeString* w = sym.getWeekdays(n, S::FORMAT, S::WIDE);
    for (int i = 0; i < 7 && i + 1 < n; ++i) d->days[i] = ToU16(w[i + 1]);
    w = sym.getWeekdays(n, S::STANDALONE, S::ABBREVIATED);
    for (int i = 0; i < 7 && i + 1 < n; ++i) d->daysAbbr[i] = ToU16(w[i + 1]);
    const icu::UnicodeString* ap = sym.getAmPmStrings(n);
    if (n >= 2) {
      d->am = ToU16(ap[0]);
      d->pm = ToU16(ap[1]);
    }
    const icu::UnicodeString* eras = sym.getEras(n);
    // Gregorian eras come as BC, then AD; only the second is kept.
    if (n >= 2) d->era = ToU16(eras[1]);
  }
  // Ownership passes to the g_data slot for the life of the process.
  const LocaleData* raw = d.release();
  return raw;
}

// "de_DE.UTF-8@euro" -> "de-DE"; lower-case language, upper-case region.
std::string Normalise(std::string_view name) {
  // Cuts off encoding and modifier first. Everything after the first dash becomes upper case, so a
  // script does too: sr-Latn-RS turns into sr-LATN-RS. A name without a dash is all lower case,
  // which is why LcidFromName compares with "c" and "posix".
  std::string s(name.substr(0, name.find_first_of(".@")));
  std::replace(s.begin(), s.end(), '_', '-');
  std::size_t dash = s.find('-');
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>(dash == std::string::npos || i < dash ? std::tolower(c) : std::toupper(c));
  }
  return s;
}

LCID ByExactName(const std::string& n) {
  // The invariant locale has an empty name and is passed over; it can be reached only by its LCID.
  for (const KnownLocale& k : kKnown)
    if (*k.name && n == k.name) return k.lcid;
  return 0;
}

// Table order decides: "de" gives 0x0407 because de-DE stands before de-AT and de-CH.
LCID ByLanguage(const std::string& lang) {
  for (const KnownLocale& k : kKnown) {
    std::string_view kn(k.name);
    if (!kn.empty() && kn.substr(0, kn.find('-')) == lang) return k.lcid;
  }
  return 0;
}

LCID FromEnvironment(std::initializer_list<const char*> vars) {
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    if (!val || !*val) continue;
    LCID id = LcidFromName(val);
    // The first variable that is set decides, even if its name is unknown: LC_ALL=xx_YY means
    // en-US and LANG is not consulted.
    return id ? id : kEnglishUS;
  }
  return kEnglishUS;
}

void InitDefaults() {
  std::call_once(g_envOnce, [] {
    LCID u = FromEnvironment({"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"});
    LCID s = FromEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"});
    // compare_exchange_strong stores only over a 0, so a default already set is kept. When it
    // fails it writes the current value into zero, hence the reset before the second use.
    LCID zero = 0;
    g_user.compare_exchange_strong(zero, u);
    zero = 0;
    g_system.compare_exchange_strong(zero, s);
  });
}

}  // namespace

LCID LcidFromName(std::string_view name) {
  std::string n = Normalise(name);
  if (n.empty()) return 0;
  if (n == "c" || n == "posix") return kEnglishUS;
  if (LCID id = ByExactName(n)) return id;
  // A script or variant in the middle ("sr-Latn-RS") or a language alone:
  // ask ICU for the likely region and try again, then the language alone.
  std::string lang = n.substr(0, n.find('-'));
  // Language codes have two or three letters; longer words are refused before ICU is asked.
  if (lang.empty() || lang.size() > 3) return 0;
  UErrorCode st = U_ZERO_ERROR;
  icu::Locale loc(std::string(name.substr(0, name.find_first_of(".@"))).c_str());
  loc.addLikelySubtags(st);
  if (U_SUCCESS(st) && *loc.getCountry()) {
    std::string guess = lang + "-" + loc.getCountry();
    // ICU's likely region is used only for a bare language, as when "pt" becomes pt-BR. A name
    // with a dash, such as de-LU, goes on to ByLanguage and gets 0x0407.
    if (n.find('-') == std::string::npos) {
      if (LCID id = ByExactName(guess)) return id;
    }
  }
  return ByLanguage(lang);
}

// The invariant locale also gives an empty string, so an empty result alone does not prove the
// LCID unknown.
std::string NameFromLcid(LCID lcid) {
  int i = IndexOf(lcid);
  return i < 0 ? std::string() : std::string(kKnown[i].name);
}

LCID ResolveLcid(LCID lcid) {
  LCID lang = lcid & 0xFFFF;
  if (lang == kLocaleNeutral || lang == kLocaleUserDefault) return UserDefaultLcid();
  if (lang == kLocaleSystemDefault) return SystemDefaultLcid();
  // Returns the low 16 bits only, without any sort order.
  return IndexOf(lang) < 0 ? 0 : lang;
}

const LocaleData* GetLocaleData(LCID lcid) {
  LCID id = ResolveLcid(lcid);
  int i = IndexOf(id);
  if (i < 0) return nullptr;
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object. Once a locale is built, no lock is taken.
  const LocaleData* d = g_data[i].load(std::memory_order_acquire);
  if (d) return d;
  std::lock_guard<std::mutex> lock(g_buildMutex);
  // Another thread may have built the locale while this one waited for the lock; without the
  // second look, two different pointers could be handed out.
  d = g_data[i].load(std::memory_order_acquire);
  if (!d) {
    d = Build(static_cast<std::size_t>(i));
    g_data[i].store(d, std::memory_order_release);
  }
  return d;
}

LCID UserDefaultLcid() {
  LCID id = g_user.load(std::memory_order_acquire);
  if (id) return id;
  InitDefaults();
  return g_user.load(std::memory_order_acquire);
}

LCID SystemDefaultLcid() {
  LCID id = g_system.load(std::memory_order_acquire);
  if (id) return id;
  InitDefaults();
  return g_system.load(std::memory_order_acquire);
}

namespace {
// Placeholders are refused because a default must name a real locale. The invariant locale is in
// the table and is accepted.
bool Settable(LCID lcid) {
  LCID lang = lcid & 0xFFFF;
  return lang != kLocaleNeutral && lang != kLocaleUserDefault && lang != kLocaleSystemDefault &&
         IndexOf(lang) >= 0;
}
}  // namespace

bool SetUserDefaultLcid(LCID lcid) {
  if (!Settable(lcid)) return false;
  // The one-time environment read comes first, so the explicit choice is stored after it and
  // stands.
  InitDefaults();
  g_user.store(lcid & 0xFFFF, std::memory_order_release);
  return true;
}

bool SetSystemDefaultLcid(LCID lcid) {
  if (!Settable(lcid)) return false;
  InitDefaults();
  g_system.store(lcid & 0xFFFF, std::memory_order_release);
  return true;
}

// An unknown name becomes 0, which Settable refuses as the neutral placeholder.
bool SetUserDefaultLocale(std::string_view name) { return SetUserDefaultLcid(LcidFromName(name)); }
bool SetSystemDefaultLocale(std::string_view name) { return SetSystemDefaultLcid(LcidFromName(name)); }

void ResetDefaultsFromEnvironment() {
  // Uses up the one-time initialisation before the stores below, which unlike it overwrite
  // whatever is set.
  InitDefaults();
  g_user.store(FromEnvironment({"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"}));
  g_system.store(FromEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

}  // namespace lr::nls

// Neither function returns 0: the environment read falls back to en-US and the setters accept only
// known locales.
std::uint32_t GetUserDefaultLCID() { return lr::nls::UserDefaultLcid(); }
std::uint32_t GetSystemDefaultLCID() { return lr::nls::SystemDefaultLcid(); }
