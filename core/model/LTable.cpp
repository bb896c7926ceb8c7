/*
 * Answers questions about one ltable element from its stored id, its DOM node and the schema it
 * belongs to. The root and the parent come from cutting the id and asking the cache for the
 * shorter one, while the level comes from climbing the DOM. Reading and writing the selection
 * share one loop over the linked column objects, and the FROM test searches the query part of the
 * main document. The methods here store no result in the object, so each call works from the
 * current state.
 */
#include "model/LTable.h"

#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "xml/xpath.h"

using namespace lr::model;

STDMETHODIMP CLTable::get_Name(BSTR* pVal) { return GetAttrText(*this, u"name", E_FAIL, pVal); }

STDMETHODIMP CLTable::get_dispName(BSTR* pVal) { return GetDispName(*this, pVal); }

STDMETHODIMP CLTable::put_dispName(BSTR newVal) { return PutDispName(*this, newVal); }

STDMETHODIMP CLTable::get_Table(ITable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string name;
  // The name is the only link used to reach the physical table, so an ltable whose name cannot be
  // read fails here.
  if (FAILED(ReadAttr(m_node, u"name", &name))) return E_FAIL;
  return GetTableByName(m_schema, name, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::get_LColumns(ILColumns** pVal) {
  return GetChildObject(*this, u"/lcolumns", pVal);
}

STDMETHODIMP CLTable::get_LTables(ILTables** pVal) {
  return GetChildObject(*this, u"/ltables", pVal);
}

STDMETHODIMP CLTable::get_Id(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  return ReturnText(View(m_id), pVal);
  LR_CATCH_RETURN
}

namespace {

// Calls visit(column) for the linked columns of the ltable in their order;
// a column that cannot be taken is passed over; visit returns false to stop.
template <class F>
HRESULT ForEachLColumn(CLTable& table, F&& visit) {
  CComPtr<ILColumns> columns;
  HRESULT hr = table.get_LColumns(&columns);
  if (FAILED(hr)) return hr;
  if (!columns) return E_FAIL;
  LONG count = 0;
  hr = columns->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Items are asked for by position, counted from 1 up to and including count.
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILColumn> column;
    if (FAILED(columns->get_Item(CComVariant(i), &column)) || !column) continue;
    if (!visit(column.p)) break;
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP CLTable::get_Selected(VARIANT_BOOL* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  // Starts as true, so an ltable without columns counts as selected. The first unselected column
  // makes it false and ends the loop; a column whose state cannot be read leaves it as it was.
  bool all = true;
  HRESULT hr = ForEachLColumn(*this, [&](ILColumn* column) {
    VARIANT_BOOL selected = VARIANT_FALSE;
    if (FAILED(column->get_Selected(&selected))) return true;
    all = selected == VARIANT_TRUE;
    return all;
  });
  if (FAILED(hr)) return hr;
  if (all) *pVal = VARIANT_TRUE;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::put_Selected(VARIANT_BOOL newVal) {
  LR_TRY
  if (m_schema == nullptr) return E_FAIL;
  // Declared outside the block because the event below still needs it after the freeze has ended.
  CComPtr<ISelectedColumns> selected;
  {
    // The single columns' events fall into the frozen stretch; one
    // "selected" tells the controls to refresh the whole selection.
    CSchema::FreezeEvents frozen(m_schema);
    CComPtr<ILTable> root;
    HRESULT hr = get_RootLTable(&root);
    if (FAILED(hr)) return hr;
    if (!root) return E_FAIL;
    CComPtr<IQuery> query;
    hr = m_schema->get_Query(&query);
    if (FAILED(hr)) return hr;
    CComPtr<ILTable> queryRoot;
    hr = query->get_RootLTable(&queryRoot);
    if (FAILED(hr)) return hr;
    hr = query->get_Selected(&selected);
    if (FAILED(hr)) return hr;
    // Columns can change only under the query's own root. A query without a root yet accepts any
    // ltable.
    if (queryRoot && !queryRoot.IsEqualObject(root)) return S_OK;
    hr = ForEachLColumn(*this, [&](ILColumn* column) {
      // The result is dropped so that one refusing column does not keep the rest from being set.
      column->put_Selected(newVal);
      return true;
    });
    if (FAILED(hr)) return hr;
  }
  // Runs after frozen has gone out of scope; fired inside the block, this event would fall into
  // the frozen stretch too.
  CComBSTR oid;
  HRESULT hr = selected->get_oid(&oid);
  if (FAILED(hr)) return hr;
  m_schema->Fire_ObjectChanged(oid, selected, CComBSTR(u"selected"));
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::get_RootLTable(ILTable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string id = IdOf(*this);
  // The root is the first two segments of the id: "ltables/A/ltables/B" becomes "ltables/A". An id
  // with no second slash is already a root and stays whole.
  size_t first = id.find(u'/');
  if (first == std::u16string::npos) return E_FAIL;
  size_t second = id.find(u'/', first + 1);
  if (second != std::u16string::npos) id.resize(second);
  return GetCached(m_schema, id, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::get_ResultName(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Without a schema the -1 leads to the default branch and so to E_FAIL.
  switch (m_schema ? m_schema->ResultTablesName() : -1) {
    case ResultTableName_DBName:
      return get_Name(pVal);
    case ResultTableName_Alias:
      return get_dispName(pVal);
    default:
      return E_FAIL;
  }
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::get_ParentLTable(ILTable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string parentId;
  if (!CutSegments(IdOf(*this), 2, &parentId)) return S_OK;  // a top-level ltable
  return GetCached(m_schema, parentId, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::get_Level(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // Two elements, an ltables and what holds it, stand above the ltable per level. For
  // schema/ltables/ltable that is 2 / 2 = level 1, and one ltable further down 4 / 2 = level 2.
  // The document node is no element and is not counted.
  LONG ancestors = 0;
  CComPtr<IXMLDOMNode> node;
  hr = m_node->get_parentNode(&node);
  if (FAILED(hr)) return hr;
  while (node) {
    DOMNodeType type = NODE_INVALID;
    hr = node->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    if (type == NODE_ELEMENT) ++ancestors;
    CComPtr<IXMLDOMNode> up;
    hr = node->get_parentNode(&up);
    if (FAILED(hr)) return hr;
    node = std::move(up);
  }
  *pVal = ancestors / 2;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CLTable::get_InFromClause(VARIANT_BOOL* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (m_schema == nullptr || m_schema->MainDocument() == nullptr) return E_FAIL;
  // The escaped ids of the columns of this branch begin with the escaped
  // id of the ltable and an escaped "/".
  std::u16string prefix;
  HRESULT hr = EncodeXmlName(View(m_id), &prefix);
  if (FAILED(hr)) return hr;
  // Without the separator the prefix for a table Order would also match columns of a table Orders.
  prefix += u"_002f";
  IXMLDOMNode* doc = m_schema->MainDocument();
  CComPtr<IXMLDOMNode> found;
  hr = lr::xml::SelectSingleNode(doc, u"schema/query/selected/selcolumn[starts-with(@ref, $p)]",
                                 {{u"p", prefix}}, &found);
  if (FAILED(hr)) return hr;
  // Operands are searched only when no selected column matched, since one hit is enough.
  if (!found) {
    hr = lr::xml::SelectSingleNode(
        doc,
        u"schema/query/function//operand[@kind='field' and @empty='0' and starts-with(text(), $p)]",
        {{u"p", prefix}}, &found);
    if (FAILED(hr)) return hr;
  }
  if (found) *pVal = VARIANT_TRUE;
  return S_OK;
  LR_CATCH_RETURN
}
