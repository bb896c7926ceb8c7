// The SQL text of operands and condition subtrees, read through the model's
// interfaces: a column reference or a constant's literal for an operand
// (offered to the host through the Format event), an operator's template
// filled with its operands, a logical operator's sub-conditions joined.
#pragma once

#include <string>

#include "com/types.h"
#include "lr_i.h"

class CSchema;

namespace lr::sql {

// The operand's text before the Format event.
HRESULT OperandText(IOperand* operand, CSchema* schema, std::u16string* out);
// The operand's text after the Format event: a reply that converts to text
// replaces it.
HRESULT OperandSQL(IOperand* operand, CSchema* schema, std::u16string* out);

// An operator condition: empty when any operand is empty.
HRESULT OperatorSQL(IFunction* node, CSchema* schema, std::u16string* out);
// A condition subtree: a logical operator joins its non-empty nested
// conditions, an operator gives its OperatorSQL.
HRESULT ConditionSQL(IFunction* node, CSchema* schema, std::u16string* out);

}  // namespace lr::sql
