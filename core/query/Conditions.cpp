/*
 * Walks and edits the DOM elements behind query conditions, operand lists and operands, and keeps
 * the Schema control's cache and event sinks in step with those edits. The child and sibling
 * searches share one element-name test and mostly answer S_FALSE when nothing matches, so callers
 * must tell it from S_OK. Function elements lead through their `fdefid` to a definition, whose
 * operand definitions are read by position. Changes to a list follow a fixed order: the tree or
 * its ids first, then the cache, then the ObjectChanged event, so that sinks see a settled state.
 */
#include "query/Conditions.h"

#include "xml/xpath.h"

#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"

namespace lr::query {

using lr::model::View;

namespace {

// Compares the whole node name, case included. A failed DOM call counts as no match, so searches
// pass over such a node instead of stopping.
bool IsElementNamed(IXMLDOMNode* node, std::u16string_view tag) {
  DOMNodeType type = NODE_INVALID;
  if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) return false;
  CComBSTR name;
  if (FAILED(node->get_nodeName(&name))) return false;
  return View(name) == tag;
}

}  // namespace

HRESULT ChildElement(IXMLDOMNode* node, std::u16string_view tag, IXMLDOMElement** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  if (node == nullptr) return E_POINTER;
  CComPtr<IXMLDOMNode> cur;
  HRESULT hr = node->get_firstChild(&cur);
  if (FAILED(hr)) return hr;
  while (cur) {
    if (IsElementNamed(cur, tag)) return cur->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(child));
    CComPtr<IXMLDOMNode> next;
    hr = cur->get_nextSibling(&next);
    if (FAILED(hr)) return hr;
    cur = std::move(next);
  }
  return S_FALSE;
}

// Finding nothing is S_OK with an empty vector here, unlike ChildElement's S_FALSE. After a
// failure the vector may hold the elements gathered so far, so use it only on success.
HRESULT ChildElements(IXMLDOMNode* node, std::u16string_view tag, std::vector<CComPtr<IXMLDOMElement>>* out) {
  if (out == nullptr || node == nullptr) return E_POINTER;
  out->clear();
  CComPtr<IXMLDOMNode> cur;
  HRESULT hr = node->get_firstChild(&cur);
  if (FAILED(hr)) return hr;
  while (cur) {
    if (IsElementNamed(cur, tag)) {
      CComQIPtr<IXMLDOMElement> element(cur);
      if (element) out->push_back(element);
    }
    CComPtr<IXMLDOMNode> next;
    hr = cur->get_nextSibling(&next);
    if (FAILED(hr)) return hr;
    cur = std::move(next);
  }
  return S_OK;
}

// The position counts element children of every name, and the tag is only checked afterwards. With
// children `a`, `operand`, asking for `operand` at 2 succeeds, while asking at 1 gives S_FALSE.
HRESULT NthChildElement(IXMLDOMNode* node, long n, std::u16string_view tag, IXMLDOMElement** child) {
  if (child == nullptr || node == nullptr) return E_POINTER;
  *child = nullptr;
  CComPtr<IXMLDOMElement> found;
  HRESULT hr = lr::xml::ElementChildAt(node, n, &found);
  if (hr != S_OK) return hr;
  if (!IsElementNamed(found, tag)) return S_FALSE;
  *child = found.Detach();
  return S_OK;
}

HRESULT EmptyOperandElement(IXMLDOMElement* operand) {
  if (operand == nullptr) return E_POINTER;
  // Setting the text replaces all child nodes, so a nested function element goes as well.
  HRESULT hr = operand->put_text(CComBSTR(u""));
  if (FAILED(hr)) return hr;
  return SetAttributeText(operand, u"empty", u"1");
}

namespace {

// The `fdefid` of a function element as text; E_POINTER when it has none.
HRESULT FdefidOf(IXMLDOMElement* function, CComVariant* fdefid) {
  HRESULT hr = function->getAttribute(CComBSTR(u"fdefid"), fdefid);
  if (FAILED(hr)) return hr;
  // The DOM reports an absent attribute as a success with a null variant, so FAILED alone would
  // let it through.
  if (hr != S_OK || fdefid->vt == VT_NULL || fdefid->vt == VT_EMPTY) return E_POINTER;
  return fdefid->ChangeType(VT_BSTR);
}

}  // namespace

HRESULT DefinitionOf(CSchema* schema, IXMLDOMElement* function, IFunctionDef** def) {
  if (def == nullptr) return E_POINTER;
  *def = nullptr;
  if (schema == nullptr || function == nullptr) return E_FAIL;
  CComVariant fdefid;
  HRESULT hr = FdefidOf(function, &fdefid);
  if (FAILED(hr)) return hr;
  CComPtr<IDispatch> obj;
  hr = schema->GetObject(fdefid.bstrVal, &obj);
  if (FAILED(hr)) return hr;
  if (!obj) return E_FAIL;
  hr = obj->QueryInterface(IID_IFunctionDef, reinterpret_cast<void**>(def));
  // An object that exists but is no function definition yields the general E_FAIL, not the
  // interface error.
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT DefinitionElementOf(CSchema* schema, IXMLDOMElement* function, IXMLDOMElement** def) {
  if (def == nullptr) return E_POINTER;
  *def = nullptr;
  if (schema == nullptr || function == nullptr) return E_FAIL;
  CComVariant fdefid;
  HRESULT hr = FdefidOf(function, &fdefid);
  if (FAILED(hr)) return hr;
  // As ISchema::GetObject finds the object.
  if (FAILED(hr = schema->CheckLoaded())) return hr;
  std::u16string id, elementName;
  // The attribute holds the escaped id, while the cache is keyed by the plain one.
  if (FAILED(DecodeXmlName(std::u16string_view(fdefid.bstrVal, SysStringLen(fdefid.bstrVal)), &id))) return E_FAIL;
  CComPtr<IXMLDOMElement> element;
  if (FAILED(hr = schema->Cache().ElementOf(id, &elementName, &element))) return hr;
  // Only a definition answers IFunctionDef; the element of one that let go
  // of it is missing.
  if (elementName != u"functiondef") return E_FAIL;
  if (!element) return E_POINTER;
  *def = element.Detach();
  return S_OK;
}

HRESULT ElementOf(IUnknown* object, IXMLDOMElement** element) {
  if (element == nullptr) return E_POINTER;
  *element = nullptr;
  CComQIPtr<IXMLBasedObj> obj(object);
  if (!obj) return E_FAIL;
  // An object of this library: its element, without handing the document
  // to a client.
  if (auto* own = dynamic_cast<CXMLBasedObj*>(obj.p)) {
    if (!own->m_node) return E_POINTER;
    *element = own->m_node;
    (*element)->AddRef();
    return S_OK;
  }
  CComPtr<IDispatch> node;
  HRESULT hr = obj->get_node(&node);
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  hr = node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT OperandDefs(IXMLDOMElement* definition, std::vector<CComPtr<IXMLDOMElement>>* items) {
  items->clear();
  CComPtr<IXMLDOMElement> defs;
  HRESULT hr = ChildElement(definition, u"operanddefs", &defs);
  if (FAILED(hr)) return hr;
  // S_FALSE tells a definition without `operanddefs` from one whose `operanddefs` is empty, which
  // gives S_OK and no items.
  if (!defs) return S_FALSE;
  hr = ChildElements(defs, u"operanddef", items);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT OperandDefText(IXMLDOMElement* definition, long position, std::u16string_view name, std::u16string* out) {
  out->clear();
  if (definition == nullptr) return E_POINTER;
  std::vector<CComPtr<IXMLDOMElement>> items;
  HRESULT hr = OperandDefs(definition, &items);
  if (FAILED(hr)) return hr;
  // S_FALSE passes the FAILED test, so it is turned into an error by hand.
  if (hr == S_FALSE) return E_POINTER;
  // Positions run from 1 to the number of items: with three definitions, 3 reads items[2], while 0
  // and 4 are refused.
  if (position < 1 || static_cast<size_t>(position) > items.size()) return E_POINTER;
  return lr::model::ReadAttr(items[static_cast<size_t>(position - 1)], name, out);
}

void FireChanged(const CXMLBasedObj& obj, IDispatch* self, const char16_t* elementName) {
  if (obj.m_schema == nullptr) return;
  obj.m_schema->Fire_ObjectChanged(obj.m_oid, self, CComBSTR(elementName));
}

// Deferred ids are written before the new ones are assigned, so that none is left to land on top
// of them. The cache follows last, because it needs the elements to carry their new ids.
HRESULT RenumberBranch(CSchema* schema, IXMLDOMElement* element, const std::u16string& id) {
  if (schema == nullptr || element == nullptr) return E_FAIL;
  schema->Cache().WriteDeferredIds();
  HRESULT hr = AssignObjectIds(element, schema->IdDelimiter());
  if (FAILED(hr)) return hr;
  schema->Cache().FollowBranch(id);
  return S_OK;
}

namespace {

// The first element named tag from cur on, walking back through the
// siblings.
HRESULT ElementBackFrom(CComPtr<IXMLDOMNode> cur, std::u16string_view tag, IXMLDOMElement** out) {
  // The starting node is tested too, and a null start gives S_FALSE, which covers a parent without
  // children and a first sibling.
  while (cur) {
    if (IsElementNamed(cur, tag)) return cur->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(out));
    CComPtr<IXMLDOMNode> prev;
    HRESULT hr = cur->get_previousSibling(&prev);
    if (FAILED(hr)) return hr;
    cur = std::move(prev);
  }
  return S_FALSE;
}

}  // namespace

HRESULT LastChildElement(IXMLDOMNode* node, std::u16string_view tag, IXMLDOMElement** child) {
  if (child == nullptr || node == nullptr) return E_POINTER;
  *child = nullptr;
  CComPtr<IXMLDOMNode> last;
  HRESULT hr = node->get_lastChild(&last);
  if (FAILED(hr)) return hr;
  return ElementBackFrom(std::move(last), tag, child);
}

HRESULT PreviousSiblingElement(IXMLDOMNode* node, std::u16string_view tag, IXMLDOMElement** sibling) {
  if (sibling == nullptr || node == nullptr) return E_POINTER;
  *sibling = nullptr;
  CComPtr<IXMLDOMNode> prev;
  // Starts one step before node, so node itself is never the answer.
  HRESULT hr = node->get_previousSibling(&prev);
  if (FAILED(hr)) return hr;
  return ElementBackFrom(std::move(prev), tag, sibling);
}

// Reads the trailing digits and then checks what stands before them. For "/operand!12" the digits
// start at 9, "operand" fills 1 to 7 and the slash is at 0, so the result is 12. The delimiter at
// 8 may be any character. "/operand!012" and "/operand!0" give 0, since positions carry no leading
// zero.
LONG PositionInId(std::u16string_view operandId) {
  size_t start = operandId.size();
  while (start > 0 && operandId[start - 1] >= u'0' && operandId[start - 1] <= u'9') --start;
  const size_t digits = operandId.size() - start;
  // Testing for no digits first keeps the index inside the text. Nine digits make at most
  // 999999999, which fits a LONG.
  if (digits == 0 || digits > 9 || operandId[start] == u'0') return 0;
  // "operand" and the delimiter stand before the number, after a "/".
  constexpr std::u16string_view kName = u"operand";
  if (start < kName.size() + 2 || operandId.substr(start - 1 - kName.size(), kName.size()) != kName ||
      operandId[start - 2 - kName.size()] != u'/')
    return 0;
  LONG n = 0;
  for (size_t i = start; i < operandId.size(); ++i) n = n * 10 + (operandId[i] - u'0');
  return n;
}

HRESULT RemoveOperand(CSchema* schema, IXMLDOMElement* list, const std::u16string& listId, IDispatch* listObject,
                      IXMLDOMElement* operand, LONG position, bool* sinksEdited) {
  if (sinksEdited != nullptr) *sinksEdited = false;
  if (schema == nullptr || list == nullptr || operand == nullptr || position < 1) return E_FAIL;
  CComPtr<IXMLDOMNode> next;
  HRESULT hr = operand->get_nextSibling(&next);
  if (FAILED(hr)) return hr;
  // Finds out whether any element follows the operand, skipping whitespace and other nodes. This
  // must happen before removeChild, after which the operand has no siblings. Removing the second
  // of three operands gives true, removing the third gives false.
  bool later = false;
  while (next && !later) {
    DOMNodeType type = NODE_INVALID;
    next->get_nodeType(&type);
    later = type == NODE_ELEMENT;
    CComPtr<IXMLDOMNode> after;
    if (!later && FAILED(hr = next->get_nextSibling(&after))) return hr;
    next = std::move(after);
  }
  CComPtr<IXMLDOMNode> removed;
  hr = list->removeChild(operand, &removed);
  if (FAILED(hr)) return hr;
  // The cache is told only after the tree has changed, and before the event, so a sink that asks
  // for operands meets the new positions.
  schema->Cache().OperandRemoved(list, listId, position, later);
  CComPtr<IDispatch> own;
  // Only a caller without the list object pays for a lookup; `own` then keeps that object alive
  // through the event.
  if (listObject == nullptr) {
    if (FAILED(hr = schema->Cache().GetObjectOver(listId, list, &own))) return hr;
    listObject = own;
  }
  std::u16string oid;
  if (FAILED(hr = EncodeXmlName(listId, &oid))) return hr;
  // Sinks run inside the Fire call and may edit the document. Comparing the change counter around
  // it shows whether positions or elements the caller holds may be out of date.
  const unsigned long long before = lr::xml::TreeChanges();
  schema->Fire_ObjectChanged(CComBSTR(oid), listObject, CComBSTR(u"operands"));
  if (sinksEdited != nullptr) *sinksEdited = lr::xml::TreeChanges() != before;
  return S_OK;
}

// Renews the ids of the whole branch, so its cost grows with the list, whereas RemoveOperand
// leaves the shift of later operands to the cache. The list object is fetched after the
// renumbering.
HRESULT ListRenumbered(CSchema* schema, IXMLDOMElement* list, const std::u16string& listId) {
  HRESULT hr = RenumberBranch(schema, list, listId);
  if (FAILED(hr)) return hr;
  CComPtr<IDispatch> listObject;
  hr = schema->Cache().GetObject(listId, &listObject);
  if (FAILED(hr)) return hr;
  std::u16string oid;
  if (FAILED(hr = EncodeXmlName(listId, &oid))) return hr;
  schema->Fire_ObjectChanged(CComBSTR(oid), listObject, CComBSTR(u"operands"));
  return S_OK;
}

// Climbs to the topmost node and compares it with the main document. A detached branch ends at a
// node that is no document, so the query yields null and the answer is false.
bool InMainDocument(CSchema* schema, IXMLDOMNode* node) {
  if (schema == nullptr || node == nullptr || schema->MainDocument() == nullptr) return false;
  CComPtr<IXMLDOMNode> cur(node);
  for (;;) {
    CComPtr<IXMLDOMNode> parent;
    if (FAILED(cur->get_parentNode(&parent)) || !parent) break;
    cur = std::move(parent);
  }
  CComQIPtr<IXMLDOMDocument2> doc(cur);
  return doc && doc.p == schema->MainDocument();
}

// Takes the first direct text child only: an operand holding "5" and then a function element gives
// "5", without the function's text. If no such child exists, for instance when the content is a
// CDATA section, the text of the whole subtree is used.
HRESULT ContentText(IXMLDOMNode* operand, std::u16string* text) {
  text->clear();
  CComPtr<IXMLDOMNode> child;
  HRESULT hr = operand->get_firstChild(&child);
  if (FAILED(hr)) return hr;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_TEXT) {
      CComVariant value;
      if (FAILED(hr = child->get_nodeValue(&value))) return hr;
      if (value.vt == VT_BSTR) text->assign(View(value.bstrVal));
      return S_OK;
    }
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = std::move(next);
  }
  CComBSTR all;
  if (FAILED(hr = operand->get_text(&all))) return hr;
  text->assign(View(all));
  return S_OK;
}

HRESULT ColumnType(ILColumn* column, LONG* type) {
  *type = 0;
  CComPtr<IColumn> physical;
  HRESULT hr = column->get_Column(&physical);
  if (FAILED(hr)) return hr;
  // A linked column can answer successfully without a physical column; this becomes E_FAIL, with
  // *type left at 0.
  if (!physical) return E_FAIL;
  return physical->get_ADOType(type);
}

}  // namespace lr::query
