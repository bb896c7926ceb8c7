// GUID text forms, ordering, hashing and the basic interface identifiers.
#include <cstdio>

#include "com/types.h"

// Turns GUIDs into text and back, and gives them an order and a hash so that they can be keys in
// sorted and hashed containers. Both GuidFromString overloads share one strict parser, and
// GuidToString widens what GuidToUtf8 prints. The printed form is upper case with braces and
// parses back to the same GUID; the parser takes either case.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_NULL = GUID_NULL;
const IID IID_IUnknown = MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IDispatch = MakeGuid(0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_ITypeInfo = MakeGuid(0x00020401, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

namespace {

// Taking char32_t lets one function serve both string types. A negative char converts to a huge
// value, misses each range and gives -1.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters, dashes at 9, 14,
// 19 and 24, hex digits everywhere else between the braces.
template <class Str>
bool Parse(const Str& text, GUID* out) {
  // The length test comes before the fixed indices 0 and 37, and it also keeps text[i + 1] in
  // range below.
  if (!out || text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
  std::uint8_t bytes[16];
  int n = 0;
  for (std::size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    int hi = HexValue(static_cast<char32_t>(text[i]));
    int lo = HexValue(static_cast<char32_t>(text[i + 1]));
    if (hi < 0 || lo < 0 || i + 1 == 9 || i + 1 == 14 || i + 1 == 19 || i + 1 == 24) return false;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (n != 16) return false;
  GUID g;
  // The digits are read with the highest byte first, so "1CF2B120" gives bytes 1C, F2, B1, 20 and
  // Data1 0x1CF2B120 on any host byte order.
  g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
            (std::uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int k = 0; k < 8; ++k) g.Data4[k] = bytes[8 + k];
  *out = g;
  return true;
}

}  // namespace

bool operator<(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
  return false;
}

// On failure *out keeps its old value, because the parser assigns it only after the whole text has
// been accepted.
bool GuidFromString(const std::u16string& text, GUID* out) { return Parse(text, out); }
bool GuidFromString(const std::string& text, GUID* out) { return Parse(text, out); }

std::string GuidToUtf8(const GUID& g) {
  // The text takes 38 characters and the terminator one more, so 40 bytes are enough.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::u16string GuidToString(const GUID& g) {
  std::string s = GuidToUtf8(g);
  // Widening char by char is right only because the text is plain ASCII.
  return std::u16string(s.begin(), s.end());
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the 16 bytes
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  // Bytes are taken by shifting the values, not from memory, so the host's byte order does not
  // change the hash.
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(g.Data1 >> (8 * i)));
  for (int i = 0; i < 2; ++i) mix(static_cast<std::uint8_t>(g.Data2 >> (8 * i)));
  for (int i = 0; i < 2; ++i) mix(static_cast<std::uint8_t>(g.Data3 >> (8 * i)));
  for (int i = 0; i < 8; ++i) mix(g.Data4[i]);
  return static_cast<std::size_t>(h);
}
