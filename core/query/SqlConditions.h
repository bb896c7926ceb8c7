// The SQL text of operands and condition subtrees: a column reference or a
// constant's literal for an operand (offered to the host through the Format
// event), an operator's template filled with its operands, a logical
// operator's sub-conditions joined.
#pragma once

#include <string>
#include <vector>

#include "com/types.h"
#include "lr_i.h"
#include "xml/dom.h"

class CSchema;

namespace lr::sql {

// The operand's text after the Format event (a reply that converts to text
// replaces it), read through the operand's interface.
HRESULT OperandSQL(IOperand* operand, CSchema* schema, std::u16string* out);

// The text of the condition subtree of a `function` element (a logical
// operator joins its non-empty nested conditions, an operator gives its
// OperatorSQL), and of one operator condition (empty when any operand is
// empty). Both read the document directly, so that a large condition tree
// costs the same per condition; the model objects are made only where the
// Format event needs one.
HRESULT ConditionSQL(IXMLDOMElement* function, CSchema* schema, std::u16string* out);
HRESULT OperatorSQL(IXMLDOMElement* function, CSchema* schema, std::u16string* out);

// The ids (UTF-8, each once) of the set field operands (kind "field", empty
// "0") of the condition subtree of a `function` element, in the order the
// FROM list takes their tables: a function's own fields, then those of its
// nested functions in document order.
HRESULT FieldOperandIds(IXMLDOMElement* function, std::vector<std::string>* fields);

// ConditionSQL and FieldOperandIds in one walk of the tree. When it fails,
// fields is incomplete.
HRESULT ConditionSQLAndFields(IXMLDOMElement* function, CSchema* schema, std::u16string* out,
                              std::vector<std::string>* fields);

}  // namespace lr::sql
