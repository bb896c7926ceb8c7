// Validation of documents against XDR schema documents.
//
// A schema document (root <Schema xmlns="urn:schemas-microsoft-com:xml-data">,
// prefix of "urn:schemas-microsoft-com:datatypes" free) is compiled once into
// lookup tables; Validate then checks a loaded document element by element
// against the declaration of each element and writes the declared attribute
// defaults into it.
//
// Supported subset (anything else in a schema fails CompileSchema):
//   Schema            name (not read); children ElementType, AttributeType
//                     (global, usable by every ElementType), description.
//   ElementType       name; content textOnly | eltOnly | empty | mixed
//                     (default mixed, textOnly when a data type is given);
//                     order seq | one | many (default seq, many for mixed,
//                     which allows only many); model open (default) | closed;
//                     dt:type / dt:values or a datatype child for the text.
//   element           type (forward references allowed); minOccurs 0 | 1
//                     (default 1); maxOccurs 1 | * (default 1). Under order
//                     many and mixed content the counts are not enforced.
//                     A sequence in which one child could match two
//                     references, and an order one listing a type twice, are
//                     rejected as ambiguous.
//   AttributeType     name; required yes | no; default; dt:type string
//                     (default) | int | boolean | enumeration with dt:values.
//   attribute         type (local AttributeType first, then global);
//                     required and default override those of the type.
//   datatype          dt:type, dt:values.
//   description       ignored. Elements of other namespaces are ignored.
//
// Rules while validating:
//   - The document element must be declared. An element in a namespace is
//     never declared.
//   - Open model: attributes the ElementType does not list, and child
//     elements its content model does not list, are let through; such a child
//     that the schema declares is validated against its own declaration, an
//     undeclared one is not examined. Children the model lists must follow it.
//     Closed model: neither is allowed.
//   - textOnly and mixed allow text; eltOnly and empty allow whitespace only.
//     textOnly with model open may hold elements (as said above).
//   - int: optional sign and decimal digits within 32 bits; boolean: "0" or
//     "1"; surrounding whitespace is allowed for both. enumeration: one of
//     the values exactly.
//   - A listed attribute that is absent and has a default gets it written
//     (an unlisted AttributeType of the ElementType has no effect), unless
//     the caller asks to keep the document as its text has it.
//
// Error codes (HRESULTs) and the reason texts they come with:
//   XDR_E_MISSING_ATTRIBUTE    0xC00CE00F  Required attribute 'a' is missing on element 'e'.
//   XDR_E_BAD_ENUMERATION      0xC00CE010  Value 'v' of attribute 'a' on element 'e' is not one
//                                          of the allowed values: x y z.
//                                          Text 'v' of element 'e' is not one of the allowed
//                                          values: x y z.
//   XDR_E_BAD_DATATYPE         0xC00CE011  Value 'v' of attribute 'a' on element 'e' is not a
//                                          valid 'int'. ('boolean')
//                                          Text 'v' of element 'e' is not a valid 'int'.
//   XDR_E_UNEXPECTED_ELEMENT   0xC00CE012  Element 'c' is unexpected according to the content
//                                          model of parent element 'p'. Expecting: x y.
//                                          (the last sentence only when something may follow)
//   XDR_E_INCOMPLETE_CONTENT   0xC00CE013  Element 'p' is incomplete according to its content
//                                          model. Expecting: x.
//   XDR_E_UNDECLARED_ELEMENT   0xC00CE014  Element 'e' is not declared in the schema.
//                                          (the document element only)
//   XDR_E_UNDECLARED_ATTRIBUTE 0xC00CE015  Attribute 'a' is not declared on element 'e', whose
//                                          content model is closed.
//   XDR_E_TEXT_NOT_ALLOWED     0xC00CE016  Text is not allowed in element 'e', whose content is
//                                          'eltOnly'. ('empty')
// line is the line of the offending element's start tag (of the text for
// XDR_E_TEXT_NOT_ALLOWED), srcText that line of sourceText without its line
// break, linepos the 1-based column of the start tag's '<' within it (1 for
// text). Lines beyond 65535 need a parse with XML_PARSE_BIG_LINES.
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

// Validates doc (elements in no namespace) against the schema and, with
// applyDefaults, writes the declared defaults of absent attributes into it;
// false with *err filled at the first violation. sourceText (the UTF-8 text
// that was parsed, may be empty) is used for srcText.
bool Validate(const Schema& schema, xmlDocPtr doc, std::string_view sourceText,
              ValidationError* err, bool applyDefaults = true);

}  // namespace lr::xml::xdr
