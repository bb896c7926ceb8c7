// The classes of the model by element name: the cache makes the object of
// an element through the creation routine of its row.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"
#include "xml/dom.h"

class CSchema;
class CXMLBasedObj;

// Makes the object over element with the given plain id: returns its
// IDispatch (one reference, owned by the caller) and its CXMLBasedObj, with
// node, schema pointer and id filled in.
using ObjectCreatorFn = HRESULT (*)(CSchema* schema, const std::u16string& id, IXMLDOMElement* element,
                                    IDispatch** obj, CXMLBasedObj** base);

struct ObjectCreatorRow {
  const char16_t* element;
  ObjectCreatorFn create;
};

// The rows, in the order tables, table, ltables, ltable, columns, column,
// lcolumns, lcolumn, keys, key, query, selected, functiondefs, functiondef,
// function, operands, operand (for the classes that exist); the table ends
// with a row whose element is null.
extern const ObjectCreatorRow ObjectCreators[];

// The creation routine of an element name (exact, case-sensitive), or null.
ObjectCreatorFn FindObjectCreator(std::u16string_view element);
// The same, with *name the row's own element name (it lives as long as the
// program; empty when there is no row).
ObjectCreatorFn FindObjectCreator(std::u16string_view element, std::u16string_view* name);
