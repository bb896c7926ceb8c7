#include "model/LTables.h"

using namespace lr::model;

STDMETHODIMP CLTables::get_Count(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return CountChildren(m_node, u"ltable", pVal);
}

STDMETHODIMP CLTables::get_Item(VARIANT Name, ILTable** pVal) {
  LR_TRY
  std::u16string prefix = IdOf(*this) + u"/ltable";
  prefix += m_schema ? m_schema->IdDelimiter() : u'!';
  return CollectionItem(*this, Name, u"ltable", prefix, pVal);
  LR_CATCH_RETURN
}
