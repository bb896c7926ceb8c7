/*
 * Turns the text of a resource into statements, one a line, for parsers such as the version
 * block's. ResourceText gives a view of the raw bytes, Statements cuts them into lines and passes
 * each to Tokens, and the lines that hold a statement are collected with their numbers. A parser
 * can then report its own errors through LineError with the same line numbers. The first bad line
 * ends the work, and what was collected before it stays in out.
 */
#include "tokens.h"

#include "res/res.h"

namespace lr::res::detail {

bool Tokens(std::string_view line, std::vector<Token>& out, std::string& why) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i >= line.size()) break;
          char e = line[i++];
          if (e == 'n') t.text += '\n';
          else if (e == 't') t.text += '\t';
          else if (e == '\\' || e == '"') t.text += e;
          else {
            why = "unknown escape in a text";
            return false;
          }
          continue;
        }
        t.text += d;
      }
      if (!closed) {
        why = "a text has no closing quotation mark";
        return false;
      }
    } else {
      // A quotation mark ends a word even without a blank, so ab"cd" gives the word ab and the
      // text cd. A word has at least one character, while "" gives an empty quoted token.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
        t.text += line[i++];
    }
    out.push_back(std::move(t));
  }
  return true;
}


void LineError(std::string* error, int line, const std::string& reason) {
  if (error) *error = "line " + std::to_string(line) + ": " + reason;
}

bool Statements(std::string_view text, std::vector<Statement>& out, std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNo = 0;
  size_t pos = 0;
  // With <= a text ending in a newline gives one last empty line, which is skipped below; setting
  // pos to size + 1 ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++lineNo;
    Statement st;
    st.line = lineNo;
    std::string why;
    if (!Tokens(line, st.tokens, why)) {
      LineError(error, lineNo, why);
      return false;
    }
    // Reading text[0] relies on an unquoted token never being empty; the quoted test must come
    // first.
    if (st.tokens.empty() || (!st.tokens[0].quoted && st.tokens[0].text[0] == '#')) continue;
    if (st.tokens[0].quoted) {
      LineError(error, lineNo, "a statement starts with a word");
      return false;
    }
    out.push_back(std::move(st));
  }
  return true;
}

std::optional<std::string_view> ResourceText(HMODULE module, UINT id, LPCWSTR type) {
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!r) return std::nullopt;
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, r)));
  if (!bytes) return std::nullopt;
  // The view owns nothing: it points into the resource's memory and has no terminator to rely on.
  return std::string_view(bytes, SizeofResource(module, r));
}

}  // namespace lr::res::detail
