/*
 * Serves the columns of a table or of a key. The kind of owner, noted once at creation from the
 * element's parent, decides how get_Item builds the id prefix that CollectionItem then completes.
 */
#include "model/Columns.h"

using namespace lr::model;

HRESULT CColumns::_Create(CSchema* schema, const std::u16string& id, IXMLDOMElement* element,
                          IDispatch** obj, CXMLBasedObj** base) {
  HRESULT hr = CreateModelObject<CColumns, IColumns>(schema, id, element, obj, base);
  if (FAILED(hr)) return hr;
  bool ofTable = false;
  CComPtr<IXMLDOMNode> parent;
  if (element && element->get_parentNode(&parent) == S_OK && parent) {
    CComBSTR name;
    if (SUCCEEDED(parent->get_nodeName(&name))) ofTable = View(name) == u"table";
  }
  // CreateModelObject has just built a CColumns, so the downcast of its base pointer holds.
  static_cast<CColumns*>(*base)->OwnerIsTable = ofTable;
  return S_OK;
}

STDMETHODIMP CColumns::get_Count(LONG* pVal) { return CountChildren(m_node, u"column", pVal); }

STDMETHODIMP CColumns::get_Item(VARIANT Name, IColumn** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  OLECHAR d = m_schema ? m_schema->IdDelimiter() : u'!';
  std::u16string prefix;
  if (OwnerIsTable) {
    prefix = IdOf(*this) + u"/column";
  } else {
    // tables/table!T/keys/key!K/columns: the table is three segments up.
    if (!CutSegments(IdOf(*this), 3, &prefix)) return E_FAIL;
    // Key K of table T thus yields tables/table!T/columns/column, the same prefix as the table's
    // own collection.
    prefix += u"/columns/column";
  }
  prefix += d;
  return CollectionItem(*this, Name, u"column", prefix, pVal);
  LR_CATCH_RETURN
}
