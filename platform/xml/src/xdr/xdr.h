// Validation of documents against XDR schema documents.
//
// A schema document (root <Schema xmlns="urn:schemas-microsoft-com:xml-data">)
// is compiled once into lookup tables; Validate then checks a loaded
// document element by element against the declaration of each element and
// writes the declared attribute defaults into it.
//
// Supported subset:
//   Schema (name), ElementType (name, content textOnly|eltOnly|empty|mixed,
//   order seq|one|many, model open|closed, dt:type), element (type,
//   minOccurs 0|1, maxOccurs 1|*), group (order, minOccurs, maxOccurs),
//   AttributeType (name, required yes|no, default, dt:type string|int|
//   boolean|enumeration|..., dt:values), attribute (type, required, default),
//   datatype (dt:type), description (ignored). AttributeTypes declared at
//   Schema level are global; those inside an ElementType are local to it.
//   model defaults to open: undeclared attributes and undeclared child
//   elements are let through (and not checked).
//
// Error codes (HRESULTs) and the reason texts they come with:
//   XDR_E_MISSING_ATTRIBUTE   0xC00CE00F  Required attribute 'a' is missing on element 'e'.
//   XDR_E_BAD_ENUMERATION     0xC00CE010  Value 'v' of attribute 'a' on element 'e' is not one of the allowed values 'x y z'.
//   XDR_E_BAD_DATATYPE        0xC00CE011  Value 'v' of attribute 'a' on element 'e' is not a valid 'int' (also 'boolean', ...).
//                                         Text 'v' of element 'e' is not a valid 'int'.
//   XDR_E_UNEXPECTED_ELEMENT  0xC00CE012  Element 'c' is unexpected according to content model of parent element 'p'.
//   XDR_E_INCOMPLETE_CONTENT  0xC00CE013  Element 'p' is incomplete: expected element 'c'.
//   XDR_E_UNDECLARED_ELEMENT  0xC00CE014  Element 'e' is not declared in the schema.
//   XDR_E_UNDECLARED_ATTRIBUTE 0xC00CE015 Attribute 'a' is not declared on element 'e' and its content model is closed.
//   XDR_E_TEXT_NOT_ALLOWED    0xC00CE016  Element 'e' cannot contain text: its content is 'eltOnly' (or 'empty').
//   XDR_E_NOT_EMPTY           0xC00CE017  Element 'e' must be empty: its content is 'empty'.
//   XDR_E_ELEMENT_NOT_ALLOWED 0xC00CE018  Element 'e' cannot contain elements: its content is 'textOnly'.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

#include "com/types.h"

namespace lr::xml::xdr {

constexpr HRESULT XDR_E_MISSING_ATTRIBUTE = LR_HR(0xC00CE00F);
constexpr HRESULT XDR_E_BAD_ENUMERATION = LR_HR(0xC00CE010);
constexpr HRESULT XDR_E_BAD_DATATYPE = LR_HR(0xC00CE011);
constexpr HRESULT XDR_E_UNEXPECTED_ELEMENT = LR_HR(0xC00CE012);
constexpr HRESULT XDR_E_INCOMPLETE_CONTENT = LR_HR(0xC00CE013);
constexpr HRESULT XDR_E_UNDECLARED_ELEMENT = LR_HR(0xC00CE014);
constexpr HRESULT XDR_E_UNDECLARED_ATTRIBUTE = LR_HR(0xC00CE015);
constexpr HRESULT XDR_E_TEXT_NOT_ALLOWED = LR_HR(0xC00CE016);
constexpr HRESULT XDR_E_NOT_EMPTY = LR_HR(0xC00CE017);
constexpr HRESULT XDR_E_ELEMENT_NOT_ALLOWED = LR_HR(0xC00CE018);

struct ValidationError {
  HRESULT code = 0;
  std::u16string reason;
  std::u16string srcText;
  long line = 0;
  long linepos = 0;
};

class Schema;  // a compiled XDR schema

// Compiles an XDR schema document. nullptr and *error set when it is no valid XDR schema.
std::shared_ptr<const Schema> CompileSchema(xmlDocPtr schemaDoc, std::u16string* error);

// Validates doc (elements in no namespace) against the schema and applies
// declared attribute defaults to it; false with *err filled at the first
// violation. sourceText (the UTF-8 text that was parsed, may be empty) is
// used for srcText.
bool Validate(const Schema& schema, xmlDocPtr doc, std::string_view sourceText,
              ValidationError* err);

}  // namespace lr::xml::xdr
