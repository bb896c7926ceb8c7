// Walking the element children of one name, as the collections of the
// object model count them: elements whose qualified name is the name and
// that are in no namespace (an element under a default namespace
// declaration has the same name but is foreign content).
//
// Only the element found gets a node object; the siblings passed over are
// read in the tree.
#pragma once

#include <string_view>

#include "xml/dom.h"

namespace lr::xml {

// The first such child of parent (S_OK), or S_FALSE and null when it has
// none. E_INVALIDARG for a node of another implementation.
HRESULT FirstChildNamed(IXMLDOMNode* parent, std::u16string_view name, IXMLDOMElement** out);
// The next such sibling after node (S_OK), or S_FALSE and null.
// E_INVALIDARG for a node of another implementation.
HRESULT NextSiblingNamed(IXMLDOMNode* node, std::u16string_view name, IXMLDOMElement** out);

// The number of such children of parent. E_INVALIDARG for a node of
// another implementation.
HRESULT CountChildrenNamed(IXMLDOMNode* parent, std::u16string_view name, LONG* count);

}  // namespace lr::xml
