/*
 * Converts text between UTF-16 and UTF-8 one code point at a time. A decoder takes a code point
 * from the input and moves the index on, and an appender writes it in the other encoding. The
 * strict conversions return no value at the first malformed sequence, while the lossy ones put
 * U+FFFD in its place and go on.
 */
#include "com/strconv.h"

namespace lr {
namespace {

// Decodes one code point of UTF-16 at s[i]; advances i. Returns -1 on a lone
// surrogate.
long DecodeUtf16(std::u16string_view s, std::size_t& i) {
  // The caller must ensure i < s.size(). A lone surrogate uses up just this unit, so the next one
  // is decoded on its own.
  char16_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      char16_t d = s[i++];
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<long>(c) - 0xD800) << 10) + (d - 0xDC00);
    }
    return -1;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return -1;
  return c;
}

// Expects a valid code point, never the decoders' -1. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point of UTF-8 at s[i]; advances i. Returns -1 on a
// malformed, overlong or surrogate sequence.
long DecodeUtf8(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra;
  long cp;
  long min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1; cp = c & 0x1F; min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2; cp = c & 0x0F; min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3; cp = c & 0x07; min = 0x10000;
  } else {
    return -1;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return -1;
    unsigned char d = static_cast<unsigned char>(s[i]);
    // The offending byte is not consumed: in E2 82 41 decoding stops before 41, and a lossy
    // conversion still yields the "A".
    if ((d & 0xC0) != 0x80) return -1;
    ++i;
    cp = (cp << 6) | (d & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

void AppendUtf16(std::u16string& out, long cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // 0x1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {  // ASCII, the common case, as it is
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    long cp = DecodeUtf16(s, i);
    if (cp < 0) return std::nullopt;
    AppendUtf8(out, cp);
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for the whole result, as no sequence yields more units than it has bytes.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // ASCII, the common case, as it is
      out.push_back(static_cast<char16_t>(s[i++]));
      continue;
    }
    long cp = DecodeUtf8(s, i);
    if (cp < 0) return std::nullopt;
    AppendUtf16(out, cp);
  }
  return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    long cp = DecodeUtf16(s, i);
    AppendUtf8(out, cp < 0 ? 0xFFFD : cp);
  }
  return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    long cp = DecodeUtf8(s, i);
    AppendUtf16(out, cp < 0 ? 0xFFFD : cp);
  }
  return out;
}

// True exactly when Utf16ToUtf8 would return no value.
bool HasLoneSurrogate(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (DecodeUtf16(s, i) < 0) return true;
  return false;
}

}  // namespace lr
