// The text pieces of SQL conditions: number and text literals, operator
// templates with their placeholders, and the joining of sub-conditions.
// Every literal denotes exactly the value it was made from, whatever the
// settings and the locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"

// The SQL text of a number. R4 and R8 are written in the shortest form that
// reads back as the same value, with "." as the decimal point and without
// grouping, whatever the locale; integers in plain decimal digits; CY
// exactly (12.05, -.5, .0001, 0); anything else through its text with the
// first "," read as the decimal point, and refused (DISP_E_TYPEMISMATCH)
// when that is no plain number. E_INVALIDARG for VT_ERROR, an infinite or
// NaN value or a null out pointer; a failed conversion returns its HRESULT.
HRESULT FormatNumberSQL(VARIANT value, BSTR* pVal);

namespace lr::sql {

// The settings that shape a text constant.
struct TextLiteralSettings {
  bool useDoubleQuotes = false;            // ConstUseDoubleQuotes set
  std::u16string_view singleSubstitute;    // ConstSingleQuoteSubstitute
  std::u16string_view doubleSubstitute;    // ConstDoubleQuoteSubstitute
};

// A text constant. Only the quote in use is substituted: between single
// quotes the single quotes, between double quotes the double quotes. With
// noQuotes the operator's template supplies single quotes around the
// placeholder, so the text is escaped for the single quote and written
// without quotes. An empty substitute means the standard doubling.
std::u16string TextLiteral(std::u16string_view raw, bool noQuotes, const TextLiteralSettings& settings);

// One operand of an operator template: its text, or none when the operand
// leaves its placeholder in place (a kind other than field or constant).
struct TemplateOperand {
  bool fills = false;
  std::u16string text;
};

// The operator's template with "{n}" replaced by the text of operand n
// (1-based) in one pass: text inserted for one placeholder is never searched
// for another, "{1}" never touches "{10}", and a placeholder without an
// operand that fills it stays as it is. Inverted wraps the template as
// "NOT (...)" first.
std::u16string FillTemplate(std::u16string_view templateSQL, const std::vector<TemplateOperand>& operands,
                            bool inverted);

// A logical operator's text: each non-empty sub-condition in parentheses,
// joined by " <separator> "; "NOT (...)" around the whole when inverted and
// anything is left. Empty sub-conditions drop out without a separator.
std::u16string JoinConditions(const std::vector<std::u16string>& parts, std::u16string_view separator,
                              bool inverted);

}  // namespace lr::sql
