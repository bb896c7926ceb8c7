/*
 * Counts a table's key elements and finds one through the shared collection helpers.
 */
#include "model/Keys.h"

using namespace lr::model;

STDMETHODIMP CKeys::get_Count(LONG* pVal) { return CountChildren(m_node, u"key", pVal); }

STDMETHODIMP CKeys::get_Item(VARIANT Name, IKey** pVal) {
  return ChildItem(*this, Name, u"key", pVal);
}
