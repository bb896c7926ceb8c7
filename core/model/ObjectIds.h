// Object ids of the schema document.
//
// The plain id of an element below the root `schema` is the path of its
// element ancestors (topmost first, `schema` never part of it) down to the
// element itself, joined by "/". An element named in ObjectKeyAttributes
// adds the delimiter and its key value to its segment: the value of the key
// attribute, or for "number" its 1-based position among all element
// siblings. Example: tables/table!Orders/columns/column!OrderID.
//
// The escaped form (oid) replaces every UTF-16 unit that is not an ASCII
// letter or digit by "_" and four lower-case hexadecimal digits, so it holds
// only letters, digits and underscores; it is stored in each element's `oid`
// attribute while a document is loaded.
//
// Ids never hold a lone surrogate: EncodeXmlName refuses one with
// E_INVALIDARG (nothing is written), and DecodeXmlName refuses an oid that
// would decode to one. A surrogate pair is escaped as its two units.
//
// Names holding "/" are not ids: the validation of a schema document
// refuses table, column, key, key-column and function-definition names that
// contain "/" (SchemaValidation.h), so a segment never spans two elements.
#pragma once

#include <string>
#include <string_view>

#include "com/comptr.h"
#include "com/types.h"
#include "xml/dom.h"
#include "xml/walk.h"

// One row of ObjectKeyAttributes: an element and the attribute that keys its
// id segment ("number": the element's position among its siblings).
struct ObjectKeyAttribute {
  const char16_t* element;
  const char16_t* key;
};

constexpr int kObjectKeyAttributeCount = 7;
// table/name, column/name, ltable/name, lcolumn/name, key/name,
// functiondef/name, operand/number, in this order.
extern const ObjectKeyAttribute ObjectKeyAttributes[kObjectKeyAttributeCount];

// The key attribute of an element name (exact, case-sensitive, first match);
// null when the element has no row.
const char16_t* FindObjectKeyAttribute(std::u16string_view element);

// Whether name is one of the element names of the schema document below the
// root: tables, table, columns, column, keys, key, ltables, ltable, lcolumns,
// lcolumn, query, selected, selcolumn, function, operands, operand,
// functiondefs, functiondef, operanddefs, operanddef.
bool IsSchemaElementName(std::u16string_view name);

// The id segment of an element met in a walk: its name, and for a keyed
// element the delimiter and the key value (S_OK); S_FALSE and nothing for
// `schema`, which is no part of an id; E_FAIL when the key attribute is
// missing.
HRESULT WalkedSegment(const lr::xml::WalkedElement& element, char16_t delimiter, std::u16string* segment);

// The escaped form of id. E_INVALIDARG for an id holding a lone surrogate
// (*oid is left empty); E_POINTER for a null result.
HRESULT EncodeXmlName(std::u16string_view id, std::u16string* oid);

// Reverses EncodeXmlName: each "_" followed by four hexadecimal digits
// becomes the unit of that value; an "_" not followed so stays; an "_" with
// fewer than four characters after it ends the decoding (the rest stays).
// E_INVALIDARG when the result would hold a lone surrogate.
HRESULT DecodeXmlName(std::u16string_view oid, std::u16string* id);

// The id up to, not including, its last "/"; E_FAIL (empty result) for an
// id without "/".
HRESULT GetParentId(std::u16string_view id, std::u16string* parent);

// GetParentId applied n times; when the id has fewer levels the result is
// empty and the call still answers S_OK.
HRESULT GetAncestorId(std::u16string_view id, int n, std::u16string* ancestor);

// The element's oid, also stored in its `oid` attribute (the root `schema`
// gets the empty oid). A keyed element on the path without its key
// attribute fails with E_FAIL and leaves the `oid` attribute as it was.
// oid may be null.
HRESULT BuildObjectId(IXMLDOMNode* element, char16_t delimiter, std::u16string* oid = nullptr);

// BuildObjectId for the node (a document: every element) and each of its
// descendant elements, in document order; a failure for one element does
// not stop the others. S_OK, or E_POINTER / E_INVALIDARG for a bad node.
HRESULT AssignObjectIds(IXMLDOMNode* node, char16_t delimiter);

// AssignObjectIds for an element whose parent's plain id the caller knows
// (the element's own segment is still counted among its siblings): the
// ancestors above are not walked again.
HRESULT AssignObjectIdsBelow(IXMLDOMNode* element, const std::u16string& parentId, char16_t delimiter);

// Removes every `oid` attribute of the node's whole document. Callers run it
// on the copy made for saving.
HRESULT RemoveObjectIds(IXMLDOMNode* node);

// BuildObjectId for the layout elements of a document (the catalogue,
// the function definitions, every ltables/ltable/lcolumns/lcolumn, the query,
// its selected and root function with its operands); not the columns of
// keys nor the operands. Used after schema generation.
HRESULT AssignLayoutOids(IXMLDOMDocument* document, char16_t delimiter);

// Translates a plain id into the XPath (from the document) that selects its
// element: "schema/" followed by one step per segment, a key value written
// as a safe string literal ([@name='...']) and a number as a position
// ([2]). The id is checked first; E_FAIL when:
// - it is empty or has an empty segment;
// - a segment's element name is not a schema element name;
// - a keyed element has no key value, or an unkeyed one has a delimiter;
// - a "number" key is not a positive decimal integer without leading zeros
//   that fits in 31 bits;
// - a key value holds a NUL or a lone surrogate.
// lastElementName (may be null) receives the element name of the last
// segment. On failure both results are emptied. With a null xpath the id is
// only checked (lastElementName must then be given).
HRESULT IdToXPath(std::u16string_view id, char16_t delimiter, std::u16string* xpath,
                  std::u16string* lastElementName);
