/*
 * Counts and looks up the ltable children through the shared collection helpers.
 */
#include "model/LTables.h"

using namespace lr::model;

STDMETHODIMP CLTables::get_Count(LONG* pVal) { return CountChildren(m_node, u"ltable", pVal); }

STDMETHODIMP CLTables::get_Item(VARIANT Name, ILTable** pVal) {
  return ChildItem(*this, Name, u"ltable", pVal);
}
