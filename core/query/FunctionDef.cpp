#include "query/FunctionDef.h"

using namespace lr::model;

HRESULT CFunctionDef::Text(std::u16string_view attribute, BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string text;
  if (FAILED(ReadAttr(m_node, attribute, &text))) return E_FAIL;
  return ReturnText(text, pVal);
  LR_CATCH_RETURN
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
