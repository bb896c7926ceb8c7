/*
 * Implements a linked column, whose physical column is found through its linked table and whose
 * selection and sort state lives in a selcolumn element below query/selected. The getters of that
 * state go through ReadSelection, and the setters first look up the same element with
 * OwnSelColumn, so an unselected column is handled before anything is written. Changes are written
 * to the document, then the query or selection objects are told where they need it, and
 * ObjectChanged is fired last. The SQL and display names are joined from the linked table's name
 * and the column's own.
 */
#include "model/LColumn.h"

#include "model/DomHelpers.h"
#include "query/Query.h"
#include "query/SelectedColumns.h"
#include "xml/xpath.h"

using namespace lr::model;


std::u16string SqlName(std::u16string_view name, bool squareBrackets) {
  if (!squareBrackets) return std::u16string(name);
  std::u16string out;
  out.reserve(name.size() + 2);
  out += u'[';
  // Doubling the closing bracket keeps it from ending the name early: a]b becomes [a]]b].
  for (char16_t c : name) {
    out += c;
    if (c == u']') out += u']';
  }
  out += u']';
  return out;
}

STDMETHODIMP CLColumn::get_Name(BSTR* pVal) { return GetAttrText(*this, u"name", E_POINTER, pVal); }

STDMETHODIMP CLColumn::get_DefinedSize(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  CComPtr<IColumn> column;
  // The size is not stored with the linked column; it is asked from the physical column on every
  // call.
  HRESULT hr = get_Column(&column);
  if (FAILED(hr)) return hr;
  return column->get_DefinedSize(pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_dispName(BSTR* pVal) { return GetDispName(*this, pVal); }

STDMETHODIMP CLColumn::put_dispName(BSTR newVal) { return PutDispName(*this, newVal); }

// Two levels up: past the lcolumns collection to the linked table that owns it.
STDMETHODIMP CLColumn::get_LTable(ILTable** pVal) { return GetOwnerObject(*this, 2, pVal); }

HRESULT CLColumn::OwnSelColumn(IXMLDOMElement** element, LONG* sorted) {
  *element = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  return FindSelColumn(m_schema, View(m_oid), element, sorted);
}

HRESULT CLColumn::Selection(CComPtr<IDispatch>& holder, CSelectedColumns** selected) {
  // The pointer in selected is a plain one; holder keeps the object alive, so callers must keep
  // holder as long as they use it.
  return GetCachedClass(m_schema, u"query/selected", holder, selected);
}

void CLColumn::FireChanged() {
  m_schema->Fire_ObjectChanged(m_oid, static_cast<ILColumn*>(this), CComBSTR(u"lcolumn"));
}

template <class V, class F>
HRESULT CLColumn::ReadSelection(V* pVal, V unselected, F&& read) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = unselected;
  CComPtr<IXMLDOMElement> own;
  HRESULT hr = OwnSelColumn(&own);
  if (FAILED(hr)) return hr;
  // Not being selected is reported with a success code, so the element decides, not hr. The caller
  // then gets S_OK and the unselected value.
  if (!own) return S_OK;
  return read(own.p);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_Selected(VARIANT_BOOL* pVal) {
  return ReadSelection(pVal, VARIANT_FALSE, [&](IXMLDOMElement*) {
    *pVal = VARIANT_TRUE;
    return S_OK;
  });
}

STDMETHODIMP CLColumn::put_Selected(VARIANT_BOOL newVal) {
  LR_TRY
  if (m_schema == nullptr) return E_FAIL;
  CComPtr<IQuery> query;
  HRESULT hr = m_schema->get_Query(&query);
  if (FAILED(hr)) return hr;
  CComPtr<IDispatch> holder;
  CSelectedColumns* selected = nullptr;
  hr = Selection(holder, &selected);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL current = VARIANT_FALSE;
  hr = get_Selected(&current);
  if (FAILED(hr)) return hr;
  ILColumn* self = this;
  // VARIANT_TRUE is -1; a different value, 1 included, takes the branch that deselects.
  if (static_cast<SHORT>(newVal) == VARIANT_TRUE) {
    // Asking for the state the column already has ends without a change and without an event.
    if (current == VARIANT_TRUE) return S_OK;
    // All selected columns lie below one top-level linked table.
    CComPtr<ILTable> queryRoot, root;
    hr = query->get_RootLTable(&queryRoot);
    if (FAILED(hr)) return hr;
    hr = get_RootLTable(&root);
    if (FAILED(hr)) return hr;
    // A column under another root is refused with S_FALSE and nothing changes. With no root yet, a
    // column from any linked table may start the selection. IsEqualObject compares COM identity,
    // not the interface pointers.
    if (queryRoot && !queryRoot.IsEqualObject(root)) return S_FALSE;
    hr = selected->SetSelected(self, true);
  } else {
    if (current != VARIANT_TRUE) return S_OK;
    hr = selected->SetSelected(self, false);
  }
  if (FAILED(hr)) return hr;
  FireChanged();
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_Order(LONG* pVal) {
  return ReadSelection(pVal, static_cast<LONG>(-1), [&](IXMLDOMElement*) {
    CComPtr<IDispatch> holder;
    CSelectedColumns* selected = nullptr;
    HRESULT hr = Selection(holder, &selected);
    if (FAILED(hr)) return hr;
    LONG order = selected->GetOrder(View(m_oid));
    // The selcolumn was found just before, so a negative place means that the selection object and
    // the document disagree.
    if (order < 0) return E_FAIL;
    *pVal = order;
    return S_OK;
  });
}

STDMETHODIMP CLColumn::put_Order(LONG newVal) {
  LR_TRY
  CComPtr<IXMLDOMElement> own;
  HRESULT hr = OwnSelColumn(&own);
  if (FAILED(hr)) return hr;
  // A column that is not selected has no place to change, and this is an error here, whereas
  // put_SortOrder and put_SortType accept it silently.
  if (!own) return E_FAIL;
  CComPtr<IDispatch> holder;
  CSelectedColumns* selected = nullptr;
  hr = Selection(holder, &selected);
  if (FAILED(hr)) return hr;
  return selected->SetOrder(View(m_oid), newVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_SortOrder(LONG* pVal) {
  return ReadSelection(pVal, static_cast<LONG>(-1), [&](IXMLDOMElement* own) {
    std::u16string text;
    // A selected column need not be sorted. Without a sortOrder attribute the result stays -1 with
    // S_OK; an attribute that is present but not a number fails below.
    if (FAILED(ReadAttr(own, u"sortOrder", &text))) return S_OK;
    CComVariant number;
    HRESULT hr = GetAttributeAs(own, u"sortOrder", &number, VT_I4);
    if (FAILED(hr)) return hr;
    *pVal = number.lVal;
    return S_OK;
  });
}

STDMETHODIMP CLColumn::put_SortOrder(LONG newVal) {
  LR_TRY
  CComPtr<IXMLDOMElement> own;
  HRESULT hr = OwnSelColumn(&own);
  if (FAILED(hr)) return hr;
  if (!own) return S_OK;
  LONG current = -1;
  hr = get_SortOrder(&current);
  if (FAILED(hr)) return hr;
  // Places count from 1. A smaller number, or the place the column already has, is ignored with
  // S_OK.
  if (newVal == current || newVal < 1) return S_OK;
  CComPtr<ISelectedColumns> selected;
  hr = GetCached(m_schema, u"query/selected", &selected);
  if (FAILED(hr)) return hr == E_NOINTERFACE ? E_FAIL : hr;
  LONG sorted = 0;
  hr = selected->get_SortCount(&sorted);
  if (FAILED(hr)) return hr;
  // A place past the last sorted column is ignored as well: with three sorted columns, 4 changes
  // nothing.
  if (sorted < newVal) return S_OK;
  // The column that holds the requested place takes this column's place.
  CComPtr<IXMLDOMNode> selectedNode;
  hr = own->get_parentNode(&selectedNode);
  if (FAILED(hr) || !selectedNode) return E_POINTER;
  const std::u16string wanted = Decimal(newVal);
  const std::u16string mine = Decimal(current);
  CComPtr<IXMLDOMNode> other, self;
  hr = lr::xml::SelectSingleNode(selectedNode, u"selcolumn[@sortOrder=$n]", {{u"n", wanted}}, &other);
  if (FAILED(hr)) return hr;
  // Both elements are looked up before either is written. After the first write two elements would
  // carry the same place, and this query could return the wrong one.
  hr = lr::xml::SelectSingleNode(selectedNode, u"selcolumn[@sortOrder=$n]", {{u"n", mine}}, &self);
  if (FAILED(hr)) return hr;
  if (!other || !self) return E_POINTER;
  // The two places are swapped, not shifted. With A, B, C at 1, 2, 3, moving C to 1 gives C 1, B
  // 2, A 3.
  hr = SetAttributeText(other, u"sortOrder", mine.c_str());
  if (FAILED(hr)) return hr;
  hr = SetAttributeText(self, u"sortOrder", wanted.c_str());
  if (FAILED(hr)) return hr;
  // Two columns have changed, so each gets its own event, after both writes are done.
  FireColumnChanged(m_schema, other);
  FireColumnChanged(m_schema, self);
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_SortType(SortType* pVal) {
  return ReadSelection(pVal, SortType_None, [&](IXMLDOMElement* own) { return SortTypeOf(own, pVal); });
}

STDMETHODIMP CLColumn::put_SortType(SortType newVal) {
  LR_TRY
  CComPtr<IXMLDOMElement> own;
  LONG sortedBefore = 0;
  // The number of sorted columns is taken now, before the new sort type changes it; the query
  // needs the old count at the end.
  HRESULT hr = OwnSelColumn(&own, &sortedBefore);
  if (FAILED(hr)) return hr;
  if (!own) return S_OK;
  ::SortType current = SortType_None;
  hr = SortTypeOf(own, &current);
  if (FAILED(hr)) return hr;
  if (newVal == current) return S_OK;
  const char16_t* text = nullptr;
  // The value is checked before the first write, so an unknown sort type leaves the document as it
  // was.
  switch (newVal) {
    case SortType_None: text = u"none"; break;
    case SortType_Asc: text = u"asc"; break;
    case SortType_Desc: text = u"desc"; break;
    default: return E_INVALIDARG;
  }
  CComPtr<IXMLDOMNode> parent;
  hr = own->get_parentNode(&parent);
  CComQIPtr<IXMLDOMElement> selectedElement(parent.p);
  if (FAILED(hr) || !selectedElement) return E_FAIL;
  CSelectionIndex& index = m_schema->Selection();
  // The old place must be read before the attribute is removed below; -1 says that the column was
  // not sorted.
  const LONG oldOrder = current == SortType_None ? -1 : SortOrderOf(own);
  hr = SetAttributeText(own, u"sortType", text);
  if (FAILED(hr)) return hr;
  // The index counts sorted columns, so only a step into or out of none moves it, by 1 or -1.
  // Going from asc to desc leaves the count alone.
  if (current == SortType_None || newVal == SortType_None)
    index.SortedChanged(selectedElement, newVal == SortType_None ? -1 : 1);
  if (newVal == SortType_None) {
    // An unsorted column carries no place, which is what makes get_SortOrder return -1 for it.
    hr = own->removeAttribute(CComBSTR(u"sortOrder"));
    if (FAILED(hr)) return hr;
  }
  CComPtr<IDispatch> holder;
  CQuery* query = nullptr;
  hr = GetCachedClass(m_schema, u"query", holder, &query);
  if (FAILED(hr)) return hr;
  // The document already shows the new state, so the old place and count are passed along.
  // Switching the second of three sorted columns to none passes 2, 3 and false.
  hr = query->SortStateChanged(own, oldOrder, sortedBefore, newVal != SortType_None);
  if (FAILED(hr)) return hr;
  FireChanged();
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_RootLTable(ILTable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string id = IdOf(*this);
  size_t first = id.find(u'/');
  // The id is cut at its second slash, which leaves the top-level linked table: a/b/c/d becomes
  // a/b. An id with fewer than two slashes has no such part and fails.
  size_t second = first == std::u16string::npos ? first : id.find(u'/', first + 1);
  if (second == std::u16string::npos) return E_FAIL;
  id.resize(second);
  return GetCached(m_schema, id, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_Column(IColumn** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The way leads from the linked table to its physical table and on to that table's columns,
  // where the column is found under the name both share.
  CComPtr<ILTable> ltable;
  HRESULT hr = get_LTable(&ltable);
  if (FAILED(hr)) return hr;
  CComPtr<ITable> table;
  if (FAILED(hr = ltable->get_Table(&table))) return hr;
  CComPtr<IColumns> columns;
  if (FAILED(hr = table->get_Columns(&columns))) return hr;
  CComBSTR name;
  if (FAILED(hr = get_Name(&name))) return hr;
  CComVariant item(name);
  return columns->get_Item(item, pVal);
  LR_CATCH_RETURN
}

HRESULT CLColumn::NameParts(std::u16string* table, std::u16string* column) {
  CComPtr<ILTable> ltable;
  HRESULT hr = get_LTable(&ltable);
  if (FAILED(hr)) return hr;
  CComBSTR resultName, name;
  if (FAILED(hr = ltable->get_ResultName(&resultName))) return hr;
  if (FAILED(hr = get_Name(&name))) return hr;
  // The outputs are assigned only after both reads have succeeded, so a failed call leaves them
  // untouched.
  table->assign(View(resultName));
  column->assign(View(name));
  return S_OK;
}

STDMETHODIMP CLColumn::get_QName(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::u16string table, column;
  HRESULT hr = NameParts(&table, &column);
  if (FAILED(hr)) return hr;
  bool brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  // Each part is bracketed by itself, so the dot between them stays a separator: T and a]b give
  // [T].[a]]b], or T.a]b without brackets.
  return ReturnText(SqlName(table, brackets) + u"." + SqlName(column, brackets), pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::GetSQLName(BSTR* Name) {
  LR_TRY
  if (Name == nullptr) return E_POINTER;
  *Name = nullptr;
  std::u16string table, column;
  HRESULT hr = NameParts(&table, &column);
  if (FAILED(hr)) return hr;
  bool brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  // The table part is added only on request, while the bracket setting applies in both cases.
  if (m_schema->UseQualifiedColumns() == VARIANT_TRUE)
    return ReturnText(SqlName(table, brackets) + u"." + SqlName(column, brackets), Name);
  return ReturnText(SqlName(column, brackets), Name);
  LR_CATCH_RETURN
}

STDMETHODIMP CLColumn::get_dispNameFull(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComPtr<ILTable> ltable;
  HRESULT hr = get_LTable(&ltable);
  if (FAILED(hr)) return hr;
  CComBSTR tableName, columnName;
  if (FAILED(hr = ltable->get_dispName(&tableName))) return hr;
  if (FAILED(hr = get_dispName(&columnName))) return hr;
  // Display names are joined as they are, without brackets or doubling, so this text is for
  // showing and not for SQL.
  return ReturnText(std::u16string(View(tableName)) + u"." + std::u16string(View(columnName)), pVal);
  LR_CATCH_RETURN
}
