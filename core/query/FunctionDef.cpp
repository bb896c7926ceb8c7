/*
 * Serves the attributes of a function definition as strings and builds new conditions from it. A
 * new condition is put together completely outside the document tree, tied to this definition by
 * its `fdefid` attribute, and only then wrapped in a CFunction object. The setters accept their
 * argument and drop it, so the definition element is never written here.
 */
#include "query/FunctionDef.h"

#include "model/DomHelpers.h"
#include "query/Conditions.h"
#include "query/Function.h"

using namespace lr::model;
using namespace lr::query;

HRESULT CFunctionDef::Text(std::u16string_view attribute, BSTR* pVal) {
  return GetAttrText(*this, attribute, E_FAIL, pVal);
}

STDMETHODIMP CFunctionDef::get_Name(BSTR* pVal) { return Text(u"name", pVal); }
STDMETHODIMP CFunctionDef::get_Kind(BSTR* pVal) { return Text(u"kind", pVal); }
STDMETHODIMP CFunctionDef::get_TemplateSQL(BSTR* pVal) { return Text(u"templateSQL", pVal); }
STDMETHODIMP CFunctionDef::get_TemplateDisplay(BSTR* pVal) { return Text(u"templateDisplay", pVal); }
STDMETHODIMP CFunctionDef::get_DisplayName(BSTR* pVal) { return Text(u"displayName", pVal); }

STDMETHODIMP CFunctionDef::get_ReturnType(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return S_OK;
}

STDMETHODIMP CFunctionDef::put_Name(BSTR) { return S_OK; }
STDMETHODIMP CFunctionDef::put_ReturnType(BSTR) { return S_OK; }
STDMETHODIMP CFunctionDef::put_Kind(BSTR) { return S_OK; }
STDMETHODIMP CFunctionDef::put_TemplateSQL(BSTR) { return S_OK; }
STDMETHODIMP CFunctionDef::put_TemplateDisplay(BSTR) { return S_OK; }
STDMETHODIMP CFunctionDef::put_DisplayName(BSTR) { return S_OK; }

// Nothing is attached to the document's tree at any step, so a failure half way leaves the
// document unchanged and the partial elements go with their smart pointers.
HRESULT CFunctionDef::CreateFunction(IFunction** ppFunction) {
  LR_TRY
  if (ppFunction == nullptr) return E_POINTER;
  *ppFunction = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr || m_schema->MainDocument() == nullptr) return E_FAIL;
  IXMLDOMDocument2* doc = m_schema->MainDocument();
  CComPtr<IXMLDOMNode> node;
  hr = doc->createNode(CComVariant(u"element"), CComBSTR(u"function"), CComBSTR(u""), &node);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMElement> function(node);
  if (!function) return E_FAIL;
  CComBSTR oid;
  if (FAILED(hr = GetOid(&oid))) return hr;
  // This id is the condition's link to its definition; CFunction::put_Definition later rewrites
  // the same attribute.
  if (FAILED(hr = SetAttributeText(function, u"fdefid", oid))) return hr;
  std::u16string kind;
  if (FAILED(hr = ReadAttr(m_node, u"kind", &kind))) return hr;
  CComPtr<IXMLDOMElement> operands;
  if (FAILED(hr = doc->createElement(CComBSTR(u"operands"), &operands))) return hr;
  if (kind != u"logoperator") {
    // One empty operand per operand definition, in order.
    std::vector<CComPtr<IXMLDOMElement>> operandDefs;
    if (FAILED(hr = OperandDefs(m_node, &operandDefs))) return hr;
    // S_FALSE is a success code and passes the FAILED test, so it needs a check of its own;
    // without operand definitions there is nothing to build from.
    if (hr == S_FALSE) return E_POINTER;
    for (size_t i = 0; i < operandDefs.size(); ++i) {
      // Operand 1 starts as a field whatever its definition says, since a condition is built
      // around a column. For later operands an allowedKinds of "const field" gives "const".
      std::u16string operandKind = u"field";
      if (i > 0) {
        std::u16string allowed;
        if (FAILED(hr = ReadAttr(operandDefs[i], u"allowedKinds", &allowed))) return hr;
        operandKind = FirstWord(allowed);
      }
      CComPtr<IXMLDOMElement> operand;
      if (FAILED(hr = doc->createElement(CComBSTR(u"operand"), &operand))) return hr;
      if (FAILED(hr = SetAttributeText(operand, u"empty", u"1"))) return hr;
      if (FAILED(hr = SetAttributeText(operand, u"kind", operandKind.c_str()))) return hr;
      CComPtr<IXMLDOMNode> added;
      if (FAILED(hr = operands->appendChild(operand, &added))) return hr;
    }
  }
  CComPtr<IXMLDOMNode> added;
  if (FAILED(hr = function->appendChild(operands, &added))) return hr;
  CComPtr<IDispatch> obj;
  CXMLBasedObj* base = nullptr;
  // The empty id, together with m_detached being true by default, is what lets
  // CFunction::CheckPlaced accept the new object.
  hr = CFunction::_Create(m_schema, std::u16string(), function, &obj, &base);
  if (FAILED(hr)) return hr;
  // QueryInterface takes the caller's reference; the one held by obj is released on return.
  return obj->QueryInterface(IID_IFunction, reinterpret_cast<void**>(ppFunction));
  LR_CATCH_RETURN
}
