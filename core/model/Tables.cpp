/*
 * Counts the table children and looks one up, under ids such as tables/table!Orders when the
 * delimiter is '!'.
 */
#include "model/Tables.h"

using namespace lr::model;

STDMETHODIMP CTables::get_Count(LONG* pVal) { return CountChildren(m_node, u"table", pVal); }

STDMETHODIMP CTables::get_Item(VARIANT Name, ITable** pVal) {
  LR_TRY
  std::u16string prefix = u"tables/table";
  prefix += m_schema ? m_schema->IdDelimiter() : u'!';
  return CollectionItem(*this, Name, u"table", prefix, pVal);
  LR_CATCH_RETURN
}
