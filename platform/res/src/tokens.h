// The words and quoted texts of one line of a resource written as text
// (dialog templates, version blocks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lr::res::detail {

struct Token {
  std::string text;
  bool quoted = false;
};

// The tokens of one line: words, and texts in double quotes with the
// escapes \\ \" \n \t undone; false with the reason in why when a text
// is not closed or holds another escape.
bool Tokens(std::string_view line, std::vector<Token>& out, std::string& why);

}  // namespace lr::res::detail
