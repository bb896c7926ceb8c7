// Resources written as text (dialog templates, version blocks): their
// statements, one a line, as words and quoted texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"

namespace lr::res::detail {

struct Token {
  std::string text;
  bool quoted = false;
};

// The tokens of one line: words, and texts in double quotes with the
// escapes \\ \" \n \t undone; false with the reason in why when a text
// is not closed or holds another escape.
bool Tokens(std::string_view line, std::vector<Token>& out, std::string& why);

struct Statement {
  int line = 0;  // from 1
  std::vector<Token> tokens;  // at least one; the first is a word
};

// The statements of a text: every line that is not blank or a comment (its
// first word starts with "#"); a UTF-8 byte order mark at the start is
// skipped. False (with LineError) when a line does not split into tokens
// or starts with a quoted text.
bool Statements(std::string_view text, std::vector<Statement>& out, std::string* error);

// Sets *error (when given) to "line <n>: <reason>".
void LineError(std::string* error, int line, const std::string& reason);

// The bytes of the module's resource of that number and type; std::nullopt
// when it has none.
std::optional<std::string_view> ResourceText(HMODULE module, UINT id, LPCWSTR type);

}  // namespace lr::res::detail
