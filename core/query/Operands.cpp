#include "query/Operands.h"

#include <algorithm>

#include "xml/walk.h"

#include "model/AdoTypes.h"
#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "query/Conditions.h"
#include "query/Function.h"

using namespace lr::model;
using namespace lr::query;

COperands* AsOperands(IUnknown* object) { return AsImpl<COperands, IOperands>(object); }

STDMETHODIMP COperands::get_Count(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return CountChildren(m_node, u"operand", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP COperands::get_Item(VARIANT Name, IOperand** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComVariant position;
  if (FAILED(hr = VariantCopyInd(&position, &Name))) return hr;
  if (FAILED(hr = position.ChangeType(VT_I4))) return hr;
  std::u16string suffix = u"/operand";
  suffix += m_schema ? m_schema->IdDelimiter() : u'!';
  std::string digits = std::to_string(position.lVal);
  suffix.append(digits.begin(), digits.end());
  const std::u16string id = IdOf(*this) + suffix;
  CComPtr<IXMLDOMElement> element;
  if (FAILED(hr = NthChildElement(m_node, position.lVal, u"operand", &element))) return hr;
  if (!element) return GetCached(m_schema, id, pVal);
  CComPtr<IDispatch> disp;
  // The operand's id and oid follow from the list's while it stands at its id.
  if ((!m_schema->Cache().SteadyTrees() || ChildElementObject(*this, suffix, u"operand", element, &disp) != S_OK) &&
      FAILED(hr = m_schema->Cache().GetObjectOver(id, element, &disp)))
    return hr;
  return disp->QueryInterface(IID_IOperand, reinterpret_cast<void**>(pVal));
  LR_CATCH_RETURN
}

STDMETHODIMP COperands::get_Function(IFunction** pVal) { return GetOwnerObject(*this, 1, pVal); }

STDMETHODIMP COperands::Add(VARIANT Operand) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComPtr<IFunction> owner;
  if (FAILED(hr = get_Function(&owner))) return hr;
  CComBSTR kind;
  if (FAILED(hr = owner->get_Kind(&kind))) return hr;
  if (View(kind) != u"logoperator") return E_INVALIDARG;
  CComVariant value;
  if (FAILED(hr = VariantCopyInd(&value, &Operand))) return hr;
  if (value.vt != VT_DISPATCH || value.pdispVal == nullptr) return E_INVALIDARG;
  // Only a node of this library carries the flag that tells a new node;
  // it must not have been added before and must still stand outside the
  // tree, in this control's document.
  CFunction* added = AsFunction(value.pdispVal);
  if (added == nullptr || !added->m_detached || !added->m_node || added->m_schema != m_schema) return E_INVALIDARG;
  CComPtr<IXMLDOMNode> parent;
  if (FAILED(hr = added->m_node->get_parentNode(&parent))) return hr;
  if (parent) return E_INVALIDARG;
  CComPtr<IXMLDOMDocument> owned;
  if (FAILED(added->m_node->get_ownerDocument(&owned)) || !owned) return E_INVALIDARG;
  CComQIPtr<IXMLDOMDocument2> ownedDoc(owned);
  if (!ownedDoc || ownedDoc.p != m_schema->MainDocument()) return E_INVALIDARG;

  // The document must load again: nothing of the new operand may stand
  // deeper than a document may be nested.
  if (FAILED(hr = CheckNesting(added->m_node))) return hr;

  // The node carries its flag written out, as the blank query's root
  // does; a load keeps what the text holds, so the saved text reads back
  // unchanged.
  CComVariant inverted;
  if (added->m_node->getAttribute(CComBSTR(u"inverted"), &inverted) != S_OK &&
      FAILED(hr = SetAttributeText(added->m_node, u"inverted", u"0")))
    return hr;
  CComPtr<IXMLDOMNode> node;
  if (FAILED(hr = m_schema->MainDocument()->createNode(CComVariant(u"element"), CComBSTR(u"operand"),
                                                        CComBSTR(u""), &node)))
    return hr;
  CComQIPtr<IXMLDOMElement> operand(node);
  if (!operand) return E_FAIL;
  if (FAILED(hr = SetAttributeText(operand, u"kind", u"function"))) return hr;
  if (FAILED(hr = SetAttributeText(operand, u"empty", u"0"))) return hr;
  CComPtr<IXMLDOMNode> inside;
  if (FAILED(hr = operand->appendChild(added->m_node, &inside))) return hr;
  CComPtr<IXMLDOMNode> appended;
  if (FAILED(hr = m_node->appendChild(operand, &appended))) {
    CComPtr<IXMLDOMNode> back;
    operand->removeChild(added->m_node, &back);
    return hr;
  }
  // Appended last: no other operand moves, so only the new branch needs ids.
  AssignObjectIdsBelow(operand, IdOf(*this), m_schema->IdDelimiter());
  m_schema->Cache().IndexBranch(operand);
  added->m_detached = false;
  FireChanged(*this, Self(), u"operands");
  return S_OK;
  LR_CATCH_RETURN
}

HRESULT COperands::CheckNesting(IXMLDOMElement* condition) {
  // The list's depth (the document element is at 1), then the operand
  // and the condition's own elements below it.
  int depth = 0;
  CComPtr<IXMLDOMNode> cur(m_node.p);
  while (cur) {
    DOMNodeType type = NODE_INVALID;
    cur->get_nodeType(&type);
    if (type != NODE_ELEMENT) break;
    ++depth;
    CComPtr<IXMLDOMNode> parent;
    if (FAILED(cur->get_parentNode(&parent))) return E_FAIL;
    cur = std::move(parent);
  }
  size_t height = 0;
  HRESULT hr = lr::xml::ForEachElement(condition, [&](lr::xml::WalkedElement& e) -> HRESULT {
    height = std::max(height, e.Depth() + 1);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (depth + 1 + static_cast<long long>(height) <= lr::xml::kMaxNestingDepth) return S_OK;
  const std::string limit = std::to_string(lr::xml::kMaxNestingDepth);
  return CSchema::Error(u"The condition would stand nested more than " + std::u16string(limit.begin(), limit.end()) +
                            u" elements deep, and the document would not load again.",
                        lr::xml::XML_E_TOODEEP);
}

HRESULT COperands::CheckValues() {
  LR_TRY
  LONG count = 0;
  HRESULT hr = get_Count(&count);
  if (FAILED(hr)) return hr;
  // Operand 1 sets the rule for the others, so the loop starts at 2. Operands holding a condition
  // match neither branch below and stay as they are.
  for (LONG i = 2; i <= count; ++i) {
    CComPtr<IOperand> operand;
    if (FAILED(hr = get_Item(CComVariant(i), &operand))) return hr;
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (FAILED(hr = operand->get_IsEmpty(&empty))) return hr;
    if (empty == VARIANT_TRUE) continue;
    LONG type = 0;
    if (FAILED(hr = operand->get_ValueType(&type))) return hr;
    CComBSTR kind, allowed;
    if (FAILED(hr = operand->get_Kind(&kind))) return hr;
    if (FAILED(hr = operand->get_AllowedTypes(&allowed))) return hr;
    if (View(kind) == u"field") {
      if (!TypeMatchesFilter(type, allowed ? allowed.m_str : u"")) {
        // A column cannot be converted, so one of an unaccepted type is replaced by an empty
        // value.
        if (FAILED(hr = operand->put_Value(CComVariant()))) return hr;
      }
    } else if (View(kind) == u"const") {
      CComPtr<IXMLDOMElement> element;
      if (FAILED(hr = ElementOf(operand, &element))) return hr;
      CComBSTR text;
      if (FAILED(hr = element->get_text(&text))) return hr;
      CComVariant source(text), converted;
      VARTYPE vt = AdoTypeToVarType(type);
      // If the type maps to an integer, "12" becomes the number 12, while "abc" fails and leaves
      // an empty value, which empties the operand below.
      if (vt == VT_ERROR ||
          FAILED(VariantChangeTypeEx(&converted, &source, LOCALE_USER_DEFAULT, 0, vt)))
        converted.Clear();
      if (FAILED(hr = operand->put_Value(converted))) return hr;
    }
  }
  return S_OK;
  LR_CATCH_RETURN
}
