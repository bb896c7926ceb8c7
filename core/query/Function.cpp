/*
 * Implements a condition node over a `function` element: its negation, definition and operands,
 * and the work of validating, clearing and deleting it. The kind is not kept on the node but read
 * from its definition, and it decides the path: a logoperator holds nested conditions, an operator
 * holds plain operands. Most methods enter through CheckPlaced, which tells placed, added and
 * detached nodes apart, while the SQL getters ask CheckNode alone. A change of definition is
 * validated completely before `fdefid` is written, then an operator's operands are reshaped to
 * fit, and the function's change event comes last.
 */
#include "query/Function.h"

#include "query/SqlConditions.h"

#include "com/trace.h"
#include "model/AdoTypes.h"
#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "query/Conditions.h"
#include "query/Operands.h"

using namespace lr::model;
using namespace lr::query;

namespace {

const std::u16string kRootId = u"query/function";

// Whether the element is the root condition: the `function` child of
// `query`.
bool IsRootElement(IXMLDOMElement* element) {
  CComPtr<IXMLDOMNode> parent;
  // A node without a parent is not the root. The pointer is tested beside the result because
  // get_parentNode succeeds with S_FALSE and null when there is no parent.
  if (FAILED(element->get_parentNode(&parent)) || !parent) return false;
  DOMNodeType type = NODE_INVALID;
  parent->get_nodeType(&type);
  // A topmost element has the document node as its parent, so the name is compared only once the
  // parent is known to be an element.
  if (type != NODE_ELEMENT) return false;
  CComBSTR name;
  parent->get_nodeName(&name);
  return View(name) == u"query";
}

// Whether the element is a `functiondef` of a `functiondefs` element.
bool IsDefinitionElement(IXMLDOMElement* element) {
  CComBSTR name;
  if (FAILED(element->get_nodeName(&name)) || View(name) != u"functiondef") return false;
  CComPtr<IXMLDOMNode> parent;
  if (FAILED(element->get_parentNode(&parent)) || !parent) return false;
  CComBSTR parentName;
  // The parent's name matters as much as the element's own: a `functiondef` that stands anywhere
  // else is refused by put_Definition.
  return SUCCEEDED(parent->get_nodeName(&parentName)) && View(parentName) == u"functiondefs";
}

HRESULT BoolOf(const VARIANT& value, bool* result) {
  CComVariant b;
  // The conversion reads the text "1" as true and "0" as false, the two values put_Inverted
  // writes. Text that is no boolean fails here, and *result is then left as the caller set it.
  HRESULT hr = VariantChangeType(&b, &value, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *result = b.boolVal == VARIANT_TRUE;
  return S_OK;
}

}  // namespace

HRESULT CFunction::_Create(CSchema* schema, const std::u16string& id, IXMLDOMElement* element, IDispatch** obj,
                           CXMLBasedObj** base) {
  HRESULT hr = CreateModelObject<CFunction, IFunction>(schema, id, element, obj, base);
  // The address and the id text are formatted only while tracing is on, so creating a node costs
  // nothing extra otherwise.
  if (lr::TraceOn())
    lr::Trace("CFunction::_Create: 0x%08x, %s\n", lr::TraceAddress(obj ? *obj : nullptr), lr::TraceText(id).c_str());
  return hr;
}

HRESULT CFunction::CheckPlaced() const {
  // Adds to CheckNode the rules for a node with an empty id. A node with an id needs only
  // CheckNode. One with an empty id that is no longer detached must still lie in the main
  // document, and a detached one must belong to that document as its owner.
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // The object that was added keeps its empty id and stays outside the
  // cache; once its element leaves the tree it answers as every object
  // whose element left the document does.
  if (m_id.Length() == 0 && !m_detached && !InMainDocument(m_schema, m_node)) return E_POINTER;
  // A new node not placed yet belongs to the document it was made for:
  // after a reload it answers errors too.
  if (m_id.Length() == 0 && m_detached) {
    CComPtr<IXMLDOMDocument> owner;
    if (FAILED(m_node->get_ownerDocument(&owner)) || !owner || m_schema == nullptr) return E_POINTER;
    // The owner is queried for IXMLDOMDocument2 first, so that the comparison with MainDocument()
    // sets two pointers of the same interface side by side.
    CComQIPtr<IXMLDOMDocument2> doc(owner);
    if (doc.p != m_schema->MainDocument()) return E_POINTER;
  }
  return S_OK;
}

CFunction* AsFunction(IUnknown* object) { return AsImpl<CFunction, IFunction>(object); }

STDMETHODIMP CFunction::get_Inverted(VARIANT_BOOL* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  HRESULT hr = CheckPlaced();
  if (FAILED(hr)) return hr;
  CComVariant value;
  hr = m_node->getAttribute(CComBSTR(u"inverted"), &value);
  if (FAILED(hr)) return hr;
  // A missing attribute means not inverted: getAttribute then answers S_FALSE with a null variant,
  // and *pVal keeps the VARIANT_FALSE set at the start.
  if (hr != S_OK || value.vt == VT_NULL || value.vt == VT_EMPTY) return S_OK;
  bool inverted = false;
  hr = BoolOf(value, &inverted);
  if (FAILED(hr)) return hr;
  *pVal = inverted ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CFunction::put_Inverted(VARIANT_BOOL newVal) {
  LR_TRY
  VARIANT_BOOL current = VARIANT_FALSE;
  HRESULT hr = get_Inverted(&current);
  if (FAILED(hr)) return hr;
  // Any non-zero input counts as true. A caller passing 1 gets VARIANT_TRUE, which is -1; without
  // this step the comparison below would see 1 and -1 as different.
  VARIANT_BOOL wanted = newVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  // Setting the value the node already has writes nothing and fires no event.
  if (wanted == current) return S_OK;
  hr = SetAttributeText(m_node, u"inverted", wanted == VARIANT_TRUE ? u"1" : u"0");
  if (FAILED(hr)) return hr;
  FireChanged(*this, Self(), u"function");
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CFunction::get_Operands(IOperands** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckPlaced();
  if (FAILED(hr)) return hr;
  // A node outside the tree has no id to form its list's id from.
  if (m_id.Length() == 0) return E_FAIL;
  CComPtr<IXMLDOMElement> list;
  if (FAILED(hr = ChildElement(m_node, u"operands", &list))) return hr;
  return GetChildOver(*this, u"/operands", list, pVal);
}

STDMETHODIMP CFunction::get_Definition(IFunctionDef** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckPlaced();
  if (FAILED(hr)) return hr;
  return DefinitionOf(m_schema, m_node, pVal);
  LR_CATCH_RETURN
}

HRESULT CFunction::KindText(std::u16string* kind) {
  kind->clear();
  // The Kind of the Definition, read from the definition's element.
  HRESULT hr = CheckPlaced();
  // On failure the text stays empty, so a caller never sees the kind of an earlier call.
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> def;
  if (FAILED(hr = DefinitionElementOf(m_schema, m_node, &def))) return hr;
  if (FAILED(ReadAttr(def, u"kind", kind))) {
    kind->clear();
    return E_FAIL;
  }
  return S_OK;
}

STDMETHODIMP CFunction::get_Kind(BSTR* pVal) {
  LR_TRY
  return TextResult(pVal, [this](std::u16string* kind) { return KindText(kind); });
  LR_CATCH_RETURN
}

STDMETHODIMP CFunction::put_Definition(IFunctionDef* newVal) {
  LR_TRY
  if (newVal == nullptr) return E_POINTER;
  HRESULT hr = CheckPlaced();
  if (FAILED(hr)) return hr;
  std::u16string kind;
  // The node's present kind is needed twice: to compare with the new definition's, and to decide
  // whether operands are adapted. It has to be read before `fdefid` changes, because afterwards it
  // would be the new definition's kind.
  hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  CComBSTR newKind;
  hr = newVal->get_Kind(&newKind);
  if (FAILED(hr)) return hr;
  // A node of one kind never takes the definition of the other: an operator
  // holding conditions, or a logoperator holding columns, would not load
  // again.
  if (View(newKind) != kind) return E_INVALIDARG;
  CComBSTR oid;
  hr = newVal->get_oid(&oid);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> definition;
  // Fails for a definition object that has no element to offer; the two placement tests below need
  // that element.
  hr = ElementOf(newVal, &definition);
  if (FAILED(hr)) return hr;
  // Only a definition of this control's document: the node names it by an
  // id that must find it again, here and in the saved files.
  if (!InMainDocument(m_schema, definition) || !IsDefinitionElement(definition)) return E_INVALIDARG;
  // The operands of a node outside the tree have no ids to adapt them by.
  if (kind == u"operator" && m_id.Length() == 0) return E_FAIL;
  // This is the first write. Every refusal above leaves the node as it was, so new checks belong
  // before this line.
  hr = SetAttributeText(m_node, u"fdefid", oid);
  if (FAILED(hr)) return hr;
  // A logoperator keeps its operands untouched, since they are nested conditions and do not depend
  // on which logoperator joins them.
  if (kind == u"operator") {
    hr = AdaptOperands(definition);
    if (FAILED(hr)) return hr;
  }
  FireChanged(*this, Self(), u"function");
  return S_OK;
  LR_CATCH_RETURN
}

HRESULT CFunction::AdaptOperands(IXMLDOMElement* definition) {
  CComPtr<IXMLDOMElement> operandsElement;
  // Makes the operand list fit the definition in three passes: the count, then the kinds, then the
  // values. The node must already carry the new `fdefid`, because the operands look up their
  // allowed kinds and types through it.
  HRESULT hr = ChildElement(m_node, u"operands", &operandsElement);
  if (FAILED(hr)) return hr;
  // An operator without an `operands` element cannot be adapted; none is created here.
  if (!operandsElement) return E_FAIL;
  std::vector<CComPtr<IXMLDOMElement>> operands;
  hr = ChildElements(operandsElement, u"operand", &operands);
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<IXMLDOMElement>> operandDefs;
  if (FAILED(hr = OperandDefs(definition, &operandDefs))) return hr;
  size_t n = operands.size();
  size_t m = operandDefs.size();
  if (n > m) {
    // Surplus operands go from the end, so the ones that stay keep their positions. With n = 3 and
    // m = 1, operands[2] is removed first and then operands[1].
    for (size_t k = n; k > m; --k) {
      CComPtr<IXMLDOMNode> removed;
      hr = operandsElement->removeChild(operands[k - 1], &removed);
      if (FAILED(hr)) return hr;
    }
    // The objects of the removed operands leave with their elements.
    m_schema->Cache().FollowBranch(IdOf(*this));
  } else if (n < m) {
    // Missing operands are appended at positions n + 1 to m. With n = 1 and m = 3 these are
    // positions 2 and 3, both starting as "const"; only a list that was empty gets a "field" at
    // position 1.
    for (size_t p = n + 1; p <= m; ++p) {
      CComPtr<IXMLDOMElement> operand;
      hr = m_schema->MainDocument()->createElement(CComBSTR(u"operand"), &operand);
      if (FAILED(hr)) return hr;
      // Marked empty from the start, so that the type lookup in the last pass yields 0 for it
      // instead of reading content that is not there.
      if (FAILED(hr = SetAttributeText(operand, u"empty", u"1"))) return hr;
      CComPtr<IXMLDOMNode> added;
      if (FAILED(hr = operandsElement->appendChild(operand, &added))) return hr;
      // Ids are assigned once the element stands in the list, because an operand's id carries its
      // position there.
      AssignObjectIds(operand, m_schema->IdDelimiter());
      if (FAILED(hr = SetAttributeText(operand, u"kind", p == 1 ? u"field" : u"const"))) return hr;
    }
  }
  CComPtr<IOperands> list;
  // Needs a node with an id. put_Definition has already refused an operator with an empty id, so
  // the list can be formed here.
  hr = get_Operands(&list);
  if (FAILED(hr)) return hr;
  // Kinds first: an operand of a kind the new definition does not allow
  // takes the first kind it allows.
  for (size_t i = 1; i <= m; ++i) {
    std::u16string allowed;
    if (FAILED(hr = ReadAttr(operandDefs[i - 1], u"allowedKinds", &allowed))) return hr;
    CComPtr<IOperand> operand;
    if (FAILED(hr = list->get_Item(CComVariant(static_cast<LONG>(i)), &operand))) return hr;
    CComBSTR operandKind;
    if (FAILED(hr = operand->get_Kind(&operandKind))) return hr;
    // put_Kind also empties the operand, since a column id makes no sense as a constant or the
    // reverse. That is why this pass runs before the values are judged.
    if (!Contains(allowed, View(operandKind))) {
      if (FAILED(hr = operand->put_Kind(CComBSTR(FirstWord(allowed))))) return hr;
    }
  }
  // Then types: a value the new definition does not accept is emptied.
  for (size_t i = 1; i <= m; ++i) {
    std::u16string allowed;
    if (FAILED(hr = ReadAttr(operandDefs[i - 1], u"allowedTypes", &allowed))) return hr;
    CComPtr<IOperand> operand;
    if (FAILED(hr = list->get_Item(CComVariant(static_cast<LONG>(i)), &operand))) return hr;
    LONG type = 0;
    // An operand whose type cannot be found, for instance because its column no longer resolves,
    // is judged as type 0 and does not end the adaptation.
    if (FAILED(operand->get_ValueType(&type))) type = 0;
    bool keep = false;
    // "pivot" stands for the type of operand 1. The loop starts at 1, so operand 1 has been
    // settled by the time later operands are compared with it.
    if (allowed == u"pivot") {
      CComPtr<IOperand> first;
      LONG pivotType = 0;
      if (SUCCEEDED(list->get_Item(CComVariant(static_cast<LONG>(1)), &first)) && FAILED(first->get_ValueType(&pivotType)))
        pivotType = 0;
      keep = AdoTypesCompatible(type, pivotType) != FALSE;
    } else {
      CComBSTR filter(allowed);
      keep = TypeMatchesFilter(type, filter) != FALSE;
    }
    if (!keep) {
      // An empty variant makes put_Value clear the content. As it is no object, it passes through
      // the changing event first.
      if (FAILED(hr = operand->put_Value(CComVariant()))) return hr;
    }
  }
  return S_OK;
}

STDMETHODIMP CFunction::get_ParentFunction(IFunction** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckPlaced();
  if (FAILED(hr)) return hr;
  // The root has no parent condition: the answer is S_OK with a null pointer, not an error.
  if (IsRootElement(m_node)) return S_OK;
  // A nested node's id is its parent's id followed by three segments: the list, the operand and
  // `function`. Cutting three from "query/function/operands/X/function" leaves "query/function".
  return GetOwnerObject(*this, 3, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CFunction::Delete() {
  LR_TRY
  HRESULT hr = CheckPlaced();
  if (FAILED(hr)) return hr;
  if (IsRootElement(m_node)) return E_FAIL;
  std::u16string listId, operandId;
  // From this node's id, one segment less names the operand and two less name the list. Both are
  // needed, as RemoveOperand works with the list's id and the operand's position.
  if (!CutSegments(IdOf(*this), 2, &listId) || !CutSegments(IdOf(*this), 1, &operandId)) return E_FAIL;
  const LONG position = PositionInId(operandId);
  if (position < 1) return E_FAIL;
  CComPtr<IXMLDOMNode> operandNode;
  // The elements are found by walking up the tree, `function` to operand to list, in step with the
  // two ids cut above.
  hr = m_node->get_parentNode(&operandNode);
  if (FAILED(hr) || !operandNode) return E_FAIL;
  CComPtr<IXMLDOMNode> listNode;
  hr = operandNode->get_parentNode(&listNode);
  if (FAILED(hr) || !listNode) return E_FAIL;
  CComQIPtr<IXMLDOMElement> list(listNode);
  CComQIPtr<IXMLDOMElement> operand(operandNode);
  if (!list || !operand) return E_FAIL;
  // The operands after the removed one move up; this node and everything
  // below its operand leave the cache and answer errors from now on.
  return RemoveOperand(m_schema, list, listId, nullptr, operand, position);
  LR_CATCH_RETURN
}

STDMETHODIMP CFunction::get_Valid(VARIANT_BOOL* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  std::u16string kind;
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  // A definition of another kind makes the condition invalid, which is an answer and not an error.
  if (kind != u"logoperator" && kind != u"operator") return S_OK;
  CComPtr<IOperands> list;
  if (FAILED(get_Operands(&list)) || !list) return E_FAIL;
  LONG count = 0;
  hr = list->get_Count(&count);
  if (FAILED(hr)) return hr;
  // A logoperator without operands passes this loop untouched and so counts as valid.
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IOperand> operand;
    hr = list->get_Item(CComVariant(i), &operand);
    if (FAILED(hr)) return hr;
    if (kind == u"operator") {
      VARIANT_BOOL empty = VARIANT_TRUE;
      hr = operand->get_IsEmpty(&empty);
      if (FAILED(hr)) return hr;
      // An operator is valid when none of its operands is empty; whether the values suit their
      // types is not asked here.
      if (empty == VARIANT_TRUE) return S_OK;
      continue;
    }
    CComBSTR operandKind;
    // From here on a nested operand that cannot be read makes the condition invalid with S_OK,
    // while failures of the list itself, above, are returned as errors.
    if (FAILED(operand->get_Kind(&operandKind))) return S_OK;
    std::u16string_view k = View(operandKind);
    if (k != u"logoperator" && k != u"operator" && k != u"function") return S_OK;
    CComVariant value;
    if (FAILED(operand->get_Value(&value))) return S_OK;
    if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || value.punkVal == nullptr) return S_OK;
    CComQIPtr<IFunction> sub(value.punkVal);
    VARIANT_BOOL valid = VARIANT_FALSE;
    // Recurses into the nested condition, so one invalid node deep in the tree makes every
    // logoperator above it invalid.
    if (!sub || FAILED(sub->get_Valid(&valid)) || valid != VARIANT_TRUE) return S_OK;
  }
  *pVal = VARIANT_TRUE;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CFunction::Clear() {
  LR_TRY
  std::u16string kind;
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  // Other kinds have nothing to clear and still succeed.
  if (kind != u"logoperator" && kind != u"operator") return S_OK;
  CComPtr<IOperands> list;
  hr = get_Operands(&list);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = list->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (kind == u"logoperator") {
    // Last to first, each removal with its own event; walking back from the
    // last operand, so that each costs what it removes.
    CXMLBasedObj* listBase = AsOperands(list);
    if (listBase == nullptr || !listBase->m_node) return E_FAIL;
    // Held by references of its own, since event sinks run during the removals and may release the
    // list object or take its element out of the tree.
    CComPtr<IXMLDOMElement> listElement(listBase->m_node);
    const std::u16string listId = IdOf(*listBase);
    CComPtr<IDispatch> listObject;
    if (FAILED(hr = list->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&listObject)))) return hr;
    CComPtr<IXMLDOMElement> operand;
    if (FAILED(hr = LastChildElement(listElement, u"operand", &operand))) return hr;
    for (LONG i = count; i >= 1 && operand; --i) {
      CComPtr<IXMLDOMElement> before;
      // The predecessor is fetched before the removal, because an element out of the tree has no
      // siblings to walk to.
      if (FAILED(hr = PreviousSiblingElement(operand, u"operand", &before))) return hr;
      CComPtr<IXMLDOMElement> sub;
      if (FAILED(hr = ChildElement(operand, u"function", &sub))) return hr;
      // An operand without a `function` child is passed over and stays in the list.
      if (sub) {
        bool sinksEdited = false;
        if (FAILED(hr = RemoveOperand(m_schema, listElement, listId, listObject, operand, i, &sinksEdited))) return hr;
        // A sink that edited the tree may have moved what comes next.
        if (sinksEdited) {
          // When a sink has taken the whole list out of the document, nothing is left to clear,
          // and that counts as success.
          if (!InMainDocument(m_schema, listElement)) return S_OK;
          before.Release();
          // Looked up again by position: after removing operand 3, the next one is whatever now
          // stands at position 2. At i = 1 there is none, and the released pointer ends the loop.
          if (i > 1 && FAILED(hr = NthChildElement(listElement, i - 1, u"operand", &before))) return hr;
        }
      }
      operand = std::move(before);
    }
    return S_OK;
  }
  // An operator keeps its operands and only empties each of them, because their number is fixed by
  // the definition.
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IOperand> operand;
    if (FAILED(hr = list->get_Item(CComVariant(i), &operand))) return hr;
    if (FAILED(hr = operand->Clear())) return hr;
  }
  return S_OK;
  LR_CATCH_RETURN
}

namespace {

template <class Build>
HRESULT SQLText(CFunction& node, CSchema* schema, BSTR* out, Build build) {
  // Shared frame of the two SQL getters: it checks the node, runs the given builder on its element
  // and hands the text out as a BSTR. *out stays null on every failure before the text is
  // returned.
  LR_TRY
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // CheckNode and not CheckPlaced: the placement rules for nodes with an empty id are not applied
  // to the SQL text.
  HRESULT hr = node.CheckNode();
  if (FAILED(hr)) return hr;
  if (schema == nullptr) return E_FAIL;
  std::u16string text;
  hr = build(node.m_node, schema, &text);
  if (FAILED(hr)) return hr;
  return ReturnText(text, out);
  LR_CATCH_RETURN
}

}  // namespace

STDMETHODIMP CFunction::GetConditionSQL(BSTR* Text) { return SQLText(*this, m_schema, Text, lr::sql::ConditionSQL); }
STDMETHODIMP CFunction::GetOperatorSQL(BSTR* Text) { return SQLText(*this, m_schema, Text, lr::sql::OperatorSQL); }
