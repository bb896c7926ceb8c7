#include "query/FunctionDefs.h"

using namespace lr::model;

STDMETHODIMP CFunctionDefs::get_Count(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return CountChildren(m_node, u"functiondef", pVal);
}

STDMETHODIMP CFunctionDefs::get_Item(VARIANT Name, IFunctionDef** pVal) {
  LR_TRY
  std::u16string prefix = IdOf(*this) + u"/functiondef";
  prefix += m_schema ? m_schema->IdDelimiter() : u'!';
  return CollectionItem(*this, Name, u"functiondef", prefix, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CFunctionDefs::load(VARIANT, VARIANT_BOOL* result) {
  if (result == nullptr) return E_POINTER;
  *result = VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CFunctionDefs::save(VARIANT, VARIANT_BOOL* result) {
  if (result == nullptr) return E_POINTER;
  *result = VARIANT_FALSE;
  return S_OK;
}
