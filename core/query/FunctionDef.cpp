#include "query/FunctionDef.h"

using namespace lr::model;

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
