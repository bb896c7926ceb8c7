/*
 * Counts and looks up the lcolumn children through the shared collection helpers.
 */
#include "model/LColumns.h"

using namespace lr::model;

STDMETHODIMP CLColumns::get_Count(LONG* pVal) { return CountChildren(m_node, u"lcolumn", pVal); }

STDMETHODIMP CLColumns::get_Item(VARIANT Name, ILColumn** pVal) {
  return ChildItem(*this, Name, u"lcolumn", pVal);
}
