#include "model/LColumn.h"

#include "model/DomHelpers.h"

using namespace lr::model;

std::u16string SqlName(std::u16string_view name, bool squareBrackets) {
  if (!squareBrackets) return std::u16string(name);
  std::u16string out;
  out.reserve(name.size() + 2);
  out += u'[';
  for (char16_t c : name) {
    out += c;
    if (c == u']') out += u']';
  }
  out += u']';
  return out;
}

STDMETHODIMP CLColumn::get_Name(BSTR* pVal) { return GetAttrText(*this, u"name", E_POINTER, pVal); }

STDMETHODIMP CLColumn::get_DefinedSize(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  CComPtr<IColumn> column;
  HRESULT hr = get_Column(&column);
  if (FAILED(hr)) return hr;
  return column->get_DefinedSize(pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_dispName(BSTR* pVal) { return GetDispName(*this, pVal); }

STDMETHODIMP CLColumn::put_dispName(BSTR newVal) { return PutDispName(*this, newVal); }

STDMETHODIMP CLColumn::get_LTable(ILTable** pVal) { return GetOwnerObject(*this, 2, pVal); }

STDMETHODIMP CLColumn::get_Selected(VARIANT_BOOL* pVal) { return NotAvailable(pVal, VARIANT_FALSE); }
STDMETHODIMP CLColumn::put_Selected(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CLColumn::get_Order(LONG* pVal) { return NotAvailable(pVal, 0); }
STDMETHODIMP CLColumn::put_Order(LONG) { return E_NOTIMPL; }
STDMETHODIMP CLColumn::get_SortOrder(LONG* pVal) { return NotAvailable(pVal, 0); }
STDMETHODIMP CLColumn::put_SortOrder(LONG) { return E_NOTIMPL; }
STDMETHODIMP CLColumn::get_SortType(SortType* pVal) { return NotAvailable(pVal, SortType_None); }
STDMETHODIMP CLColumn::put_SortType(SortType) { return E_NOTIMPL; }

STDMETHODIMP CLColumn::get_RootLTable(ILTable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string id = IdOf(*this);
  size_t first = id.find(u'/');
  size_t second = first == std::u16string::npos ? first : id.find(u'/', first + 1);
  if (second == std::u16string::npos) return E_FAIL;
  id.resize(second);
  return GetCached(m_schema, id, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_Column(IColumn** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComPtr<ILTable> ltable;
  HRESULT hr = get_LTable(&ltable);
  if (FAILED(hr)) return hr;
  CComPtr<ITable> table;
  if (FAILED(hr = ltable->get_Table(&table))) return hr;
  CComPtr<IColumns> columns;
  if (FAILED(hr = table->get_Columns(&columns))) return hr;
  CComBSTR name;
  if (FAILED(hr = get_Name(&name))) return hr;
  CComVariant item(name);
  return columns->get_Item(item, pVal);
  LR_CATCH_RETURN
}

HRESULT CLColumn::NameParts(std::u16string* table, std::u16string* column) {
  CComPtr<ILTable> ltable;
  HRESULT hr = get_LTable(&ltable);
  if (FAILED(hr)) return hr;
  CComBSTR resultName, name;
  if (FAILED(hr = ltable->get_ResultName(&resultName))) return hr;
  if (FAILED(hr = get_Name(&name))) return hr;
  table->assign(View(resultName));
  column->assign(View(name));
  return S_OK;
}

STDMETHODIMP CLColumn::get_QName(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string table, column;
  HRESULT hr = NameParts(&table, &column);
  if (FAILED(hr)) return hr;
  bool brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  return ReturnText(SqlName(table, brackets) + u"." + SqlName(column, brackets), pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::GetSQLName(BSTR* Name) {
  LR_TRY
  if (Name == nullptr) return E_POINTER;
  *Name = nullptr;
  std::u16string table, column;
  HRESULT hr = NameParts(&table, &column);
  if (FAILED(hr)) return hr;
  bool brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  if (m_schema->UseQualifiedColumns() == VARIANT_TRUE)
    return ReturnText(SqlName(table, brackets) + u"." + SqlName(column, brackets), Name);
  return ReturnText(SqlName(column, brackets), Name);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_dispNameFull(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComPtr<ILTable> ltable;
  HRESULT hr = get_LTable(&ltable);
  if (FAILED(hr)) return hr;
  CComBSTR tableName, columnName;
  if (FAILED(hr = ltable->get_dispName(&tableName))) return hr;
  if (FAILED(hr = get_dispName(&columnName))) return hr;
  return ReturnText(std::u16string(View(tableName)) + u"." + std::u16string(View(columnName)), pVal);
  LR_CATCH_RETURN
}
