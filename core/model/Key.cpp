/*
 * Reads a key from its schema element: name and type come from attributes, while its columns and
 * related table are looked up as model objects.
 */
#include "model/Key.h"

#include "model/DomHelpers.h"

using namespace lr::model;

STDMETHODIMP CKey::get_Name(BSTR* pVal) { return GetAttrText(*this, u"name", E_FAIL, pVal); }

STDMETHODIMP CKey::put_Name(BSTR) { return E_NOTIMPL; }

STDMETHODIMP CKey::get_KeyColumns(IColumns** pVal) {
  return GetChildObject(*this, u"/columns", pVal);
}

STDMETHODIMP CKey::get_ADOType(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComVariant v;
  hr = GetAttributeAs(m_node, u"type", &v, VT_I4);
  // A missing or non-numeric type fails here, and the caller keeps the 0 set above.
  if (FAILED(hr)) return hr;
  *pVal = v.lVal;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CKey::get_RelatedTable(ITable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string related;
  // A failed read counts the same as an empty value: the key refers to no table.
  if (FAILED(ReadAttr(m_node, u"relatedTable", &related)) || related.empty()) return S_OK;
  return GetTableByName(m_schema, related, pVal);
  LR_CATCH_RETURN
}
