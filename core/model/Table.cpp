#include "model/Table.h"

#include "model/DomHelpers.h"
#include "xml/xpath.h"

using namespace lr::model;

STDMETHODIMP CTable::get_Name(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string name;
  if (FAILED(ReadAttr(m_node, u"name", &name))) return E_FAIL;
  return ReturnText(name, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CTable::get_dispName(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return ReadDispName(m_node, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CTable::put_dispName(BSTR newVal) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return SetAttributeText(m_node, u"dispName", newVal ? newVal : u"");
  LR_CATCH_RETURN
}

STDMETHODIMP CTable::get_Type(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string type;
  if (FAILED(ReadAttr(m_node, u"type", &type))) return E_FAIL;
  return ReturnText(type, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CTable::get_Columns(IColumns** pVal) {
  LR_TRY
  return GetCached(m_schema, IdOf(*this) + u"/columns", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CTable::get_Keys(IKeys** pVal) {
  LR_TRY
  return GetCached(m_schema, IdOf(*this) + u"/keys", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CTable::GetForeignKeyForTable(ITable* Table, IKey** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (Table == nullptr) return E_POINTER;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComBSTR name;
  hr = Table->get_Name(&name);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> key;
  hr = lr::xml::SelectSingleNode(m_node, u"keys/key[@type='2' and @relatedTable=$name]",
                                 {{u"name", View(name)}}, &key);
  if (FAILED(hr)) return hr;
  if (!key) return S_OK;
  std::u16string oid;
  if (FAILED(ReadAttr(key, u"oid", &oid)) || oid.empty()) return E_FAIL;
  CComBSTR oidText(oid);
  CComPtr<IDispatch> obj;
  hr = m_schema->GetObject(oidText, &obj);
  if (FAILED(hr)) return hr;
  if (!obj) return E_FAIL;
  return obj->QueryInterface(IID_IKey, reinterpret_cast<void**>(pVal));
  LR_CATCH_RETURN
}
