// The SELECT statement of the query and its four clauses.
#include <unordered_set>

#include "model/Schema.h"
#include "query/Function.h"
#include "query/Conditions.h"
#include "query/Query.h"
#include "query/SqlConditions.h"
#include "xml/dom.h"
#include "xml/xpath.h"

using namespace lr::model;
using lr::sql::JoinStyle;

namespace {

HRESULT Return(const std::u16string& text, BSTR* out) { return ReturnText(text, out); }

}  // namespace

lr::sql::StatementSettings CQuery::Settings() const {
  lr::sql::StatementSettings s;
  s.brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  s.joins = lr::sql::JoinStyleOf(static_cast<LONG>(m_schema->JoinType()));
  return s;
}

HRESULT CQuery::SelectedList(std::vector<CComPtr<ILColumn>>* out) {
  out->clear();
  CComPtr<ISelectedColumns> selected;
  HRESULT hr = get_Selected(&selected);
  if (FAILED(hr)) return hr;
  if (!selected) return E_FAIL;
  LONG count = 0;
  hr = selected->get_Count(&count);
  if (FAILED(hr)) return hr;
  out->reserve(static_cast<size_t>(count));
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILColumn> column;
    hr = selected->get_Item(CComVariant(i), &column);
    if (FAILED(hr)) return hr;
    if (!column) return E_FAIL;
    out->push_back(column);
  }
  return S_OK;
}

HRESULT CQuery::UsedTables(const std::vector<CComPtr<ILColumn>>& selected, lr::sql::TableSet* set) {
  for (const auto& column : selected) {
    CComPtr<ILTable> table;
    HRESULT hr = column->get_LTable(&table);
    if (FAILED(hr)) return hr;
    if (!table) return E_FAIL;
    hr = set->Add(table);
    if (FAILED(hr)) return hr;
  }
  // Every set field operand of the condition tree, walked in document
  // order; an id that does not resolve is passed over. Many conditions name
  // the same few columns: each is looked up once.
  std::vector<CComPtr<IXMLDOMElement>> pending;
  CComPtr<IXMLDOMElement> root;
  HRESULT hr = lr::query::ChildElement(m_node, u"function", &root);
  if (FAILED(hr)) return hr;
  if (root) pending.push_back(root);
  std::unordered_set<std::u16string> seen;
  while (!pending.empty()) {
    CComPtr<IXMLDOMElement> function = std::move(pending.back());
    pending.pop_back();
    CComPtr<IXMLDOMElement> list;
    if (FAILED(hr = lr::query::ChildElement(function, u"operands", &list))) return hr;
    if (!list) continue;
    std::vector<CComPtr<IXMLDOMElement>> operands;
    if (FAILED(hr = lr::query::ChildElements(list, u"operand", &operands))) return hr;
    // Nested conditions are taken in order after this one's operands.
    std::vector<CComPtr<IXMLDOMElement>> nestedHere;
    for (const auto& operand : operands) {
      std::u16string kind, empty;
      ReadAttr(operand, u"kind", &kind);
      if (kind == u"field") {
        if (FAILED(ReadAttr(operand, u"empty", &empty)) || empty != u"0") continue;
        CComBSTR text;
        if (FAILED(hr = operand->get_text(&text))) return hr;
        if (!seen.emplace(View(text)).second) continue;
        CComPtr<IDispatch> obj;
        if (FAILED(m_schema->GetObject(text, &obj)) || !obj) continue;
        CComQIPtr<ILColumn> column(obj.p);
        if (!column) continue;
        CComPtr<ILTable> table;
        if (FAILED(column->get_LTable(&table)) || !table) continue;
        if (FAILED(hr = set->Add(table))) return hr;
      } else {
        CComPtr<IXMLDOMElement> nested;
        if (FAILED(hr = lr::query::ChildElement(operand, u"function", &nested))) return hr;
        if (nested) nestedHere.push_back(nested);
      }
    }
    for (auto it = nestedHere.rbegin(); it != nestedHere.rend(); ++it) pending.push_back(std::move(*it));
  }
  return S_OK;
}

STDMETHODIMP CQuery::get_SQLselect(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<ILColumn>> selected;
  hr = SelectedList(&selected);
  if (FAILED(hr)) return hr;
  std::u16string text;
  hr = lr::sql::SelectList(selected, m_schema->ResultFieldsName() != ResultFieldName_DBName,
                           m_schema->UseSquareBrackets() == VARIANT_TRUE, &text);
  if (FAILED(hr)) return hr;
  return Return(text, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::get_SQLorder(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_INVALIDARG;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<ILColumn>> selected;
  hr = SelectedList(&selected);
  if (FAILED(hr)) return hr;
  std::u16string text;
  hr = lr::sql::OrderList(selected, &text);
  if (FAILED(hr)) return hr;
  return Return(text, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::get_SQLfrom(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_INVALIDARG;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<ILColumn>> selected;
  hr = SelectedList(&selected);
  if (FAILED(hr)) return hr;
  if (selected.empty()) return Return(u"", pVal);
  CComPtr<ILTable> root;
  hr = get_RootLTable(&root);
  if (FAILED(hr)) return hr;
  if (!root) return E_FAIL;
  lr::sql::TableSet used(root);
  hr = UsedTables(selected, &used);
  if (FAILED(hr)) return hr;
  std::u16string text;
  hr = lr::sql::FromList(root, used, Settings(), &text);
  if (FAILED(hr)) return hr;
  return Return(text, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::get_SQLwhere(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComPtr<IFunction> condition;
  hr = get_RootCondition(&condition);
  if (FAILED(hr)) return hr;
  if (!condition) return E_FAIL;
  std::u16string join;
  lr::sql::StatementSettings settings = Settings();
  if (settings.joins == JoinStyle::OldStyle) {
    std::vector<CComPtr<ILColumn>> selected;
    hr = SelectedList(&selected);
    if (FAILED(hr)) return hr;
    if (!selected.empty()) {
      CComPtr<ILTable> root;
      hr = get_RootLTable(&root);
      if (FAILED(hr)) return hr;
      if (!root) return E_FAIL;
      lr::sql::TableSet used(root);
      hr = UsedTables(selected, &used);
      if (FAILED(hr)) return hr;
      hr = lr::sql::OldStyleJoinConditions(used, settings, &join);
      if (FAILED(hr)) return hr;
    }
  }
  CComQIPtr<IXMLBasedObj> based(condition.p);
  CComPtr<IDispatch> node;
  if (!based || FAILED(hr = based->get_node(&node))) return FAILED(hr) ? hr : E_FAIL;
  CComQIPtr<IXMLDOMElement> element(node.p);
  if (!element) return E_FAIL;
  std::u16string text;
  hr = lr::sql::ConditionSQL(element, m_schema, &text);
  if (FAILED(hr)) return hr;
  // The user's condition in parentheses after the joins, so that an "or"
  // at its top cannot reach past them.
  if (!join.empty() && !text.empty()) return Return(join + u" AND (" + text + u")", pVal);
  return Return(join.empty() ? text : join, pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::get_SQL(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComBSTR select, from, where, order;
  HRESULT hr = get_SQLselect(&select);
  if (FAILED(hr)) return hr;
  if (select.Length() == 0) return Return(u"", pVal);
  if (FAILED(hr = get_SQLfrom(&from)) || FAILED(hr = get_SQLwhere(&where)) || FAILED(hr = get_SQLorder(&order))) {
    return hr;
  }
  return Return(lr::sql::Statement(std::u16string(View(select)), std::u16string(View(from)),
                                   std::u16string(View(where)), std::u16string(View(order)),
                                   m_schema->FormatOutput() == VARIANT_TRUE),
                pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::AppendInnerJoins(ILTable* Table, BSTR* Text) {
  LR_TRY
  if (Text == nullptr) return E_POINTER;
  if (Table == nullptr) return E_POINTER;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<ILColumn>> selected;
  hr = SelectedList(&selected);
  if (FAILED(hr)) return hr;
  CComPtr<ILTable> root;
  hr = get_RootLTable(&root);
  if (FAILED(hr)) return hr;
  if (!root) return E_FAIL;
  lr::sql::TableSet used(root);
  hr = UsedTables(selected, &used);
  if (FAILED(hr)) return hr;
  std::u16string text(View(*Text));
  hr = lr::sql::AppendInnerJoins(Table, root, used, Settings(), text);
  if (FAILED(hr)) return hr;
  BSTR result = nullptr;
  hr = ReturnText(text, &result);
  if (FAILED(hr)) return hr;
  SysFreeString(*Text);
  *Text = result;
  return S_OK;
  LR_CATCH_RETURN
}
