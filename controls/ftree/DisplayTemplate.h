// The display template of a function definition split into literal text
// and placeholders: every leftmost run that begins with "{", ends with the
// next "}" and holds at least one character in between, left to right and
// without overlap ("{}" stays literal text).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct TemplatePiece {
  bool placeholder = false;
  std::size_t pos = 0;  // where the piece starts in the template
  std::size_t length = 0;
};

// The pieces in order; together they cover the template exactly. An empty
// template gives no piece.
std::vector<TemplatePiece> SplitDisplayTemplate(std::u16string_view text);
