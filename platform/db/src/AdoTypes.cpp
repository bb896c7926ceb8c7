// ADO data types and the date formatting of constant values.
#include "db/AdoTypes.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "locale/nls.h"

// Translates between ADO type numbers, names, VARTYPEs and one-letter categories, and turns a
// SYSTEMTIME into text. Names are looked up in a hash map built once from the constant table;
// numbers are found by scanning its rows, and the compatibility and filter tests work on the
// category of the row. A number without a row gets a neutral answer: an empty name, VT_ERROR or
// category '?'. Named date formats go straight to the system's locale functions, while other
// pictures are cut into date, time and literal pieces and joined again.
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// Numeric and VarNumeric carry VT_DECIMAL: a scaled value (12.5 in a
// NUMERIC(10,2) column) or one beyond 32 bits keeps every digit.
const AdoTypeRow TypeNameTable[kAdoTypeCount] = {
    {u"Empty", 0, VT_EMPTY, u'?'},
    {u"SmallInt", 2, VT_I2, u'N'},
    {u"Integer", 3, VT_I4, u'N'},
    {u"Single", 4, VT_R4, u'N'},
    {u"Double", 5, VT_R8, u'N'},
    {u"Currency", 6, VT_CY, u'N'},
    {u"Date", 7, VT_DATE, u'D'},
    {u"BSTR", 8, VT_BSTR, u'S'},
    {u"IDispatch", 9, VT_DISPATCH, u'?'},
    {u"Error", 10, VT_ERROR, u'?'},
    {u"Boolean", 11, VT_BOOL, u'B'},
    {u"Variant", 12, VT_VARIANT, u'?'},
    {u"IUnknown", 13, VT_UNKNOWN, u'?'},
    {u"Decimal", 14, VT_DECIMAL, u'N'},
    {u"TinyInt", 16, VT_I1, u'N'},
    {u"UnsignedTinyInt", 17, VT_UI1, u'N'},
    {u"UnsignedSmallInt", 18, VT_UI2, u'N'},
    {u"UnsignedInt", 19, VT_UI4, u'N'},
    {u"BigInt", 20, VT_I8, u'N'},
    {u"UnsignedBigInt", 21, VT_UI8, u'N'},
    {u"Numeric", 131, VT_DECIMAL, u'N'},
    {u"UserDefined", 132, VT_USERDEFINED, u'?'},
    {u"GUID", 72, VT_CLSID, u'?'},
    {u"DBDate", 133, VT_DATE, u'D'},
    {u"DBTime", 134, VT_DATE, u'D'},
    {u"DBTimeStamp", 135, VT_DATE, u'D'},
    {u"Char", 129, VT_BSTR, u'S'},
    {u"VarChar", 200, VT_BSTR, u'S'},
    {u"LongVarChar", 201, VT_BSTR, u'S'},
    {u"WChar", 130, VT_BSTR, u'S'},
    {u"VarWChar", 202, VT_BSTR, u'S'},
    {u"LongVarWChar", 203, VT_BSTR, u'S'},
    {u"Binary", 128, kByteArray, u'?'},
    {u"VarBinary", 204, kByteArray, u'?'},
    {u"LongVarBinary", 205, kByteArray, u'?'},
    {u"Chapter", 136, VT_DISPATCH, u'?'},
    {u"FileTime", 64, VT_DATE, u'D'},
    {u"PropVariant", 138, VT_ERROR, u'?'},
    {u"VarNumeric", 139, VT_DECIMAL, u'?'},
};

namespace {

// Built on first use (also from the library's entry point, which may run
// before this file's namespace-scope objects are constructed).
const std::unordered_map<std::u16string_view, LONG>& NameMap() {
  static const std::unordered_map<std::u16string_view, LONG> map = [] {
    std::unordered_map<std::u16string_view, LONG> m;
    for (const AdoTypeRow& row : TypeNameTable) m.emplace(row.name, row.adoType);
    return m;
  }();
  return map;
}

// The rows are not in numeric order (GUID, 72, follows UserDefined, 132), so a binary search would
// miss some. Null means no row, and the callers supply the fallback.
const AdoTypeRow* RowOf(LONG adoType) {
  for (const AdoTypeRow& row : TypeNameTable)
    if (row.adoType == adoType) return &row;
  return nullptr;
}

// Case decides the kind: M is a month and belongs to dates, m is a minute and belongs to times.
bool IsDateLetter(char16_t c) { return c == u'd' || c == u'M' || c == u'y' || c == u'g'; }
bool IsTimeLetter(char16_t c) {
  return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't';
}

// The text of a picture: pieces of date elements and pieces of time elements
// formatted each by its own picture language; nullopt when one fails.
std::optional<std::u16string> PictureText(const SYSTEMTIME& value, const OLECHAR* picture) {
  std::u16string pic(picture);
  // An apostrophe without a partner would turn all text after it into a literal, so with an odd
  // count the last one becomes a blank. In "d 'MMMM" the month is still formatted.
  std::size_t quotes = 0, last = 0;
  for (std::size_t i = 0; i < pic.size(); ++i)
    if (pic[i] == u'\'') ++quotes, last = i;
  if (quotes % 2) pic[last] = u' ';

  enum class Piece { None, Date, Time };
  std::u16string out;
  std::u16string piece;
  Piece kind = Piece::None;
  // Formats the collected piece by its kind and appends it. An empty piece succeeds at once, so
  // callers need not check before a literal or at the end.
  auto flush = [&]() -> bool {
    if (piece.empty()) return true;
    std::optional<std::u16string> text;
    if (kind == Piece::Date) text = lr::nls::FormatDate(LOCALE_SYSTEM_DEFAULT, 0, value, piece.c_str());
    else if (kind == Piece::Time) text = lr::nls::FormatTime(LOCALE_SYSTEM_DEFAULT, 0, value, piece.c_str());
    else text = piece;  // separators only
    if (!text) return false;
    out += *text;
    piece.clear();
    kind = Piece::None;
    return true;
  };

  std::size_t i = 0;
  while (i < pic.size()) {
    char16_t c = pic[i];
    if (c == u'\'') {
      if (!flush()) return std::nullopt;
      // The literal ends at the first apostrophe not doubled.
      ++i;
      while (i < pic.size()) {
        if (pic[i] == u'\'') {
          if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
            out += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += pic[i++];
      }
      continue;
    }
    Piece k = IsDateLetter(c) ? Piece::Date : IsTimeLetter(c) ? Piece::Time : Piece::None;
    // Only a change between date and time letters ends a piece; separators join the piece that is
    // open. "dd.MM.yyyy HH:mm" becomes the date piece "dd.MM.yyyy ", with its trailing blank, and
    // the time piece "HH:mm".
    if (k != Piece::None && kind != Piece::None && k != kind) {
      if (!flush()) return std::nullopt;
    }
    if (k != Piece::None) kind = k;
    piece += c;
    ++i;
  }
  if (!flush()) return std::nullopt;
  return out;
}

}  // namespace

void BuildTypeNameMap() { NameMap(); }

LONG AdoTypeFromName(const OLECHAR* name) {
  if (!name) return -1;
  const auto& map = NameMap();
  auto it = map.find(std::u16string_view(name));
  return it == map.end() ? -1 : it->second;
}

// The caller frees the string with SysFreeString. An unknown number gives an empty string, so null
// means that the allocation failed.
BSTR AdoTypeName(LONG adoType) {
  const AdoTypeRow* row = RowOf(adoType);
  return SysAllocString(row ? row->name : u"");
}

VARTYPE AdoTypeToVarType(LONG adoType) {
  const AdoTypeRow* row = RowOf(adoType);
  return row ? row->varType : static_cast<VARTYPE>(VT_ERROR);
}

OLECHAR AdoTypeCategory(LONG adoType) {
  const AdoTypeRow* row = RowOf(adoType);
  return row ? row->category : u'?';
}

// Integer (3) and Double (5) share N and are compatible. The '?' category matches nothing, not
// even itself: GUID against GUID gives FALSE.
BOOL AdoTypesCompatible(LONG a, LONG b) {
  OLECHAR ca = AdoTypeCategory(a);
  return ca != u'?' && ca == AdoTypeCategory(b) ? TRUE : FALSE;
}

BOOL TypeMatchesFilter(LONG adoType, const OLECHAR* filter) {
  if (!filter) return FALSE;
  std::u16string_view f(filter);
  if (f.find(u'*') != std::u16string_view::npos) return TRUE;
  if (f.find(AdoTypeCategory(adoType)) != std::u16string_view::npos) return TRUE;
  const AdoTypeRow* row = RowOf(adoType);
  if (row && f.find(row->name) != std::u16string_view::npos) return TRUE;
  return FALSE;
}

// The named formats pass a null picture, which selects the system locale's own pattern. Their
// names are compared exactly, case included; any other text is taken as a picture.
int FormatDateValue(const SYSTEMTIME& value, const OLECHAR* format, OLECHAR* buffer, int size) {
  if (!format) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  std::u16string_view f(format);
  if (f == u"LONGDATEFORMAT")
    return GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, &value, nullptr, buffer, size);
  if (f == u"SHORTDATEFORMAT" || f == u"SHORTDATECENTURYFORMAT")
    return GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &value, nullptr, buffer, size);
  if (f == u"TIMEFORMAT") return GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &value, nullptr, buffer, size);
  return FormatDatePicture(value, format, buffer, size);
}

// Returns the full length without the terminator, even when the buffer is too small: with size 5,
// a text of 10 characters leaves 4 and a zero in the buffer and returns 10. A null buffer only
// measures.
int FormatDatePicture(const SYSTEMTIME& value, const OLECHAR* picture, OLECHAR* buffer, int size) {
  std::optional<std::u16string> text;
  if (picture) text = PictureText(value, picture);
  if (!text) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  if (buffer && size > 0) {
    std::size_t n = std::min<std::size_t>(text->size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text->data(), n * sizeof(OLECHAR));
    buffer[n] = 0;
  }
  return static_cast<int>(text->size());
}
