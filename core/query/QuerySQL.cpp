// The SELECT statement of the query and its four clauses.
#include <memory>
#include <string>
#include <vector>

#include "com/strconv.h"
#include "model/Schema.h"
#include "query/Function.h"
#include "query/Conditions.h"
#include "query/Query.h"
#include "query/SqlConditions.h"
#include "xml/dom.h"
#include "xml/reader.h"
#include "xml/xpath.h"

using namespace lr::model;
using lr::sql::JoinStyle;

namespace {

HRESULT Return(const std::u16string& text, BSTR* out) { return ReturnText(text, out); }

// The user's condition in parentheses after the joins, so that an "or" at
// its top cannot reach past them.
std::u16string WhereText(const std::u16string& join, const std::u16string& condition) {
  // With the join "a.id = b.id" and the condition "x = 1 OR y = 2" this gives "a.id = b.id AND (x
  // = 1 OR y = 2)". When one of the two is empty the other is returned without parentheses, and
  // two empty texts give an empty text.
  if (!join.empty() && !condition.empty()) return join + u" AND (" + condition + u")";
  return join.empty() ? condition : join;
}

}  // namespace

lr::sql::StatementSettings CQuery::Settings() const {
  lr::sql::StatementSettings s;
  s.brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  s.joins = lr::sql::JoinStyleOf(static_cast<LONG>(m_schema->JoinType()));
  return s;
}

// Reads the selection through the collection object, whose positions start at 1. A column that
// cannot be had ends the call with an error, so no clause is built from part of a selection; out
// may then hold the columns read before it.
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

HRESULT CQuery::UsedTables(const std::vector<CComPtr<ILColumn>>& selected, const std::vector<std::string>& fields,
                           lr::sql::TableSet* set) {
  // A selected column without a table is an error, whereas the loop over the field operands below
  // skips one.
  for (const auto& column : selected) {
    CComPtr<ILTable> table;
    HRESULT hr = column->get_LTable(&table);
    if (FAILED(hr)) return hr;
    if (!table) return E_FAIL;
    hr = set->Add(table);
    if (FAILED(hr)) return hr;
  }
  // The field operands' tables; an id that does not resolve is passed over.
  for (const std::string& field : fields) {
    // The ids are UTF-8 while GetObject takes a UTF-16 BSTR. An id that does not convert is
    // skipped just like one that names no linked column.
    auto id = lr::Utf8ToUtf16(field);
    CComPtr<IDispatch> obj;
    if (!id || FAILED(m_schema->GetObject(CComBSTR(id->c_str()), &obj)) || !obj) continue;
    CComQIPtr<ILColumn> column(obj.p);
    if (!column) continue;
    CComPtr<ILTable> table;
    if (FAILED(column->get_LTable(&table)) || !table) continue;
    // Only the lookup is lenient: once a table is found, a failure to add it ends the call as it
    // does for a selected column.
    if (HRESULT hr = set->Add(table); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CQuery::FieldIds(std::vector<std::string>* fields) {
  fields->clear();
  CComPtr<IXMLDOMElement> root;
  HRESULT hr = lr::query::ChildElement(m_node, u"function", &root);
  if (FAILED(hr)) return hr;
  // Without a condition element there are no field operands, so the list stays empty and the
  // result is S_OK; get_SQLwhere answers the same state with E_FAIL.
  return root ? lr::sql::FieldOperandIds(root, fields) : S_OK;
}

HRESULT CQuery::TablesOf(const std::vector<std::string>& fields, StatementParts* parts) {
  // The root is fetched first because the table set is constructed on it. parts->selected must be
  // filled before this call, since the tables of those columns are added here.
  HRESULT hr = get_RootLTable(&parts->root);
  if (FAILED(hr)) return hr;
  if (!parts->root) return E_FAIL;
  parts->used = std::make_unique<lr::sql::TableSet>(parts->root);
  return UsedTables(parts->selected, fields, parts->used.get());
}

HRESULT CQuery::ReadParts(bool tables, StatementParts* parts) {
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  hr = SelectedList(&parts->selected);
  if (FAILED(hr)) return hr;
  // With an empty selection root and used stay null even when tables are asked for, so the callers
  // test selected or used before they dereference them.
  if (!tables || parts->selected.empty()) return S_OK;
  std::vector<std::string> fields;
  if (FAILED(hr = FieldIds(&fields))) return hr;
  return TablesOf(fields, parts);
}

namespace {

// A text member: the out pointer tested (nullResult when null), the parts
// read, the text built and returned.
template <class Build>
HRESULT TextMember(CQuery& query, BSTR* pVal, HRESULT nullResult, bool tables, Build build) {
  // The result for a null pVal is a parameter because the members differ: get_SQLselect and
  // get_SQLwhere give E_POINTER, get_SQLorder and get_SQLfrom E_INVALIDARG. *pVal is null until
  // the text is complete, so a failing read or build leaves the caller no string to free.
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
    // Must come before the dereference of parts.used, which is null when nothing is selected; the
    // clause is then empty with S_OK.
    if (parts.selected.empty()) return S_OK;
    return lr::sql::FromList(parts.root, *parts.used, Settings(), text);
  });
}

STDMETHODIMP CQuery::get_SQLwhere(BSTR* pVal) {
  // Read ahead of the parts because the join style decides whether tables are needed at all. In
  // the other styles the joins are not part of this clause, and a column whose table cannot be had
  // does not make it fail.
  lr::sql::StatementSettings settings = Settings();
  return TextMember(*this, pVal, E_POINTER, settings.joins == JoinStyle::OldStyle,
                    [&](StatementParts& parts, std::u16string* out) {
    std::u16string join;
    HRESULT hr = S_OK;
    // used is null in the other join styles and for an empty selection; join then stays empty and
    // the condition stands alone.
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
    *out = WhereText(join, text);
    return S_OK;
  });
}

STDMETHODIMP CQuery::get_SQL(BSTR* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The four clauses as their members give them, from one reading of the
  // selection and one walk of the condition tree.
  StatementParts parts;
  // Tables are not asked for yet: ReadParts would walk the condition tree for the field ids, and
  // the walk below collects them together with the text.
  HRESULT hr = ReadParts(false, &parts);
  if (FAILED(hr)) return hr;
  const bool brackets = m_schema->UseSquareBrackets() == VARIANT_TRUE;
  std::u16string select;
  hr = lr::sql::SelectList(parts.selected, m_schema->ResultFieldsName() != ResultFieldName_DBName, brackets, &select);
  if (FAILED(hr)) return hr;
  // An empty select list makes the whole statement empty with S_OK. This comes before the
  // condition is looked up, so a missing condition is no error in that case.
  if (select.empty()) return Return(u"", pVal);
  CComPtr<IXMLDOMElement> condition;
  if (FAILED(hr = lr::query::ChildElement(m_node, u"function", &condition))) return hr;
  // The condition's text and the tables of its fields; when the walk fails,
  // the tables are found apart, so that their errors come first as they do
  // from the members.
  std::u16string text;
  std::vector<std::string> fields;
  // textHr is kept and not returned at once. If both a table lookup and the condition text fail,
  // the caller gets the error of the table; a missing condition likewise shows up as E_FAIL only
  // after the tables, the FROM list and the joins have succeeded.
  HRESULT textHr = condition ? lr::sql::ConditionSQLAndFields(condition, m_schema, &text, &fields) : E_FAIL;
  if (FAILED(textHr) && condition && FAILED(hr = lr::sql::FieldOperandIds(condition, &fields))) return hr;
  if (FAILED(hr = TablesOf(fields, &parts))) return hr;
  const lr::sql::StatementSettings settings = Settings();
  std::u16string from, join, order;
  if (FAILED(hr = lr::sql::FromList(parts.root, *parts.used, settings, &from))) return hr;
  // Only the old style puts its joins into the WHERE clause. Otherwise join stays empty and
  // WhereText returns the condition without parentheses.
  if (settings.joins == JoinStyle::OldStyle &&
      FAILED(hr = lr::sql::OldStyleJoinConditions(*parts.used, settings, &join))) {
    return hr;
  }
  if (FAILED(textHr)) return textHr;
  if (FAILED(hr = lr::sql::OrderList(parts.selected, &order))) return hr;
  return Return(lr::sql::Statement(select, from, WhereText(join, text), order, m_schema->FormatOutput() == VARIANT_TRUE),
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
  // used is null only when no column is selected, and then there is no table set to find joins in.
  if (!parts.used) return E_FAIL;
  // Text is both input and output: the joins are appended to a copy of what the caller passed in.
  std::u16string text(View(*Text));
  hr = lr::sql::AppendInnerJoins(Table, parts.root, *parts.used, Settings(), text);
  if (FAILED(hr)) return hr;
  BSTR result = nullptr;
  hr = ReturnText(text, &result);
  if (FAILED(hr)) return hr;
  // The old string is freed only after the new one exists, so on every failure above the caller
  // still owns its unchanged string. SysFreeString accepts null.
  SysFreeString(*Text);
  *Text = result;
  return S_OK;
  LR_CATCH_RETURN
}
