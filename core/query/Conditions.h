// What the condition nodes, the operand lists and the operands share:
// reading and writing their elements, the definition a `function` element
// names, and firing their change events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/comptr.h"
#include "com/types.h"
#include "com/wrappers.h"
#include "model/CollectionItem.h"
#include "xml/dom.h"

namespace lr::query {

// The first element child of node named tag; S_FALSE (null) when none.
HRESULT ChildElement(IXMLDOMNode* node, std::u16string_view tag, IXMLDOMElement** child);

// The element children of node named tag, in document order (whitespace and
// other nodes skipped).
HRESULT ChildElements(IXMLDOMNode* node, std::u16string_view tag, std::vector<CComPtr<IXMLDOMElement>>* out);

// The n-th (from 1) element child of node when it is named tag, else null.
HRESULT NthChildElement(IXMLDOMNode* node, long n, std::u16string_view tag, IXMLDOMElement** child);

// The cached object of obj's id followed by suffix, whose element, a child
// of obj's, the caller holds (null: not found, then the cache looks it up);
// made over that element when absent.
// The element name of the last segment of an id suffix ("/operand!3": "operand").
inline std::u16string_view LastElementName(std::u16string_view suffix) {
  size_t slash = suffix.rfind(u'/');
  std::u16string_view segment = slash == std::u16string_view::npos ? suffix : suffix.substr(slash + 1);
  size_t end = 0;
  while (end < segment.size() && ((segment[end] >= u'a' && segment[end] <= u'z') || (segment[end] >= u'A' && segment[end] <= u'Z')))
    ++end;
  return segment.substr(0, end);
}

template <class Itf>
HRESULT GetChildOver(const CXMLBasedObj& obj, std::u16string_view suffix, IXMLDOMElement* element, Itf** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (obj.m_schema == nullptr || obj.m_id.Length() == 0) return E_FAIL;
  CComPtr<IDispatch> disp;
  // Below an object that stands at its id, the child's id and oid follow
  // from the object's own.
  HRESULT hr = S_FALSE;
  if (obj.m_schema->Cache().SteadyTrees())
    hr = lr::model::ChildElementObject(obj, suffix, LastElementName(suffix), element, &disp);
  if (hr != S_OK)
    hr = obj.m_schema->Cache().GetObjectOver(lr::model::IdOf(obj) + std::u16string(suffix), element, &disp);
  if (FAILED(hr)) return hr;
  if (!disp) return E_FAIL;
  return disp->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
}

// Replaces the content of the operand element with empty text and marks it
// empty ("1").
HRESULT EmptyOperandElement(IXMLDOMElement* operand);

// The definition a `function` element names by its `fdefid` (E_POINTER when
// the attribute is absent; the failure of ISchema::GetObject when it names
// no definition).
HRESULT DefinitionOf(CSchema* schema, IXMLDOMElement* function, IFunctionDef** def);
// The element of that definition, with the same answers as DefinitionOf
// followed by ElementOf, without an object for the definition.
HRESULT DefinitionElementOf(CSchema* schema, IXMLDOMElement* function, IXMLDOMElement** def);

// The element of an object of the model (its IXMLBasedObj node).
HRESULT ElementOf(IUnknown* object, IXMLDOMElement** element);

// The `operanddef` elements of a definition element, in order; S_FALSE (and
// none) when it has no `operanddefs`.
HRESULT OperandDefs(IXMLDOMElement* definition, std::vector<CComPtr<IXMLDOMElement>>* items);

// The object of this library behind an interface pointer (Impl over Itf),
// or null for an object made elsewhere.
template <class Impl, class Itf>
Impl* AsImpl(IUnknown* object) {
  if (object == nullptr) return nullptr;
  CComPtr<Itf> itf;
  if (FAILED(object->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(&itf))) || !itf) return nullptr;
  return dynamic_cast<Impl*>(itf.p);
}

// The text of `name` of the `operanddef` at the 1-based position below the
// definition element; E_POINTER when there is no such operand definition,
// E_FAIL when it has no such attribute.
HRESULT OperandDefText(IXMLDOMElement* definition, long position, std::u16string_view name, std::u16string* out);

// Fires ObjectChanged for obj with its escaped id and the element name.
void FireChanged(const CXMLBasedObj& obj, IDispatch* self, const char16_t* elementName);

// Renews the object ids below the element whose own id is id, and lets the
// live objects of that branch follow their elements (the cache's
// FollowBranch).
HRESULT RenumberBranch(CSchema* schema, IXMLDOMElement* element, const std::u16string& id);

// After an operand list changed its operands' positions: renews the ids
// below the list (whose id is listId) with RenumberBranch and fires
// ObjectChanged for the list ("operands").
HRESULT ListRenumbered(CSchema* schema, IXMLDOMElement* list, const std::u16string& listId);

// Takes the operand element at position (from 1) out of the list element
// whose id is listId: the objects of the operand and below it leave the
// cache and their elements, those of the later operands follow theirs
// (the cache's OperandRemoved); then fires ObjectChanged for the list
// ("operands"), with listObject when the caller holds it. *sinksEdited
// (may be null) tells whether a sink changed a tree during the event.
// Costs what the operand holds, not what follows it.
HRESULT RemoveOperand(CSchema* schema, IXMLDOMElement* list, const std::u16string& listId, IDispatch* listObject,
                      IXMLDOMElement* operand, LONG position, bool* sinksEdited = nullptr);

// The position that the last segment of an operand's id ends with
// ("operand", the delimiter and the number); 0 when it ends otherwise.
LONG PositionInId(std::u16string_view operandId);

// The last element child of node named tag, and the element sibling named
// tag before node: S_FALSE (null) when none.
HRESULT LastChildElement(IXMLDOMNode* node, std::u16string_view tag, IXMLDOMElement** child);
HRESULT PreviousSiblingElement(IXMLDOMNode* node, std::u16string_view tag, IXMLDOMElement** sibling);

// A text result: *pVal gets what read gives, or stays null when it fails.
template <class Read>
HRESULT TextResult(BSTR* pVal, Read read) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string text;
  HRESULT hr = read(&text);
  if (FAILED(hr)) return hr;
  return lr::model::ReturnText(text, pVal);
}

// Whether node lies in the Schema control's main document.
bool InMainDocument(CSchema* schema, IXMLDOMNode* node);

// The first word of a blank-separated list (the whole text without a blank).
inline std::u16string FirstWord(std::u16string_view list) {
  size_t blank = list.find(u' ');
  return std::u16string(blank == std::u16string_view::npos ? list : list.substr(0, blank));
}

inline bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

// The stored text of an operand: the data of its first text child, or its
// whole text when it has none.
HRESULT ContentText(IXMLDOMNode* operand, std::u16string* text);

// The ADO type of a linked column's physical column.
HRESULT ColumnType(ILColumn* column, LONG* type);

}  // namespace lr::query
