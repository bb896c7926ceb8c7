// The rules a schema document must keep beyond what its XML schema checks:
// unique names, references between tables, columns, keys and linked tables,
// the format of function definitions and the references of the query.
//
// Each routine answers S_OK when every rule holds; otherwise the HRESULT of
// the first rule that fails, with its message set as the thread's error
// information (source kSchemaErrorSource, the interface IID_ISchema). A DOM
// failure ends a routine with that HRESULT (E_FAIL when it carries none).
// Every name, id, kind and type is compared as a whole, exact,
// case-sensitive string; the routines never change the document.
//
// Besides the uniqueness and reference rules, a name that becomes part of an
// object id must not contain "/", so that an id never resolves to another
// element:
//   0x80000101 "table/@name='%S' must not contain '/'."
//   0x80000102 "column/@name='%S' must not contain '/'."
//   0x80000102 "key/@name='%S' must not contain '/'."
//   0x80000103 "key[@name='%S']/columns/column[@name='%S'] must not contain '/'."
//   0x80000108 "functiondef/@name='%S' must not contain '/'."
// Each is checked right after the uniqueness of the same name. The names
// of ltables and lcolumns need no rule of their own: they must equal table
// and column names.
#pragma once

#include <string_view>

#include "com/types.h"
#include "xml/dom.h"

// The source of the error information the Schema control sets.
inline constexpr char16_t kSchemaErrorSource[] = u"Lr.Schema";

// Codes of the validation rules.
inline constexpr HRESULT LR_E_TABLE_RULE = LR_HR(0x80000101);
inline constexpr HRESULT LR_E_COLUMN_RULE = LR_HR(0x80000102);
inline constexpr HRESULT LR_E_KEY_RULE = LR_HR(0x80000103);
inline constexpr HRESULT LR_E_LTABLE_RULE = LR_HR(0x80000104);
inline constexpr HRESULT LR_E_LCOLUMN_RULE = LR_HR(0x80000105);
inline constexpr HRESULT LR_E_QUERY_RULE = LR_HR(0x80000106);
inline constexpr HRESULT LR_E_FUNCTIONDEF_RULE = LR_HR(0x80000108);
inline constexpr HRESULT LR_E_OPERANDDEF_RULE = LR_HR(0x80000109);

// Sets the error information of the Schema control (kSchemaErrorSource,
// IID_ISchema, message) and returns hr.
HRESULT ReportSchemaError(HRESULT hr, std::u16string_view message);

// The catalogue part and the linked-tables part of the document, in four
// passes: table names; the columns of each table; the keys of each table;
// every ltable below schema/ltables with its lcolumns.
HRESULT ValidateSchemaDocument(IXMLDOMDocument* doc);

// The function definitions below a `functiondefs` element (nothing else of
// its document is examined).
HRESULT ValidateFunctionDefsElement(IXMLDOMNode* functiondefs);

// The selection of the query element, then every `function` element of the
// query's own document; the lcolumns (by `oid`) and the definitions (by
// `oid`, below schema/functiondefs) are looked up in doc, which may be
// another document than the query's.
HRESULT ValidateQueryElement(IXMLDOMDocument* doc, IXMLDOMNode* query);
