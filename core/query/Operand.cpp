/*
 * Implements one operand of a condition: a column reference, a constant or a nested condition,
 * told apart by its kind. The element holds the content as text, a column's id or a constant's
 * text, and the allowed kinds and types come from the operand definition at the same position in
 * the function's definition. Operand 1 steers the rest: its column may switch the whole condition
 * to another definition, and where the types are "pivot" the other operands take theirs from it.
 * Writing goes through put_Value, which asks the changing event, checks the value, stores it and
 * fires the change event. The type found last is kept and reused until the document changes.
 */
#include "query/Operand.h"

#include <cmath>
#include <new>

#include "query/SqlConditions.h"

#include <vector>

#include "com/varconv.h"
#include "model/AdoTypes.h"
#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "query/Conditions.h"
#include "query/Function.h"
#include "query/Operands.h"

using namespace lr::model;
using namespace lr::query;

namespace {

// The id's first n segments; empty when it has fewer.
std::u16string Leading(std::u16string_view id, int n) {
  // With n = 2, "a/b/c" gives "a/b" by the cut at the second slash, "a/b" is returned whole
  // because its last segment has no slash after it, and "a" gives an empty string.
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    size_t slash = id.find(u'/', at);
    if (slash == std::u16string_view::npos) return i + 1 == n ? std::u16string(id) : std::u16string();
    at = slash + 1;
    if (i + 1 == n) return std::u16string(id.substr(0, slash));
  }
  return std::u16string();
}


// One operand element as it was, to put back.
struct OperandState {
  // The element itself and not a copy, so objects standing over it still match after it is put
  // back.
  CComPtr<IXMLDOMElement> element;
  // Holds a string when the attribute was there; anything else means it was absent, and Restore
  // then removes it.
  CComVariant kind, empty;
  // Deep copies, because the switch overwrites the element's text and the original nodes would be
  // lost.
  std::vector<CComPtr<IXMLDOMNode>> content;  // copies
};

// The operands of a condition and its definition, kept while operand 1
// switches the definition, so that a failed switch can be undone.
class ConditionSnapshot {
 public:
  // Must run before the first write to the condition. It changes nothing in the tree, so a failure
  // in here needs no undo.
  HRESULT Take(IXMLDOMElement* function, IXMLDOMElement* list) {
    m_function = function;
    m_list = list;
    HRESULT hr = function->getAttribute(CComBSTR(u"fdefid"), &m_fdefid);
    if (FAILED(hr)) return hr;
    std::vector<CComPtr<IXMLDOMElement>> operands;
    if (FAILED(hr = ChildElements(list, u"operand", &operands))) return hr;
    for (auto& operand : operands) {
      OperandState state;
      state.element = operand;
      // The results are not checked: an attribute that is missing leaves a variant without a
      // string, which is exactly what Put needs to know.
      operand->getAttribute(CComBSTR(u"kind"), &state.kind);
      operand->getAttribute(CComBSTR(u"empty"), &state.empty);
      CComPtr<IXMLDOMNode> child;
      operand->get_firstChild(&child);
      while (child) {
        CComPtr<IXMLDOMNode> copy;
        if (FAILED(hr = child->cloneNode(VARIANT_TRUE, &copy))) return hr;
        state.content.push_back(copy);
        CComPtr<IXMLDOMNode> next;
        child->get_nextSibling(&next);
        child = std::move(next);
      }
      m_operands.push_back(std::move(state));
    }
    return S_OK;
  }

  // Puts the tree back but not the ids: the caller has to renumber the branch afterwards. Errors
  // are not reported, since it already runs on a failure path.
  void Restore() {
    if (m_fdefid.vt == VT_BSTR) m_function->setAttribute(CComBSTR(u"fdefid"), m_fdefid);
    std::vector<CComPtr<IXMLDOMElement>> current;
    ChildElements(m_list, u"operand", &current);
    // Every operand goes, including those the new definition added, so that the recorded ones can
    // be appended in their old order.
    for (auto& operand : current) {
      CComPtr<IXMLDOMNode> removed;
      m_list->removeChild(operand, &removed);
    }
    for (auto& state : m_operands) {
      CComPtr<IXMLDOMNode> added;
      m_list->appendChild(state.element, &added);
      Put(state.element, u"kind", state.kind);
      Put(state.element, u"empty", state.empty);
      // Drops what the switch wrote before the copies go in; otherwise old and new text would
      // stand side by side.
      state.element->put_text(CComBSTR(u""));
      for (auto& copy : state.content) {
        CComPtr<IXMLDOMNode> child;
        state.element->appendChild(copy, &child);
      }
    }
  }

 private:
  // Absent stays absent. Writing an empty attribute instead would change how KindText reads an
  // operand that holds a nested condition.
  static void Put(IXMLDOMElement* element, const char16_t* name, const CComVariant& value) {
    if (value.vt == VT_BSTR)
      element->setAttribute(CComBSTR(name), value);
    else
      element->removeAttribute(CComBSTR(name));
  }

  CComPtr<IXMLDOMElement> m_function, m_list;
  CComVariant m_fdefid;
  std::vector<OperandState> m_operands;
};

}  // namespace

HRESULT COperand::KindText(std::u16string* kind) {
  kind->clear();
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // An operand with a nested condition may carry no `kind` attribute and is then recognised by its
  // `function` child. One with neither is malformed and gives E_FAIL.
  if (SUCCEEDED(ReadAttr(m_node, u"kind", kind))) return S_OK;
  CComPtr<IXMLDOMElement> function;
  hr = ChildElement(m_node, u"function", &function);
  if (FAILED(hr)) return hr;
  if (!function) return E_FAIL;
  *kind = u"function";
  return S_OK;
}

LONG COperand::Position() {
  // The 1-based position among the sibling operands, counted in the tree and not taken from the
  // id. Text, comments and other elements between operands do not count.
  LONG n = 1;
  CComPtr<IXMLDOMNode> cur;
  m_node->get_previousSibling(&cur);
  while (cur) {
    DOMNodeType type = NODE_INVALID;
    cur->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      CComBSTR name;
      cur->get_nodeName(&name);
      if (View(name) == u"operand") ++n;
    }
    CComPtr<IXMLDOMNode> prev;
    cur->get_previousSibling(&prev);
    cur = std::move(prev);
  }
  return n;
}

HRESULT COperand::OperandDef(IXMLDOMElement** def) {
  *def = nullptr;
  // Finds the operand definition with the same position as this operand. S_FALSE with a null *def
  // means that the definition has none there, so callers must test the pointer as well as the
  // result.
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // operand -> operands -> function
  CComPtr<IXMLDOMNode> list, function;
  if (FAILED(m_node->get_parentNode(&list)) || !list) return E_FAIL;
  if (FAILED(list->get_parentNode(&function)) || !function) return E_FAIL;
  CComQIPtr<IXMLDOMElement> functionElement(function);
  if (!functionElement) return E_FAIL;
  CComPtr<IXMLDOMElement> defElement;
  hr = DefinitionElementOf(m_schema, functionElement, &defElement);
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<IXMLDOMElement>> items;
  hr = OperandDefs(defElement, &items);
  if (FAILED(hr) || hr == S_FALSE) return hr;
  size_t index = static_cast<size_t>(Position());
  // With two operand definitions, an operand at position 3 ends here, and one at position 2 takes
  // items[1]. Position() is at least 1, so the index below cannot wrap.
  if (index > items.size()) return S_FALSE;
  *def = items[index - 1].Detach();
  return S_OK;
}

HRESULT COperand::OperandDefText(std::u16string_view name, std::u16string* out) {
  out->clear();
  CComPtr<IXMLDOMElement> def;
  HRESULT hr = OperandDef(&def);
  if (FAILED(hr)) return hr;
  // Here a missing operand definition becomes an error, as there is no element to read the
  // attribute from.
  if (!def) return E_POINTER;
  return ReadAttr(def, name, out);
}

// The list's id is this operand's id without its last segment.
HRESULT COperand::List(IOperands** list) { return GetOwnerObject(*this, 1, list); }

HRESULT COperand::Pivot(IOperand** first) {
  *first = nullptr;
  // Operand 1 of the same list, which is this operand itself when called on operand 1. Success
  // guarantees a non-null pointer.
  CComPtr<IOperands> list;
  if (FAILED(List(&list)) || !list) return E_FAIL;
  if (FAILED(list->get_Item(CComVariant(static_cast<LONG>(1)), first)) || !*first) return E_FAIL;
  return S_OK;
}

HRESULT COperand::SetEmpty() {
  // Fires the change event even when the operand was empty already. The kind stays as it is.
  HRESULT hr = EmptyOperandElement(m_node);
  if (FAILED(hr)) return hr;
  FireChanged(*this, Self(), u"operand");
  return S_OK;
}

void COperand::CheckOthers() {
  CComPtr<IOperands> list;
  // By now the column has been stored and announced, so a list that cannot be reached is passed
  // over silently and does not turn the change into a failure.
  if (FAILED(List(&list))) return;
  if (COperands* operands = AsOperands(list)) operands->CheckValues();
}

HRESULT COperand::ContentText(std::u16string* text) { return lr::query::ContentText(m_node, text); }

STDMETHODIMP COperand::get_Kind(BSTR* pVal) {
  LR_TRY
  return TextResult(pVal, [this](std::u16string* kind) { return KindText(kind); });
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::put_Kind(BSTR newVal) {
  LR_TRY
  std::u16string kind;
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  // A nested condition cannot be turned into a plain operand by changing its kind.
  if (kind == u"function") return E_INVALIDARG;
  // Must come before the write: setting the present kind again keeps the value, while a real
  // change empties it.
  if (View(newVal) == kind) return S_OK;
  std::u16string allowed;
  hr = OperandDefText(u"allowedKinds", &allowed);
  if (FAILED(hr)) return hr;
  // Only the two kinds an operand of an operator can hold, and only as a
  // whole word of the list: a part of a word ("eld") would leave an operand
  // of a kind nothing reads.
  std::u16string_view wanted = View(newVal);
  if (wanted != u"field" && wanted != u"const") return S_OK;
  bool listed = false;
  // Walks the words between blanks. For "field const" it compares positions 0 to 5, then 6 to 11,
  // and stops with at = 12. The bound includes size(), so a trailing blank yields one empty word,
  // which matches neither kind.
  for (size_t at = 0; at <= allowed.size();) {
    size_t blank = allowed.find(u' ', at);
    size_t end = blank == std::u16string::npos ? allowed.size() : blank;
    if (std::u16string_view(allowed).substr(at, end - at) == wanted) listed = true;
    at = end + 1;
  }
  // A kind the definition does not list is ignored with S_OK, so a caller has to read the kind
  // back to learn whether it took effect.
  if (!listed) return S_OK;
  hr = SetAttributeText(m_node, u"kind", newVal);
  if (FAILED(hr)) return hr;
  // The old content belongs to the old kind: a column id would otherwise be read as a constant, or
  // a constant looked up as a column.
  return SetEmpty();
  LR_CATCH_RETURN
}

HRESULT COperand::ConstValue(LONG type, VARIANT* pVal) {
  // Without a usable type *pVal is left untouched, so callers must have initialised it. They see
  // an empty variant together with S_OK.
  if (type == -1 || type == 0) return S_OK;
  std::u16string text;
  HRESULT hr = ContentText(&text);
  if (FAILED(hr)) return hr;
  CComVariant source(text);
  CComVariant value;
  // Must use the same locale as put_Value, which wrote the text: decimal signs and date order
  // depend on it, and a different one would misread the stored constant.
  hr = VariantChangeTypeEx(&value, &source, LOCALE_USER_DEFAULT, 0, AdoTypeToVarType(type));
  if (FAILED(hr)) return hr;
  // Moves the value out, so the caller owns it and has to clear it.
  return value.Detach(pVal);
}

STDMETHODIMP COperand::get_Value(VARIANT* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  // The old content is overwritten, not released, as is usual for an out parameter.
  VariantInit(pVal);
  std::u16string kind;
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  if (kind == u"const") {
    LONG type = 0;
    hr = get_ValueType(&type);
    if (FAILED(hr)) return hr;
    return ConstValue(type, pVal);
  }
  if (kind == u"field") {
    CComBSTR text;
    if (FAILED(hr = m_node->get_text(&text))) return hr;
    pVal->vt = VT_DISPATCH;
    pVal->pdispVal = nullptr;
    // A field without a column answers a null object and not an empty variant, so clients must
    // test the pointer beside the type.
    if (text.Length() == 0) return S_OK;
    CComPtr<IDispatch> column;
    hr = m_schema->GetObject(text, &column);
    if (FAILED(hr)) {
      // The type was already set to an object; it is reset so that a failed call does not hand out
      // a variant claiming to hold one.
      pVal->vt = VT_EMPTY;
      return hr;
    }
    pVal->pdispVal = column.Detach();
    return S_OK;
  }
  if (kind == u"function") {
    CComPtr<IXMLDOMElement> element;
    // A nested condition is returned as the object whose id is this operand's id + "/function".
    if (FAILED(hr = ChildElement(m_node, u"function", &element))) return hr;
    CComPtr<IDispatch> function;
    hr = GetChildOver(*this, u"/function", element, &function);
    if (FAILED(hr)) return hr;
    pVal->vt = VT_DISPATCH;
    pVal->pdispVal = function.Detach();
    return S_OK;
  }
  return E_FAIL;
  LR_CATCH_RETURN
}

HRESULT COperand::CheckRoot(ILColumn* column) {
  // The column must lie in this document, below the query's root table
  // (the top-level linked table of the first selected column) when the
  // query has one.
  CComPtr<IXMLDOMElement> element;
  // Covers objects without an element and columns of another document; the operand stores only an
  // id, which has to be found in this document.
  if (FAILED(ElementOf(column, &element)) || !InMainDocument(m_schema, element)) return E_INVALIDARG;
  // schema/query/selected/selcolumn[1]/@ref, step by step.
  CComPtr<IXMLDOMElement> top, query, selected, first;
  HRESULT hr = m_schema->MainDocument()->get_documentElement(&top);
  if (FAILED(hr)) return hr;
  // Compared with S_OK and not tested with FAILED, because a child that is not there is no
  // failure. Without a first selected column there is no root table yet, and any column of this
  // document passes.
  if (!top || ChildElement(top, u"query", &query) != S_OK || ChildElement(query, u"selected", &selected) != S_OK ||
      ChildElement(selected, u"selcolumn", &first) != S_OK)
    return S_OK;
  std::u16string ref;
  if (FAILED(ReadAttr(first, u"ref", &ref))) return S_OK;
  CComBSTR refText(ref);
  CComBSTR columnOid;
  if (FAILED(hr = column->get_oid(&columnOid))) return hr;
  std::u16string rootId, columnId;
  // Both ids are decoded before they are compared, so that the segments are cut from the plain
  // names on both sides.
  if (FAILED(DecodeXmlName(View(refText), &rootId)) || FAILED(DecodeXmlName(View(columnOid), &columnId)))
    return E_INVALIDARG;
  std::u16string root = Leading(rootId, 2);
  if (root.empty()) return S_OK;
  // The first two segments must agree. With a selected column "a/b/c" the root is "a/b": the
  // column "a/b/d/e" is accepted and "a/x/c" is refused.
  return Leading(columnId, 2) == root ? S_OK : E_INVALIDARG;
}

HRESULT COperand::SetField(ILColumn* column) {
  // Stores the column by its id and marks the operand as filled. It fires no event; that is left
  // to the callers.
  CComBSTR oid;
  HRESULT hr = column->get_oid(&oid);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_node->put_text(oid))) return hr;
  return SetAttributeText(m_node, u"empty", u"0");
}

HRESULT COperand::SwitchDefinition(ILColumn* column, bool* switched) {
  *switched = false;
  LONG type = 0;
  // Makes sure the condition's definition accepts the type of the column meant for operand 1,
  // changing the definition if it has to. On failure after the first write the condition is put
  // back; *switched is true only when a new definition is in place.
  HRESULT hr = ColumnType(column, &type);
  if (FAILED(hr)) return hr;
  CComBSTR typeName;
  typeName.Attach(AdoTypeName(type));
  OLECHAR letter = AdoTypeCategory(type);
  CComPtr<IFunction> function;
  if (FAILED(hr = get_Function(&function))) return hr;
  CComPtr<IFunctionDef> current;
  if (FAILED(hr = function->get_Definition(&current))) return hr;
  CComPtr<IXMLDOMElement> currentElement;
  if (FAILED(hr = ElementOf(current, &currentElement))) return hr;
  std::u16string accepted;
  // Operand 1's allowed types may list a category letter or a full type name, so either match
  // keeps the present definition. The result is not checked: with an unread, empty list the search
  // below simply goes on.
  lr::query::OperandDefText(currentElement, 1, u"allowedTypes", &accepted);
  if (Contains(accepted, std::u16string_view(&letter, 1)) ||
      (typeName.Length() != 0 && Contains(accepted, View(typeName))))
    return S_OK;

  CComPtr<IFunctionDefs> defs;
  if (FAILED(hr = m_schema->get_FunctionDefs(&defs))) return hr;
  CComPtr<IXMLDOMElement> defsElement;
  if (FAILED(hr = ElementOf(defs, &defsElement))) return hr;
  // Type letters and names are letters and "?" only: they go into the
  // query as they are.
  std::u16string byLetter = u"functiondef[contains(operanddefs/operanddef/@allowedTypes, '";
  byLetter += letter;
  byLetter += u"')][1]";
  CComPtr<IXMLDOMNode> chosen;
  if (FAILED(hr = defsElement->selectSingleNode(CComBSTR(byLetter), &chosen))) return hr;
  // The letter is tried first, and the full name only when no definition accepts the whole
  // category.
  if (!chosen && typeName.Length() != 0) {
    std::u16string byName = u"functiondef[contains(operanddefs/operanddef/@allowedTypes, '";
    byName += View(typeName);
    byName += u"')][1]";
    if (FAILED(hr = defsElement->selectSingleNode(CComBSTR(byName), &chosen))) return hr;
  }
  // Nothing has been written yet, so an unsupported type leaves the condition unchanged.
  if (!chosen) return E_FAIL;

  CComPtr<IXMLDOMNode> listNode, functionNode;
  m_node->get_parentNode(&listNode);
  // The position in the tree is operand, `operands`, `function`; the snapshot needs the two upper
  // elements.
  if (listNode) listNode->get_parentNode(&functionNode);
  CComQIPtr<IXMLDOMElement> listElement(listNode), functionElement(functionNode);
  if (!listElement || !functionElement) return E_FAIL;
  ConditionSnapshot before;
  // Taken right before the first write. From here on, each failure has to go through undo.
  if (FAILED(hr = before.Take(functionElement, listElement))) return hr;
  std::u16string listId;
  CutSegments(IdOf(*this), 1, &listId);

  // The order matters: the tree is restored first, and the ids are then renumbered from the tree
  // as it stands.
  auto undo = [&](HRESULT failure) {
    before.Restore();
    RenumberBranch(m_schema, listElement, listId);
    return failure;
  };
  // The column goes in before the definition changes, because put_Definition judges operand 1 by
  // the type it holds. With the old column still there, the new definition could reject and empty
  // it.
  if (FAILED(hr = SetField(column))) return undo(hr);
  std::u16string chosenOid;
  if (FAILED(hr = ReadAttr(chosen, u"oid", &chosenOid))) return undo(hr);
  CComPtr<IDispatch> chosenObject;
  if (FAILED(hr = m_schema->GetObject(CComBSTR(chosenOid), &chosenObject))) return undo(hr);
  CComQIPtr<IFunctionDef> chosenDef(chosenObject);
  if (!chosenDef) return undo(E_FAIL);
  {
    // Events are held back while the definition is replaced, since that step may still be undone.
    // The block ends the freeze before undo or the caller goes on.
    CSchema::FreezeEvents frozen(m_schema);
    hr = function->put_Definition(chosenDef);
  }
  if (FAILED(hr)) return undo(hr);
  *switched = true;
  return S_OK;
}

STDMETHODIMP COperand::put_Value(VARIANT newVal) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComVariant value;
  // Resolves a variant passed by reference, as scripting clients send them, so the type tests
  // below see the real type.
  hr = VariantCopyInd(&value, &newVal);
  if (FAILED(hr)) return hr;
  // Objects skip the changing event; only plain values, the empty one included, can be replaced or
  // cancelled by a sink.
  if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) {
    CComVariant cancel(false);
    m_schema->Fire_ObjectChanging(m_oid, Self(), CComBSTR(u"operand"), &value, &cancel);
    CComVariant replaced;
    // The sink had the value by pointer and may have put a reference into it, so it is resolved
    // once more into a plain copy.
    if (FAILED(hr = VariantCopyInd(&replaced, &value))) return hr;
    value = replaced;
    CComVariant canceled;
    hr = VariantChangeType(&canceled, &cancel, 0, VT_BOOL);
    if (FAILED(hr)) return hr;
    if (canceled.boolVal != VARIANT_FALSE) return CSchema::Error(u"action canceled", LR_E_ACTION_CANCELED);
  }
  std::u16string kind;
  // Read after the event and not before: a sink may have edited the tree, and KindText checks the
  // node again.
  if (FAILED(hr = KindText(&kind))) return hr;
  bool nothing = value.vt == VT_EMPTY || value.vt == VT_NULL;
  if (kind == u"field") {
    CComPtr<ILColumn> column;
    if (!nothing) {
      // A field takes only an object. Text or a number is refused, even if it spells a column's
      // id.
      if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) return E_INVALIDARG;
      if (value.punkVal != nullptr)
        value.punkVal->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(&column));
    }
    // Empty, null, a null object and an object without ILColumn all end here and empty the
    // operand.
    if (!column) {
      if (FAILED(hr = SetEmpty())) return hr;
      CheckOthers();
      return S_OK;
    }
    if (FAILED(hr = CheckRoot(column))) return hr;
    // Only operand 1 can choose the definition; a column at a later position is stored under the
    // present one.
    if (Position() == 1) {
      bool switched = false;
      if (FAILED(hr = SwitchDefinition(column, &switched))) return hr;
    }
    // SwitchDefinition stores nothing when the present definition already accepts the type, so the
    // column is written here in either case.
    if (FAILED(hr = SetField(column))) return hr;
    FireChanged(*this, Self(), u"operand");
    CheckOthers();
    return S_OK;
  }
  if (kind == u"const") {
    if (nothing) return SetEmpty();
    CComBSTR allowed;
    // The getter, not the raw attribute: it turns "pivot" into the type name of operand 1, and a
    // constant must be converted to that type.
    if (FAILED(hr = get_AllowedTypes(&allowed))) return hr;
    LONG type = AdoTypeFromName(allowed);
    VARTYPE vt = type == -1 ? static_cast<VARTYPE>(VT_ERROR) : AdoTypeToVarType(type);
    // Without a known type the constant cannot be converted, so it is refused before anything is
    // written.
    if (vt == VT_ERROR || vt == VT_EMPTY) return DISP_E_TYPEMISMATCH;
    CComVariant typed;
    // Converts to the type first and to text afterwards, so the document holds the normal form of
    // the value. For a 32-bit integer type the input "007" becomes 7 and is stored as "7".
    if (FAILED(hr = VariantChangeTypeEx(&typed, &value, LOCALE_USER_DEFAULT, 0, vt))) return hr;
    // NaN and the infinities have no SQL literal and their text reads back
    // as no number.
    if ((typed.vt == VT_R8 && !std::isfinite(typed.dblVal)) || (typed.vt == VT_R4 && !std::isfinite(typed.fltVal)) ||
        (typed.vt == VT_DATE && !std::isfinite(typed.date)))
      return CSchema::Error(u"The constant is not a finite number.", DISP_E_OVERFLOW);
    CComVariant text;
    if (FAILED(hr = VariantChangeTypeEx(&text, &typed, LOCALE_USER_DEFAULT, 0, VT_BSTR))) return hr;
    if (FAILED(hr = m_node->put_text(text.bstrVal))) return hr;
    if (FAILED(hr = SetAttributeText(m_node, u"empty", u"0"))) return hr;
    FireChanged(*this, Self(), u"operand");
    return S_OK;
  }
  // An operand holding a nested condition keeps it; the call succeeds without effect.
  return S_OK;
  LR_CATCH_RETURN
}

// Two segments up from the operand, past the list, is the condition it belongs to.
STDMETHODIMP COperand::get_Function(IFunction** pVal) { return GetOwnerObject(*this, 2, pVal); }

STDMETHODIMP COperand::get_ValueStr(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string kind;
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  // Only constants have a display text; S_FALSE with a null string tells the client to use the
  // object instead.
  if (kind != u"const") return S_FALSE;
  VARIANT_BOOL empty = VARIANT_TRUE;
  // The result is not checked, because the initial VARIANT_TRUE already leads to the fallback
  // text.
  get_IsEmpty(&empty);
  // The type once: the value of a constant is its text as that type.
  LONG type = 0;
  HRESULT typeHr = get_ValueType(&type);
  CComVariant value;
  HRESULT valueHr = typeHr;
  if (SUCCEEDED(typeHr)) {
    // Running out of memory in here counts as a value that cannot be converted, so the method can
    // still answer with the stored text and does not fail as a whole.
    try {
      valueHr = ConstValue(type, &value);
    } catch (const std::bad_alloc&) {
      valueHr = E_OUTOFMEMORY;
    }
  }
  std::u16string text;
  if (FAILED(hr = ContentText(&text))) return hr;
  // Whatever has no typed value is shown as its stored text, or as "..." when there is none, so
  // the client always has something to display.
  if (empty == VARIANT_TRUE || FAILED(valueHr) || type == -1 || value.vt == VT_EMPTY || value.vt == VT_NULL) {
    CComBSTR all;
    m_node->get_text(&all);
    return ReturnText(all.Length() == 0 ? std::u16string_view(u"...") : View(all), pVal);
  }
  VARTYPE vt = AdoTypeToVarType(type);
  if (vt == VT_BOOL) {
    CComVariant b;
    if (FAILED(VariantChangeType(&b, &value, 0, VT_BOOL))) return ReturnText(u"...", pVal);
    // Booleans are shown in the schema's own words for true and false and not as the stored text.
    return ReturnText(View(b.boolVal == VARIANT_TRUE ? CSchema::TrueText() : CSchema::FalseText()), pVal);
  }
  if (vt == VT_DATE) {
    CComVariant d;
    SYSTEMTIME st{};
    if (FAILED(VariantChangeType(&d, &value, 0, VT_DATE)) || !VariantTimeToSystemTime(d.date, &st))
      return ReturnText(u"...", pVal);
    CComBSTR picture;
    std::u16string format;
    // The operand's own format wins over the schema's setting, which is asked only when the
    // attribute cannot be read. An empty format from either source ends up as the short date form.
    if (SUCCEEDED(ReadAttr(m_node, u"formatDate", &format))) {
    } else if (SUCCEEDED(m_schema->get_ConstDateTimeFormat(&picture)) && picture.m_str != nullptr) {
      format.assign(View(picture));
    }
    if (format.empty()) format = u"SHORTDATEFORMAT";
    OLECHAR buffer[1024];
    // Terminated beforehand, so the buffer reads as an empty string if the formatting writes
    // nothing.
    buffer[0] = 0;
    FormatDateValue(st, format.c_str(), buffer, 1024);
    return ReturnText(std::u16string_view(buffer), pVal);
  }
  return ReturnText(text, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::get_Index(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  *pVal = Position();
  return S_OK;
}

STDMETHODIMP COperand::put_Index(LONG newVal) {
  LR_TRY
  std::u16string kind;
  // Moves a nested condition to another place in its list; fields and constants are refused, since
  // their position ties them to an operand definition.
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  if (kind != u"function") return E_INVALIDARG;
  // Values below 1 mean the first place; values beyond the end mean the last.
  LONG n = newVal < 1 ? 1 : newVal;
  LONG c = Position();
  if (n == c) return S_OK;
  CComPtr<IOperands> list;
  if (FAILED(List(&list)) || !list) return E_FAIL;
  LONG k = 0;
  if (FAILED(hr = list->get_Count(&k))) return hr;
  // The last operand asked to go to or beyond the end is already there, so nothing is renumbered.
  if (c == k && n >= k) return S_OK;
  CComPtr<IXMLDOMNode> parentNode;
  if (FAILED(hr = m_node->get_parentNode(&parentNode)) || !parentNode) return E_FAIL;
  CComQIPtr<IXMLDOMElement> parent(parentNode);
  if (!parent) return E_FAIL;
  std::vector<CComPtr<IXMLDOMElement>> operands;
  if (FAILED(hr = ChildElements(parent, u"operand", &operands))) return hr;
  // The operand that will follow the moved one, taken before it moves.
  CComPtr<IXMLDOMElement> before;
  // Moving up, it goes before the operand now at n; moving down, before the one after n. Among
  // four operands, 3 to 1 takes operands[0], and 2 to 3 takes operands[3], so the moved one ends
  // third. With n at or beyond the count the pointer stays null, which means the end.
  if (c > n)
    before = operands[static_cast<size_t>(n - 1)];
  else if (n < k)
    before = operands[static_cast<size_t>(n)];
  CComPtr<IXMLDOMElement> self(m_node);
  CComPtr<IXMLDOMNode> removed;
  if (FAILED(hr = parent->removeChild(self, &removed))) return hr;
  CComPtr<IXMLDOMNode> inserted;
  CComVariant ref;
  if (before) {
    ref.vt = VT_DISPATCH;
    ref.pdispVal = before.p;
    // The variant releases its pointer when it is destroyed, so it needs a reference of its own
    // beside the one `before` holds.
    before.p->AddRef();
  }
  if (FAILED(hr = parent->insertBefore(self, ref, &inserted))) return hr;
  std::u16string listId;
  CutSegments(IdOf(*this), 1, &listId);
  // Operand ids carry their positions, so after a move the list has to be renumbered before ids
  // are used again.
  return ListRenumbered(m_schema, parent, listId);
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::get_ValueType(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // The type follows from the document alone: while no tree changed, the
  // type found last holds.
  // (Both counts: the text of an element that had none is linked without a
  // tree change.)
  const unsigned long long changes = lr::xml::TreeChanges(), links = lr::xml::ChildChanges();
  const char16_t delimiter = m_schema ? m_schema->IdDelimiter() : u'!';
  // The delimiter and the document belong to the key too: the type rests on finding a column by
  // id, and after a reload another document answers.
  if (m_knownType.valid && m_knownType.treeChanges == changes && m_knownType.childChanges == links &&
      m_knownType.delimiter == delimiter && m_knownType.doc == (m_schema ? m_schema->MainDocument() : nullptr)) {
    *pVal = m_knownType.type;
    return S_OK;
  }
  hr = FindValueType(pVal);
  // Kept only after a full success and only if the search itself left the tree alone. Failures are
  // looked up again each time.
  if (hr == S_OK && lr::xml::TreeChanges() == changes && lr::xml::ChildChanges() == links)
    m_knownType = KnownType{true, changes, links, delimiter, m_schema ? m_schema->MainDocument() : nullptr, *pVal};
  return hr;
  LR_CATCH_RETURN
}

HRESULT COperand::FindValueType(LONG* pVal) {
  HRESULT hr = S_OK;
  std::u16string empty;
  // An operand marked empty has type 0, whatever its kind.
  if (SUCCEEDED(ReadAttr(m_node, u"empty", &empty)) && empty == u"1") return S_OK;
  std::u16string kind;
  if (FAILED(hr = KindText(&kind))) return hr;
  if (kind == u"field") {
    CComBSTR text;
    if (FAILED(hr = m_node->get_text(&text))) return hr;
    if (text.Length() == 0) return S_OK;
    CComPtr<IDispatch> obj;
    if (FAILED(hr = m_schema->GetObject(text, &obj))) return hr;
    CComQIPtr<ILColumn> column(obj.p);
    if (!column) return E_FAIL;
    return ColumnType(column, pVal);
  }
  if (kind == u"const") {
    std::u16string allowed;
    if (FAILED(hr = OperandDefText(u"allowedTypes", &allowed))) return hr;
    // A named type comes straight from the definition; "pivot" means the type has to be taken from
    // operand 1.
    if (allowed != u"pivot") {
      *pVal = AdoTypeFromName(CComBSTR(allowed));
      return S_OK;
    }
    CComPtr<IOperand> first;
    if (FAILED(Pivot(&first))) return S_OK;
    CComVariant value;
    // While operand 1 holds no column the pivot type is unknown, which is reported as type 0 with
    // S_OK and not as an error.
    if (FAILED(first->get_Value(&value)) || value.vt != VT_DISPATCH || value.pdispVal == nullptr) return S_OK;
    CComQIPtr<ILColumn> column(value.pdispVal);
    LONG type = 0;
    if (column && SUCCEEDED(ColumnType(column, &type))) *pVal = type;
    return S_OK;
  }
  // A nested condition has no value type.
  return E_FAIL;
}

STDMETHODIMP COperand::get_ValueSQL(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  std::u16string text;
  // The SQL text is built from the operand object itself, not just its element, so the builder can
  // ask it for its value and type.
  hr = lr::sql::OperandSQL(this, m_schema, &text);
  if (FAILED(hr)) return hr;
  return ReturnText(text, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::Clear() {
  LR_TRY
  std::u16string kind;
  HRESULT hr = KindText(&kind);
  if (FAILED(hr)) return hr;
  // A nested condition goes only with IFunction::Delete: an operand of kind
  // "function" without its condition would not load again.
  if (kind == u"function") return E_INVALIDARG;
  return SetEmpty();
  LR_CATCH_RETURN
}

HRESULT COperand::DateFormat(std::u16string_view attribute, BSTR setting, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string format;
  // Attribute first, then the schema's setting; with neither, the answer is S_OK and a null
  // string. The setting is only read here, never released.
  if (SUCCEEDED(ReadAttr(m_node, attribute, &format))) return ReturnText(format, pVal);
  if (setting == nullptr) return S_OK;
  return ReturnText(View(setting), pVal);
}

STDMETHODIMP COperand::get_ConstDateTimeFormat(BSTR* pVal) {
  LR_TRY
  return DateFormat(u"formatDate", m_schema ? m_schema->ConstDateTimeFormat() : nullptr, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::get_ConstDateTimeFormatSQL(BSTR* pVal) {
  LR_TRY
  return DateFormat(u"formatDateSQL", m_schema ? m_schema->ConstDateTimeFormatSQL() : nullptr, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::put_ConstDateTimeFormat(BSTR newVal) {
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // Null is handed on as empty text, and no change event is fired here.
  return SetAttributeText(m_node, u"formatDate", newVal ? newVal : u"");
}

STDMETHODIMP COperand::put_ConstDateTimeFormatSQL(BSTR newVal) {
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return SetAttributeText(m_node, u"formatDateSQL", newVal ? newVal : u"");
}

STDMETHODIMP COperand::get_DefinitionNode(IDispatch** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComPtr<IXMLDOMElement> def;
  HRESULT hr = OperandDef(&def);
  if (FAILED(hr)) return hr;
  // An operand without a definition of its own answers S_OK with a null node; the S_FALSE of
  // OperandDef is not passed on.
  if (def) *pVal = def.Detach();
  // From the node the client reads the whole document as it likes.
  IdsCurrent();
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::get_IsEmpty(VARIANT_BOOL* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComVariant empty;
  hr = GetAttributeAs(m_node, u"empty", &empty, VT_BOOL);
  // A missing or unreadable `empty` attribute counts as empty, so only an explicit false value
  // marks the operand as filled.
  if (FAILED(hr)) return S_OK;
  *pVal = empty.boolVal == VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::get_AllowedTypes(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string allowed;
  HRESULT hr = OperandDefText(u"allowedTypes", &allowed);
  if (FAILED(hr)) return hr;
  // Operand 1 answers the attribute as it stands, even "pivot", since it has no other operand to
  // refer to.
  if (Position() == 1 || allowed != u"pivot") return ReturnText(allowed, pVal);
  std::u16string kind;
  if (FAILED(hr = KindText(&kind))) return hr;
  if (kind != u"field" && kind != u"const") return ReturnText(u"", pVal);
  CComPtr<IOperand> first;
  if (FAILED(Pivot(&first))) return E_FAIL;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(hr = first->get_IsEmpty(&empty))) return hr;
  // Until operand 1 is filled there is no type to offer, so later operands get an empty list.
  if (empty == VARIANT_TRUE) return ReturnText(u"", pVal);
  LONG type = 0;
  if (FAILED(hr = first->get_ValueType(&type))) return hr;
  // A constant must have exactly operand 1's type, so it gets the full type name, which put_Value
  // turns back into a type. A field gets the category letter below, which admits every column of
  // that category.
  if (kind == u"const") {
    *pVal = AdoTypeName(type);
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  OLECHAR letter = AdoTypeCategory(type);
  return ReturnText(std::u16string_view(&letter, 1), pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP COperand::get_AllowedKinds(BSTR* pVal) {
  LR_TRY
  return TextResult(pVal, [this](std::u16string* allowed) { return OperandDefText(u"allowedKinds", allowed); });
  LR_CATCH_RETURN
}
