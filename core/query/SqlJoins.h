// The FROM list of a statement and the join conditions between its linked
// tables, built from the linked-tables tree and the foreign keys between
// their physical tables.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "com/comptr.h"
#include "lr_i.h"

namespace lr::sql {

// Join styles (the Schema control's JoinType); any other value is the first.
enum class JoinStyle { Inner = 0, InnerBraces = 1, OldStyle = 2 };
JoinStyle JoinStyleOf(LONG joinType);

struct StatementSettings {
  bool brackets = true;  // UseSquareBrackets
  JoinStyle joins = JoinStyle::Inner;
};

// The linked tables a statement uses, keyed by object identity: each added
// table with all its ancestors up to the query's root linked table.
class TableSet {
 public:
  explicit TableSet(ILTable* root);

  // Adds the table and its ancestors. A table that does not lie below the
  // root would be named by the statement without ever reaching its FROM
  // list: 0x80000100 with a text that names it.
  HRESULT Add(ILTable* table);
  bool Contains(ILTable* table) const;
  size_t Size() const { return entries_.size(); }

  // The tables ordered by level, the root first; tables of one level in the
  // order they were first added.
  std::vector<ILTable*> Ordered() const;

 private:
  struct Entry {
    CComPtr<ILTable> table;
    LONG level = 0;
    size_t seq = 0;
  };
  static IUnknown* Identity(ILTable* table);

  CComPtr<ILTable> root_;
  IUnknown* rootId_ = nullptr;
  std::unordered_map<IUnknown*, Entry> entries_;
};

// The INNER JOIN chain of one linked table and its subtree, appended to
// text: the root starts the text, every other used table wraps what was
// built so far. Tables outside `used` (with all below them) are left out.
// 0x80000100 "schema error" when a table and its parent are not joined by
// a foreign key.
HRESULT AppendInnerJoins(ILTable* table, ILTable* root, const TableSet& used, const StatementSettings& settings,
                         std::u16string& text);

// The FROM list: the INNER JOIN chain from the root, or for old-style joins
// the tables of the set, comma separated.
HRESULT FromList(ILTable* root, const TableSet& used, const StatementSettings& settings, std::u16string* out);

// The join conditions of old-style joins: for every table of the set but
// the root, the equalities with its parent, owning side first, all joined
// by " and ". E_FAIL when a table and its parent share no foreign key.
HRESULT OldStyleJoinConditions(const TableSet& used, const StatementSettings& settings, std::u16string* out);

}  // namespace lr::sql

namespace lr::sql {

// The select list: each selected column's reference, "AS" its alias when
// the alias (its name, or its display name when aliases = true) differs
// from its name; joined by ", ".
HRESULT SelectList(const std::vector<CComPtr<ILColumn>>& selected, bool aliases, bool brackets, std::u16string* out);

// The ORDER BY list: the sorted columns by sort order (selection order
// among equal ones), each "ASC" or "DESC"; joined by ", ".
HRESULT OrderList(const std::vector<CComPtr<ILColumn>>& selected, std::u16string* out);

// The whole statement from its clauses; empty when the select list is.
// formatOutput puts line breaks around the keywords.
std::u16string Statement(const std::u16string& select, const std::u16string& from, const std::u16string& where,
                         const std::u16string& order, bool formatOutput);

}  // namespace lr::sql
