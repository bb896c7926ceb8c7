/*
 * Writes printf-style lines to stderr while the LR_TRACE environment variable holds something
 * other than an empty string or 0. The variable is read again on each Trace call, and a missing
 * final newline is added.
 */
#include "com/trace.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/strconv.h"

namespace lr {

bool TraceOn() {
  const char* value = std::getenv("LR_TRACE");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void Trace(const char* format, ...) {
  if (!TraceOn()) return;
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // Measuring the length uses up args, so the pass that writes the text needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  std::string line(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, again);
  va_end(again);
  line.resize(static_cast<size_t>(n));
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string TraceText(const char16_t* text) {
  return text ? Utf16ToUtf8Lossy(std::u16string_view(text)) : std::string("(null)");
}

std::string TraceText(std::u16string_view text) { return Utf16ToUtf8Lossy(text); }

unsigned TraceAddress(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace lr
