/*
 * Answers a table's simple properties from its own element, and its related objects through the
 * schema: the collections by the suffixes /columns and /keys, a foreign key by the oid found on
 * its element.
 */
#include "model/Table.h"

#include "model/DomHelpers.h"
#include "xml/xpath.h"

using namespace lr::model;

STDMETHODIMP CTable::get_Name(BSTR* pVal) { return GetAttrText(*this, u"name", E_FAIL, pVal); }

STDMETHODIMP CTable::get_dispName(BSTR* pVal) { return GetDispName(*this, pVal); }

STDMETHODIMP CTable::put_dispName(BSTR newVal) { return PutDispName(*this, newVal); }

STDMETHODIMP CTable::get_Type(BSTR* pVal) { return GetAttrText(*this, u"type", E_FAIL, pVal); }

STDMETHODIMP CTable::get_Columns(IColumns** pVal) {
  return GetChildObject(*this, u"/columns", pVal);
}

STDMETHODIMP CTable::get_Keys(IKeys** pVal) { return GetChildObject(*this, u"/keys", pVal); }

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
  // The name is bound as the variable $name instead of being spliced into the expression, so a
  // quote in it cannot break the XPath.
  hr = lr::xml::SelectSingleNode(m_node, u"keys/key[@type='2' and @relatedTable=$name]",
                                 {{u"name", View(name)}}, &key);
  if (FAILED(hr)) return hr;
  if (!key) return S_OK;
  std::u16string oid;
  // A matching key without a usable oid is an error, unlike no match at all, which has already
  // returned S_OK with null.
  if (FAILED(ReadAttr(key, u"oid", &oid)) || oid.empty()) return E_FAIL;
  CComBSTR oidText(oid);
  CComPtr<IDispatch> obj;
  hr = m_schema->GetObject(oidText, &obj);
  if (FAILED(hr)) return hr;
  if (!obj) return E_FAIL;
  return obj->QueryInterface(IID_IKey, reinterpret_cast<void**>(pVal));
  LR_CATCH_RETURN
}
