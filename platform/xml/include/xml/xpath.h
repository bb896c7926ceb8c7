// Selecting by a value that comes from a document or a caller, so that the
// value can never change which nodes an expression selects.
//
// Either bind the value to a variable:
//     lr::xml::SelectSingleNode(root, u"tables/table[@name=$name]",
//                               {{u"name", tableName}}, &table);
// or write it into the expression as a literal built here:
//     u"tables/table[@name=" + lr::xml::XPathLiteral(tableName) + u"]"
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "xml/dom.h"

namespace lr::xml {

// An XPath 1.0 string literal whose value is exactly `value`: 'value' when
// it holds no apostrophe, "value" when it holds an apostrophe but no
// quotation mark, otherwise concat() of such literals with "'" between them.
std::u16string XPathLiteral(std::u16string_view value);

// A string variable for the selections below: $name in the expression
// stands for value.
struct XPathVariable {
  std::u16string_view name;
  std::u16string_view value;
};

// As IXMLDOMNode::selectNodes / selectSingleNode from context, with the
// variables bound. A name or value holding a NUL or a lone surrogate, a bad
// expression, or an expression whose result is not a node set gives
// E_INVALIDARG / E_FAIL; no match gives an empty list, or S_FALSE and null.
HRESULT SelectNodes(IXMLDOMNode* context, std::u16string_view expression,
                    std::initializer_list<XPathVariable> variables, IXMLDOMNodeList** result);
HRESULT SelectSingleNode(IXMLDOMNode* context, std::u16string_view expression,
                         std::initializer_list<XPathVariable> variables, IXMLDOMNode** result);

}  // namespace lr::xml
