// Free functions over the DOM that the core library uses to read and write
// attributes of schema-document elements, to turn an XML text into an
// element, to read an XML resource as a stream and to write a row of
// attribute text from the properties of an automation object.
//
// Every function returns an HRESULT: S_OK, the HRESULT of the DOM call that
// failed, or E_FAIL for any other failure. None keeps a reference to its
// arguments past its return. A BSTR result belongs to the caller.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/dl.h"
#include "com/stream.h"
#include "com/types.h"
#include "xml/dom.h"

// Sets attribute `name` of node to text, creating the attribute through the
// node's owner document when the node has none of that name.
HRESULT SetAttributeText(IXMLDOMNode* node, LPCOLESTR name, LPCOLESTR text);

// The text of attribute `name`. A missing attribute gives E_FAIL and an
// empty (not null) string.
HRESULT GetAttributeText(IXMLDOMNode* node, LPCOLESTR name, BSTR* text);

// Sets attribute `name` through the element from a copy of value; a VT_BOOL
// value is stored as "1" (VARIANT_TRUE) or "0".
HRESULT SetAttributeValue(IXMLDOMElement* element, LPCOLESTR name, const VARIANT& value);

// The value of attribute `name` converted to vt (VariantChangeType). A
// missing attribute gives E_FAIL, a failed conversion its HRESULT; *result is
// VT_EMPTY after a failure.
HRESULT GetAttributeAs(IXMLDOMNode* node, LPCOLESTR name, VARIANT* result, VARTYPE vt);

// Parses xml into a new document made from progId (asynchronous loading
// off) and gives its document element, which keeps the document alive. A
// text that does not parse gives E_FAIL.
HRESULT LoadXmlElement(LPCOLESTR xml, LPCOLESTR progId, IXMLDOMElement** element);

// A stream over a copy of the resource (exactly its bytes) in a new global
// memory block that the stream frees; it stays valid after the module is
// released. Any step that fails gives E_FAIL.
HRESULT LoadResourceStream(HMODULE module, LPCOLESTR type, LPCOLESTR name, IStream** stream);

// One row of BuildAttributeList: the property to read and the attribute to
// write it as (null: the property's name). A row with a null property ends
// the table.
struct AttributeListRow {
  LPCOLESTR property;
  LPCOLESTR attribute;
};

// One attribute read by ReadAttributeValues: the row's attribute name (its
// property's when it has none) and the value as text.
using AttributeValue = std::pair<LPCOLESTR, std::u16string>;

// For each row, reads the property from object by name (through IDispatch)
// and converts its value to a string: a property that cannot be read gives
// the empty text, a null value (which does not convert) gives no entry.
std::vector<AttributeValue> ReadAttributeValues(IDispatch* object, const AttributeListRow* rows);

// The values of ReadAttributeValues as text: attribute="value" and a blank
// for each. Values are written as attribute text: &, <, >, " and tab, CR,
// LF become character references, so that every character survives
// reading the text back. A property that cannot be read writes an empty
// attribute; a null value writes none.
HRESULT BuildAttributeList(IDispatch* object, BSTR* text, const AttributeListRow* rows);

// Whether text holds a character that an XML 1.0 document cannot hold, not
// even as a character reference (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, a lone surrogate): such a text would be
// refused by the DOM, or saved and never loaded again.
bool HasNonXmlCharacter(std::u16string_view text);
