/*
 * Splits a template in one forward pass that records positions only; covered marks the end of the
 * last piece.
 */
#include "DisplayTemplate.h"

std::vector<TemplatePiece> SplitDisplayTemplate(std::u16string_view text) {
  std::vector<TemplatePiece> pieces;
  std::size_t covered = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find(u'{', i);
    if (open == std::u16string_view::npos || open + 1 >= text.size()) break;
    if (text[open + 1] == u'}') {  // "{}" is no placeholder
      i = open + 1;
      continue;
    }
    std::size_t close = text.find(u'}', open + 2);
    // No closing brace after this one: none after any later one either.
    if (close == std::u16string_view::npos) break;
    // Skipped text joins the next literal: "a{}{1}" gives the literal "a{}" at 0 and the
    // placeholder at 3, both of length 3.
    if (open > covered) pieces.push_back({false, covered, open - covered});
    pieces.push_back({true, open, close + 1 - open});
    covered = i = close + 1;
  }
  if (covered < text.size()) pieces.push_back({false, covered, text.size() - covered});
  return pieces;
}
