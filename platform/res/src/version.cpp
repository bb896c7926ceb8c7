// Version blocks as text: the parser and the loader.
#include "res/version.h"

#include <charconv>

#include "com/strconv.h"
#include "res/res.h"
#include "tokens.h"

namespace lr::res {
namespace {

// Compares names without regard to case for the letters a to z only: "abc" equals "ABC", while any
// other character must match exactly.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// "a.b.c.d", each part a decimal number from 0 to 65535.
bool FourParts(const std::string& text, std::array<WORD, 4>& out) {
  // Each pass after the first needs a dot, then digits. "1.2.3" fails when the fourth pass finds
  // no dot, "1.2.3.4.5" at the final test because text is left over. On failure out may already
  // hold the earlier parts.
  const char* p = text.data();
  const char* end = p + text.size();
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    unsigned v = 0;
    auto r = std::from_chars(p, end, v);
    // from_chars takes no sign or leading blank for an unsigned number and reports overflow in ec;
    // 65536 fits in v, so the range needs its own test.
    if (r.ec != std::errc() || r.ptr == p || v > 0xFFFF) return false;
    out[i] = static_cast<WORD>(v);
    p = r.ptr;
  }
  return p == end;
}

}  // namespace

// Searches in order and returns the first match. ParseVersionInfo also uses it to refuse a
// repeated name, so a parsed block has at most one match.
std::optional<std::u16string> VersionInfo::Value(std::u16string_view name) const {
  for (const auto& [n, v] : values)
    if (SameName(n, name)) return v;
  return std::nullopt;
}

std::optional<VersionInfo> ParseVersionInfo(std::string_view text, std::string* error) {
  VersionInfo info;
  bool haveFile = false, haveProduct = false;
  std::vector<detail::Statement> statements;
  if (!detail::Statements(text, statements, error)) return std::nullopt;
  std::string why;
  int lineNo = 0;
  // Captures lineNo by reference, so the message names the statement the loop has reached.
  auto fail = [&](const std::string& reason) {
    detail::LineError(error, lineNo, reason);
    return std::optional<VersionInfo>();
  };
  for (const detail::Statement& st : statements) {
    lineNo = st.line;
    const std::vector<detail::Token>& tok = st.tokens;
    const std::string& word = tok[0].text;
    if (word == "fileversion" || word == "productversion") {
      // A reference to the flag of this keyword, so that setting it below marks the right one; it
      // is set only after the numbers were read.
      bool& have = word == "fileversion" ? haveFile : haveProduct;
      if (have) return fail(word + " is given twice");
      if (tok.size() != 2 || tok[1].quoted ||
          !FourParts(tok[1].text, word == "fileversion" ? info.fileVersion : info.productVersion))
        return fail(word + " takes four numbers from 0 to 65535 joined by dots");
      have = true;
    } else if (word == "value") {
      // The quoting is part of the syntax: the name must be a bare word and the data a quoted
      // text, which may be empty.
      if (tok.size() != 3 || tok[1].quoted || !tok[2].quoted) return fail("value takes a name and a quoted text");
      std::optional<std::u16string> name = Utf8ToUtf16(tok[1].text);
      std::optional<std::u16string> data = Utf8ToUtf16(tok[2].text);
      if (!name || !data) return fail("a name or text is not UTF-8");
      // Must run before the move below empties name. Names differing only in the case of a to z
      // count as the same.
      if (info.Value(*name)) return fail("the value " + tok[1].text + " is given twice");
      info.values.emplace_back(std::move(*name), std::move(*data));
    } else {
      return fail("unknown statement '" + word + "'");
    }
  }
  // Statements may come in any order, so this can be tested only after the loop. A missing
  // statement has no line, hence the message without a number.
  if (!haveFile || !haveProduct) {
    if (error) *error = "the block gives no fileversion or no productversion";
    return std::nullopt;
  }
  return info;
}

std::optional<VersionInfo> LoadVersionInfo(HMODULE module, std::string* error) {
  // The block is looked up under resource number 1. A module without it gets its own message,
  // apart from the errors of a malformed block.
  std::optional<std::string_view> text = detail::ResourceText(module, 1, RT_VERSION);
  if (!text) {
    if (error) *error = "no version resource";
    return std::nullopt;
  }
  return ParseVersionInfo(*text, error);
}

}  // namespace lr::res
