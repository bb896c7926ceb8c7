// The SELECT statement of the query and its four clauses.
#include <memory>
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

HRESULT CQuery::ReadParts(bool tables, StatementParts* parts) {
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  hr = SelectedList(&parts->selected);
  if (FAILED(hr)) return hr;
  if (!tables || parts->selected.empty()) return S_OK;
  hr = get_RootLTable(&parts->root);
  if (FAILED(hr)) return hr;
  if (!parts->root) return E_FAIL;
  parts->used = std::make_unique<lr::sql::TableSet>(parts->root);
  return UsedTables(parts->selected, parts->used.get());
}

namespace {

// A text member: the out pointer tested (nullResult when null), the parts
// read, the text built and returned.
template <class Build>
HRESULT TextMember(CQuery& query, BSTR* pVal, HRESULT nullResult, bool tables, Build build) {
  LR_TRY
  if (pVal == nullptr) return nullResult;
  *pVal = nullptr;
  CQuery::StatementParts parts;
  HRESULT hr = query.ReadParts(tables, &parts);
  if (FAILED(hr)) return hr;
  std::u16string text;
  hr = build(parts, &text);
  if (FAILED(hr)) return hr;
  return Return(text, pVal);
  LR_CATCH_RETURN
}

}  // namespace

STDMETHODIMP CQuery::get_SQLselect(BSTR* pVal) {
  return TextMember(*this, pVal, E_POINTER, false, [this](StatementParts& parts, std::u16string* text) {
    return lr::sql::SelectList(parts.selected, m_schema->ResultFieldsName() != ResultFieldName_DBName,
                               m_schema->UseSquareBrackets() == VARIANT_TRUE, text);
  });
}

STDMETHODIMP CQuery::get_SQLorder(BSTR* pVal) {
  return TextMember(*this, pVal, E_INVALIDARG, false, [](StatementParts& parts, std::u16string* text) {
    return lr::sql::OrderList(parts.selected, text);
  });
}

STDMETHODIMP CQuery::get_SQLfrom(BSTR* pVal) {
  return TextMember(*this, pVal, E_INVALIDARG, true, [this](StatementParts& parts, std::u16string* text) {
    if (parts.selected.empty()) return S_OK;
    return lr::sql::FromList(parts.root, *parts.used, Settings(), text);
  });
}

STDMETHODIMP CQuery::get_SQLwhere(BSTR* pVal) {
  lr::sql::StatementSettings settings = Settings();
  return TextMember(*this, pVal, E_POINTER, settings.joins == JoinStyle::OldStyle,
                    [&](StatementParts& parts, std::u16string* out) {
    std::u16string join;
    HRESULT hr = S_OK;
    if (parts.used) {
      hr = lr::sql::OldStyleJoinConditions(*parts.used, settings, &join);
      if (FAILED(hr)) return hr;
    }
    CComPtr<IXMLDOMElement> condition;
    hr = lr::query::ChildElement(m_node, u"function", &condition);
    if (FAILED(hr)) return hr;
    if (!condition) return E_FAIL;
    std::u16string text;
    hr = lr::sql::ConditionSQL(condition, m_schema, &text);
    if (FAILED(hr)) return hr;
    // The user's condition in parentheses after the joins, so that an "or"
    // at its top cannot reach past them.
    if (!join.empty() && !text.empty()) {
      *out = join + u" AND (" + text + u")";
    } else {
      *out = join.empty() ? text : join;
    }
    return S_OK;
  });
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
  StatementParts parts;
  HRESULT hr = ReadParts(true, &parts);
  if (FAILED(hr)) return hr;
  if (!parts.used) return E_FAIL;
  std::u16string text(View(*Text));
  hr = lr::sql::AppendInnerJoins(Table, parts.root, *parts.used, Settings(), text);
  if (FAILED(hr)) return hr;
  BSTR result = nullptr;
  hr = ReturnText(text, &result);
  if (FAILED(hr)) return hr;
  SysFreeString(*Text);
  *Text = result;
  return S_OK;
  LR_CATCH_RETURN
}
