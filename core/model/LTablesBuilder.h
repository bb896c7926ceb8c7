// The linked-tables builder: derives the tree of linked tables
// (schema/ltables) of a schema document from its catalogue part
// (schema/tables). The Schema control's BuildLTables, AddLTable and
// FillLColumns run on it; schema generation shares its tables-filter test.
#pragma once

#include <memory>
#include <string_view>

#include "com/types.h"
#include "lr_i.h"
#include "xml/dom.h"

namespace lr::ltables {

// The bound on the tree: at most this many nested ltables below one
// top-level ltable. They are added level by level (breadth first), so a
// densely linked catalogue keeps every table within few joins and loses
// only the farthest branches; a tree that stays under the bound is exactly
// the tree of the foreign keys.
inline constexpr long kMaxNestedLTables = 256;

// Every ltable's elements must also stay within the nesting that a document
// may have and still load (lr::xml::kMaxNestingDepth): an ltable k levels
// below the ltables element it is added to, at element depth d, has its
// lcolumn elements at depth d + 3 + 2k. The builder adds no ltable deeper
// than that, and the count bound above keeps a whole build (schema/ltables
// at depth 2) well inside it.
inline constexpr int kLColumnDepthBelowLTables = 3;
static_assert(2 + kLColumnDepthBelowLTables + 2 * kMaxNestedLTables <= lr::xml::kMaxNestingDepth,
              "a built tree must load again");

// The tables filter: names of the tables to take, each followed by a comma
// ("Orders,Customers,"). A name passes when it equals one of the
// comma-separated entries as a whole (exact, case-sensitive); a null or
// empty filter passes every name.
bool MatchesTablesFilter(std::u16string_view filter, std::u16string_view name);

class Builder;

// One build over a document: reads the catalogue once, then appends
// ltables. Not kept between builds.
class LTablesBuilder {
 public:
  LTablesBuilder(IXMLDOMDocument* document, bool includeKeyColumns);
  ~LTablesBuilder();
  LTablesBuilder(const LTablesBuilder&) = delete;
  LTablesBuilder& operator=(const LTablesBuilder&) = delete;

  // Replaces schema/ltables by a new tree (level "0"), one top-level ltable
  // per table that passes the filter. A new ltables goes before query (or
  // functiondefs) when the schema has none. On failure the old tree stays.
  HRESULT BuildLTables(BSTR tablesFilter, JoinsFilter joins);
  // Appends the ltable of the named table, with its subtree, to parent (an
  // ltables element of the document). A name that the filter refuses, or
  // that already stands on the parent's branch, adds nothing (S_OK); an
  // unknown table gives E_POINTER; a parent so deep that the ltable would
  // not load again gives lr::xml::XML_E_TOODEEP.
  HRESULT AddLTable(IXMLDOMElement* parent, BSTR name, int depth, BSTR tablesFilter,
                    JoinsFilter joins);
  // Appends the lcolumns of the table element to the ltable element.
  HRESULT FillLColumns(IXMLDOMElement* table, IXMLDOMElement* ltable);

 private:
  std::unique_ptr<Builder> impl_;
};

}  // namespace lr::ltables
