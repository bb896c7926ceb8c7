#include "model/Keys.h"

using namespace lr::model;

STDMETHODIMP CKeys::get_Count(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return CountChildren(m_node, u"key", pVal);
}

STDMETHODIMP CKeys::get_Item(VARIANT Name, IKey** pVal) {
  LR_TRY
  std::u16string prefix = IdOf(*this) + u"/key";
  prefix += m_schema ? m_schema->IdDelimiter() : u'!';
  return CollectionItem(*this, Name, u"key", prefix, pVal);
  LR_CATCH_RETURN
}
