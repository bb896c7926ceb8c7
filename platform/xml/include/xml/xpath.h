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

// Walks the child elements of parent (no expression, no copies): the first
// one named `name` whose attribute `attribute` holds exactly `value` (S_OK),
// or S_FALSE and null. An empty attribute name takes the first element
// named `name`. The same argument rules as the selections above.
HRESULT FindChildElement(IXMLDOMNode* parent, std::u16string_view name, std::u16string_view attribute,
                         std::u16string_view value, IXMLDOMElement** result);

// The n-th (from 1) child element of parent named `name` (S_OK), or
// S_FALSE and null.
HRESULT NthChildElement(IXMLDOMNode* parent, std::u16string_view name, LONG n, IXMLDOMElement** result);

// The number of child elements of parent named `name` whose attribute
// `attribute` holds exactly one of `values` (without values: that have the
// attribute); with an empty attribute name, of all child elements named
// `name`.
HRESULT CountChildElements(IXMLDOMNode* parent, std::u16string_view name, std::u16string_view attribute,
                           std::initializer_list<std::u16string_view> values, LONG* count);

// Positions among element children, for elements keyed by their place: the
// n-th (from 1) element child of parent whatever its name (S_OK), or
// S_FALSE and null; and the place of element among its parent's element
// children (S_OK), or S_FALSE and 0 for an element without a parent. Both
// remember the children of a parent once counted, so that walking a long
// list by position costs the same for each item, until a node is linked
// into or taken out of a tree.
HRESULT ElementChildAt(IXMLDOMNode* parent, LONG n, IXMLDOMElement** result);

// The text of the attribute `name` of an element (S_OK), or S_FALSE and an
// empty text when it has none: as getAttribute, without a VARIANT or BSTR
// on the way. E_FAIL for a node that is no element.
HRESULT AttributeText(IXMLDOMNode* element, std::u16string_view name, std::u16string* out);
HRESULT ElementPosition(IXMLDOMNode* element, LONG* position);

}  // namespace lr::xml
