/*
 * Builds the clauses of a SELECT over linked tables that hang in a tree below one root. A TableSet
 * is filled first; it brings in every table on the way up to the root, so that each used table can
 * be joined to its parent. FromList then writes either nested INNER JOINs or, in the old style, a
 * plain comma list whose join equalities come from OldStyleJoinConditions. Both find the foreign
 * key with FindJoin and its columns with KeyPairs. SelectList and OrderList write the column
 * parts, and Statement puts the finished clauses together.
 */
#include "query/SqlJoins.h"

#include <algorithm>

#include "com/comerror.h"
#include "model/CollectionItem.h"
#include "model/LColumn.h"
#include "model/LColumnEx.h"
#include "model/SchemaValidation.h"

namespace lr::sql {

namespace {

using lr::model::ReadAttr;

constexpr HRESULT kSchemaError = LR_HR(0x80000100);

std::u16string Text(const CComBSTR& s) { return s ? std::u16string(s.m_str, s.Length()) : std::u16string(); }

// The name is the table's own and the result name its alias in the statement. Join conditions use
// the result name, since SQL addresses an aliased table by its alias.
struct Names {
  std::u16string name, result;
};

HRESULT NamesOf(ILTable* table, Names* out) {
  CComBSTR name, result;
  HRESULT hr = table->get_Name(&name);
  if (FAILED(hr)) return hr;
  hr = table->get_ResultName(&result);
  if (FAILED(hr)) return hr;
  out->name = Text(name);
  out->result = Text(result);
  return S_OK;
}

// "[Name]" or "[Name] [ResultName]" when the two differ.
std::u16string TableText(const Names& n, bool brackets) {
  std::u16string text = SqlName(n.name, brackets);
  if (n.result != n.name) {
    text += u' ';
    text += SqlName(n.result, brackets);
  }
  return text;
}

// The foreign key that joins a linked table to its parent: the table's own
// key to the parent's table first, else the parent's key to the table's.
struct Join {
  CComPtr<IKey> key;
  bool tableOwns = true;  // the key belongs to the table's physical table
};

// Looks for the key in both directions and notes which side holds it, as that decides which column
// of a pair goes with which table. S_FALSE means that neither table has a key to the other.
HRESULT FindJoin(ILTable* table, ILTable* parent, Join* out) {
  CComPtr<ITable> own, other;
  HRESULT hr = table->get_Table(&own);
  if (FAILED(hr)) return hr;
  hr = parent->get_Table(&other);
  if (FAILED(hr)) return hr;
  if (!own || !other) return E_FAIL;
  hr = own->GetForeignKeyForTable(other, &out->key);
  if (FAILED(hr)) return hr;
  if (out->key) {
    out->tableOwns = true;
    return S_OK;
  }
  // The first call left the key null, so the same pointer can take the second result.
  hr = other->GetForeignKeyForTable(own, &out->key);
  if (FAILED(hr)) return hr;
  out->tableOwns = false;
  return out->key ? S_OK : S_FALSE;
}

// The columns of a key as (own column, related column) pairs, in key
// order: each key column names its related column itself (another key of
// the table may hold the same column with another related column).
HRESULT KeyPairs(IKey* key, std::vector<std::pair<std::u16string, std::u16string>>* out) {
  CComPtr<IDispatch> disp;
  HRESULT hr = key->get_node(&disp);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMNode> node(disp.p);
  if (!node) return E_FAIL;
  CComPtr<IXMLDOMNodeList> columns;
  hr = node->selectNodes(CComBSTR(u"columns/column"), &columns);
  if (FAILED(hr)) return hr;
  for (;;) {
    CComPtr<IXMLDOMNode> column;
    hr = columns->nextNode(&column);
    if (FAILED(hr)) return hr;
    if (!column) break;
    std::u16string name, related;
    // Both attributes are required: a pair with one side missing can't be written as an equality.
    if (FAILED(ReadAttr(column, u"name", &name)) || FAILED(ReadAttr(column, u"relatedColumn", &related))) {
      return E_FAIL;
    }
    out->emplace_back(std::move(name), std::move(related));
  }
  // A key without columns is an error, because the join would have no condition.
  return out->empty() ? E_FAIL : S_OK;
}

// "a.x = b.y and ..." for the pairs: first side's result name and column,
// then the second's.
std::u16string Equalities(const std::u16string& firstTable, const std::u16string& secondTable,
                          const std::vector<std::pair<std::u16string, std::u16string>>& columns, bool firstIsOwner,
                          bool brackets) {
  // Each pair is (own, related), and firstIsOwner says which half goes with the first table. For
  // the pair (CustomerID, ID) and false, tables Customers and Orders give Customers.ID =
  // Orders.CustomerID, apart from brackets; with true and the tables swapped it is
  // Orders.CustomerID = Customers.ID.
  std::u16string text;
  for (const auto& [own, related] : columns) {
    if (!text.empty()) text += u" and ";
    text += SqlName(firstTable, brackets) + u"." + SqlName(firstIsOwner ? own : related, brackets) + u" = " +
            SqlName(secondTable, brackets) + u"." + SqlName(firstIsOwner ? related : own, brackets);
  }
  return text;
}

HRESULT SchemaError(std::u16string_view text) { return ReportSchemaError(kSchemaError, text); }

}  // namespace

// Only 1 and 2 select a special style; every other number, 0 and negative ones included, means
// plain inner joins.
JoinStyle JoinStyleOf(LONG joinType) {
  switch (joinType) {
    case 1:
      return JoinStyle::InnerBraces;
    case 2:
      return JoinStyle::OldStyle;
    default:
      return JoinStyle::Inner;
  }
}

// Only remembers the root. The root becomes a member with the first successful Add, as the top of
// that table's chain.
TableSet::TableSet(ILTable* root) : root_(root), rootId_(Identity(root)) {}

// COM gives the same IUnknown pointer for an object whichever interface is asked, so this pointer
// can serve as the key where two ILTable pointers might differ.
IUnknown* TableSet::Identity(ILTable* table) {
  if (!table) return nullptr;
  CComPtr<IUnknown> unk;
  table->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
  return unk.p;  // the set holds the table, so the identity stays valid
}

bool TableSet::Contains(ILTable* table) const { return entries_.count(Identity(table)) != 0; }

// Enters a table with all its missing ancestors. For B below A below root R, the chain is B, A, R
// and they enter as R 0, A 1, B 2; a later C below A adds only C, as 3.
HRESULT TableSet::Add(ILTable* table) {
  if (!table || !root_) return E_POINTER;
  // Walk up until a table already in the set or the top; the chain is
  // entered only when it ends at the root.
  std::vector<CComPtr<ILTable>> chain;
  CComPtr<ILTable> cur(table);
  while (cur) {
    IUnknown* id = Identity(cur);
    // A member's ancestors are members already, so the climb can stop here.
    if (entries_.count(id)) break;
    // Pushed before the root test, so that the root itself is entered too.
    chain.push_back(cur);
    if (id == rootId_) {
      cur.Release();
      break;
    }
    CComPtr<ILTable> parent;
    HRESULT hr = cur->get_ParentLTable(&parent);
    if (FAILED(hr)) return hr;
    if (!parent) {
      CComBSTR name;
      // The result isn't tested: without a name the message is still given, with an empty one.
      table->get_Name(&name);
      return SchemaError(u"schema error: the query uses the linked table '" + Text(name) +
                         u"', which does not lie below the query's root linked table.");
    }
    cur = parent;
  }
  // Goes from the top down, so a parent gets a lower sequence number than its children.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Entry e;
    e.table = *it;
    HRESULT hr = (*it)->get_Level(&e.level);
    if (FAILED(hr)) return hr;
    e.seq = entries_.size();
    entries_.emplace(Identity(*it), std::move(e));
  }
  return S_OK;
}

// Sorts by level and then by order of entry. Sequence numbers differ, so the result doesn't depend
// on the order of the map. The pointers are borrowed and last only as long as the set holds the
// tables.
std::vector<ILTable*> TableSet::Ordered() const {
  std::vector<const Entry*> all;
  all.reserve(entries_.size());
  for (const auto& [id, e] : entries_) all.push_back(&e);
  std::sort(all.begin(), all.end(), [](const Entry* a, const Entry* b) {
    return a->level != b->level ? a->level < b->level : a->seq < b->seq;
  });
  std::vector<ILTable*> out;
  out.reserve(all.size());
  for (const Entry* e : all) out.push_back(e->table.p);
  return out;
}

// Adds one table and then, depth first, its used children. The text is both input and output: the
// root replaces it, and each later table is joined to all that it holds so far. A parent is
// therefore in the text before a child's ON refers to it.
HRESULT AppendInnerJoins(ILTable* table, ILTable* root, const TableSet& used, const StatementSettings& settings,
                         std::u16string& text) {
  if (!table || !root) return E_POINTER;
  Names names;
  HRESULT hr = NamesOf(table, &names);
  if (FAILED(hr)) return hr;
  CComPtr<IUnknown> a, b;
  table->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  root->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  if (a == b) {
    text = TableText(names, settings.brackets) + u" ";
  } else {
    // Leaving out an unused table also leaves out its children. Nothing is lost by that, because
    // TableSet::Add enters the ancestors of every table it takes.
    if (!used.Contains(table)) return S_OK;
    CComPtr<ILTable> parent;
    hr = table->get_ParentLTable(&parent);
    if (FAILED(hr)) return hr;
    if (!parent) return E_FAIL;
    Join join;
    hr = FindJoin(table, parent, &join);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return SchemaError(u"schema error");
    Names parentNames;
    hr = NamesOf(parent, &parentNames);
    if (FAILED(hr)) return hr;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    hr = KeyPairs(join.key, &pairs);
    if (FAILED(hr)) return hr;
    // The referenced side first.
    const std::u16string& owner = join.tableOwns ? names.result : parentNames.result;
    const std::u16string& referenced = join.tableOwns ? parentNames.result : names.result;
    // The referenced table comes first, so firstIsOwner is false whichever of the two tables holds
    // the key.
    std::u16string on = Equalities(referenced, owner, pairs, false, settings.brackets);
    std::u16string tableText = TableText(names, settings.brackets);
    // The first join has a single table on each side and needs no parentheses; from the second on,
    // the text already holds a join and is wrapped, as in (A INNER JOIN B ON ...) INNER JOIN C ON
    // ....
    bool braces = settings.joins == JoinStyle::InnerBraces && text.find(u"INNER JOIN") != std::u16string::npos;
    std::u16string open = braces ? u"(" : u"", close = braces ? u")" : u"";
    // Without parentheses the new table always joins on the right: put on
    // the left, its ON would have to follow a nested chain's ON, which not
    // every database reads (SQLite does not). Inner joins commute, so the
    // rows are the same.
    if (join.tableOwns || settings.joins == JoinStyle::Inner) {
      text = open + text + close + u" INNER JOIN " + tableText + u" ON " + on;
    } else {
      // Reached only in the style with parentheses, when the parent holds the key: the new table
      // goes to the left and the text so far to the right.
      text = tableText + u" INNER JOIN " + open + text + close + u" ON " + on;
    }
  }
  CComPtr<ILTables> children;
  hr = table->get_LTables(&children);
  if (FAILED(hr)) return hr;
  if (!children) return S_OK;
  LONG count = 0;
  hr = children->get_Count(&count);
  if (FAILED(hr)) return hr;
  // The items of the collection are numbered from 1.
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILTable> child;
    hr = children->get_Item(CComVariant(i), &child);
    if (FAILED(hr)) return hr;
    if (!child) return E_FAIL;
    if (!used.Contains(child)) continue;
    hr = AppendInnerJoins(child, root, used, settings, text);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Writes what follows FROM. The text is built in a local string, so the output stays empty when a
// step fails.
HRESULT FromList(ILTable* root, const TableSet& used, const StatementSettings& settings, std::u16string* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (settings.joins != JoinStyle::OldStyle) {
    std::u16string text;
    HRESULT hr = AppendInnerJoins(root, root, used, settings, text);
    if (FAILED(hr)) return hr;
    *out = std::move(text);
    return S_OK;
  }
  std::u16string text;
  // The old style names the tables only; without the text of OldStyleJoinConditions the list would
  // be a cross product.
  for (ILTable* table : used.Ordered()) {
    Names names;
    HRESULT hr = NamesOf(table, &names);
    if (FAILED(hr)) return hr;
    if (!text.empty()) text += u", ";
    text += TableText(names, settings.brackets);
  }
  *out = std::move(text);
  return S_OK;
}

// Writes the equalities that belong in WHERE when the tables are listed with commas. A set with
// only the root gives empty text, and three tables give two groups joined by "and".
HRESULT OldStyleJoinConditions(const TableSet& used, const StatementSettings& settings, std::u16string* out) {
  if (!out) return E_POINTER;
  out->clear();
  std::vector<ILTable*> tables = used.Ordered();
  std::u16string text;
  // Starts at 1 because the first table in order is taken to be the root, which has nothing to be
  // joined to.
  for (size_t i = 1; i < tables.size(); ++i) {
    CComPtr<ILTable> parent;
    HRESULT hr = tables[i]->get_ParentLTable(&parent);
    if (FAILED(hr)) return hr;
    if (!parent) return E_FAIL;
    Join join;
    hr = FindJoin(tables[i], parent, &join);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return E_FAIL;
    Names names, parentNames;
    if (FAILED(hr = NamesOf(tables[i], &names)) || FAILED(hr = NamesOf(parent, &parentNames))) return hr;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    hr = KeyPairs(join.key, &pairs);
    if (FAILED(hr)) return hr;
    // The owning side first.
    const std::u16string& owner = join.tableOwns ? names.result : parentNames.result;
    const std::u16string& referenced = join.tableOwns ? parentNames.result : names.result;
    if (!text.empty()) text += u" and ";
    text += Equalities(owner, referenced, pairs, true, settings.brackets);
  }
  *out = std::move(text);
  return S_OK;
}

}  // namespace lr::sql

namespace lr::sql {

namespace {

HRESULT ColumnSQLName(ILColumn* column, std::u16string* out) {
  CComBSTR name;
  HRESULT hr = static_cast<ILColumnEx*>(column)->GetSQLName(&name);
  if (FAILED(hr)) return hr;
  *out = Text(name);
  return S_OK;
}

}  // namespace

// Writes the columns in the order given. An empty selection gives empty text, from which Statement
// makes an empty statement.
HRESULT SelectList(const std::vector<CComPtr<ILColumn>>& selected, bool aliases, bool brackets, std::u16string* out) {
  if (!out) return E_POINTER;
  out->clear();
  std::u16string text;
  for (const auto& column : selected) {
    if (!column) return E_POINTER;
    CComBSTR name, alias;
    HRESULT hr = column->get_Name(&name);
    if (FAILED(hr)) return hr;
    if (aliases) {
      hr = column->get_dispName(&alias);
      if (FAILED(hr)) return hr;
    } else {
      // Makes the comparison below come out equal, so that no AS is written.
      alias = name;
    }
    std::u16string reference;
    hr = ColumnSQLName(column, &reference);
    if (FAILED(hr)) return hr;
    if (!text.empty()) text += u", ";
    text += reference;
    // The alias is compared with the column's plain name, not with the reference: a column ID
    // shown as Number gets AS Number, one shown as ID gets none.
    if (Text(alias) != Text(name)) text += u" AS " + SqlName(Text(alias), brackets);
  }
  *out = std::move(text);
  return S_OK;
}

// Writes the sorted columns by their sort order and skips unsorted ones; when none is sorted the
// text is empty and Statement leaves out ORDER BY.
HRESULT OrderList(const std::vector<CComPtr<ILColumn>>& selected, std::u16string* out) {
  if (!out) return E_POINTER;
  out->clear();
  struct Sorted {
    LONG order;
    size_t seq;
    SortType type;
    std::u16string reference;
  };
  std::vector<Sorted> sorted;
  for (const auto& column : selected) {
    if (!column) return E_POINTER;
    SortType type = SortType_None;
    HRESULT hr = column->get_SortType(&type);
    if (FAILED(hr)) return hr;
    if (type == SortType_None) continue;
    Sorted s{0, sorted.size(), type, {}};
    hr = column->get_SortOrder(&s.order);
    if (FAILED(hr)) return hr;
    hr = ColumnSQLName(column, &s.reference);
    if (FAILED(hr)) return hr;
    sorted.push_back(std::move(s));
  }
  // Stable, so columns with equal sort order stay as selected: A, B, C with orders 2, 1, 1 come
  // out as B, C, A.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) { return a.order < b.order; });
  std::u16string text;
  for (const auto& s : sorted) {
    if (!text.empty()) text += u", ";
    // Unsorted columns were dropped above, so whatever is not ascending here is written as
    // descending.
    text += s.reference + (s.type == SortType_Asc ? u" ASC" : u" DESC");
  }
  *out = std::move(text);
  return S_OK;
}

// Joins the finished clauses. WHERE and ORDER BY appear only when they have text, and without
// selected columns the whole statement is empty.
std::u16string Statement(const std::u16string& select, const std::u16string& from, const std::u16string& where,
                         const std::u16string& order, bool formatOutput) {
  if (select.empty()) return {};
  // Line breaks are only added to the spaces, never put in their place, so the words stay apart
  // either way: "a" from "t" gives "SELECT a FROM t " on one line.
  const std::u16string nl = formatOutput ? u"\r\n" : u"";
  std::u16string text = u"SELECT " + nl + select + u" " + nl + u"FROM " + nl + from + u" ";
  if (!where.empty()) text += nl + u"WHERE " + nl + where + u" ";
  if (!order.empty()) text += nl + u"ORDER BY " + order;
  return text;
}

}  // namespace lr::sql
