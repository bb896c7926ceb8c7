#include "model/LColumns.h"

using namespace lr::model;

STDMETHODIMP CLColumns::get_Count(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return CountChildren(m_node, u"lcolumn", pVal);
}

STDMETHODIMP CLColumns::get_Item(VARIANT Name, ILColumn** pVal) {
  LR_TRY
  std::u16string prefix = IdOf(*this) + u"/lcolumn";
  prefix += m_schema ? m_schema->IdDelimiter() : u'!';
  return CollectionItem(*this, Name, u"lcolumn", prefix, pVal);
  LR_CATCH_RETURN
}
