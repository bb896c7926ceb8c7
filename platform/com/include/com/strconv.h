// Exact conversions between UTF-16 (the runtime's strings) and UTF-8 (the
// libraries underneath). A lone surrogate or an invalid UTF-8 sequence is
// never turned into another character: the strict forms fail instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lr {

// Strict: std::nullopt on a lone surrogate (UTF-16) or a malformed sequence
// (UTF-8). Embedded NULs are kept.
std::optional<std::string> Utf16ToUtf8(std::u16string_view s);
std::optional<std::u16string> Utf8ToUtf16(std::string_view s);

// Lenient forms for diagnostics and trace text only: bad units become U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view s);
std::u16string Utf8ToUtf16Lossy(std::string_view s);

// Whether the text holds a lone surrogate.
bool HasLoneSurrogate(std::u16string_view s);

}  // namespace lr
