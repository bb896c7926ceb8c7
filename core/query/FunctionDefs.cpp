/*
 * Counts the `functiondef` children of its element and finds one by position or name through
 * shared helpers, while load and save just report false and touch nothing.
 */
#include "query/FunctionDefs.h"

using namespace lr::model;

STDMETHODIMP CFunctionDefs::get_Count(LONG* pVal) {
  return CountChildren(m_node, u"functiondef", pVal);
}

STDMETHODIMP CFunctionDefs::get_Item(VARIANT Name, IFunctionDef** pVal) {
  return ChildItem(*this, Name, u"functiondef", pVal);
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
