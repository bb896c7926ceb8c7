// Fuzz target: splitting a display template (the text a definitions
// document gives each function definition) into literal text and
// placeholders.
//
// Input: every byte is one UTF-16 code unit; bytes from 0x80 up stand for
// characters outside ASCII (0x100 added), so braces stay rare enough to
// pair up.
//
// Invariants:
// - the pieces cover the template exactly, in order, none empty, and no
//   two literal pieces follow each other;
// - a placeholder begins with "{", ends with the first "}" after it and
//   holds at least one character in between;
// - the placeholders are exactly the matches of the regular expression
//   "{[^}]+}" applied globally, left to right.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "../controls/ftree/DisplayTemplate.h"

namespace {
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}
}  // namespace

#define LR_FUZZ_CHECK(cond, what) \
  do {                            \
    if (!(cond)) Fail(what);      \
  } while (false)

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  std::string shape;  // the same text with every other character as 'a'
  for (size_t i = 0; i < size; ++i) {
    char16_t c = data[i] < 0x80 ? char16_t(data[i]) : char16_t(0x100 + data[i]);
    text += c;
    shape += (c == u'{' || c == u'}') ? static_cast<char>(c) : 'a';
  }
  std::vector<TemplatePiece> pieces = SplitDisplayTemplate(text);

  size_t at = 0;
  bool lastLiteral = false;
  std::vector<std::pair<size_t, size_t>> placeholders;
  for (const TemplatePiece& p : pieces) {
    LR_FUZZ_CHECK(p.pos == at, "pieces leave a gap or overlap at " + std::to_string(at));
    LR_FUZZ_CHECK(p.length > 0, "an empty piece at " + std::to_string(at));
    LR_FUZZ_CHECK(p.pos + p.length <= text.size(), "a piece beyond the end");
    if (p.placeholder) {
      std::u16string_view v(text.data() + p.pos, p.length);
      LR_FUZZ_CHECK(v.size() >= 3 && v.front() == u'{' && v.back() == u'}', "a placeholder without braces");
      LR_FUZZ_CHECK(v.substr(1, v.size() - 2).find(u'}') == std::u16string_view::npos,
                    "a placeholder holds a closing brace");
      placeholders.emplace_back(p.pos, p.length);
      lastLiteral = false;
    } else {
      LR_FUZZ_CHECK(!lastLiteral, "two literal pieces in a row");
      lastLiteral = true;
    }
    at += p.length;
  }
  LR_FUZZ_CHECK(at == text.size(), "the pieces do not cover the template");

  static const std::regex pattern("\\{[^}]+\\}");
  size_t k = 0;
  for (auto it = std::sregex_iterator(shape.begin(), shape.end(), pattern); it != std::sregex_iterator(); ++it, ++k) {
    LR_FUZZ_CHECK(k < placeholders.size(), "a match of the expression is no placeholder");
    LR_FUZZ_CHECK(placeholders[k].first == static_cast<size_t>(it->position()) &&
                      placeholders[k].second == static_cast<size_t>(it->length()),
                  "placeholder " + std::to_string(k) + " differs from the expression's match");
  }
  LR_FUZZ_CHECK(k == placeholders.size(), "a placeholder the expression does not match");
  return 0;
}
