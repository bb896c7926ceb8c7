#include "tokens.h"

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
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
        t.text += line[i++];
    }
    out.push_back(std::move(t));
  }
  return true;
}


}  // namespace lr::res::detail
