// The linked-tables builder over the schema document.
#include "model/LTablesBuilder.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/wrappers.h"

namespace lr::ltables {

// Walks the filter entry by entry. For "Orders,Customers," the entries start at 0 and 7, and the
// last comma leaves start at 17, the filter's length, where an empty entry is read and ignored.
// Entries are not trimmed, so a space after a comma makes an entry differ from the name.
bool MatchesTablesFilter(std::u16string_view filter, std::u16string_view name) {
  if (filter.empty()) return true;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t comma = filter.find(u',', start);
    size_t end = comma == std::u16string_view::npos ? filter.size() : comma;
    std::u16string_view entry = filter.substr(start, end - start);
    if (!entry.empty() && entry == name) return true;
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

namespace {

// Gives an empty view for a null BSTR. The view borrows the string, so it must not outlive it.
std::u16string_view View(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : u""; }

// The attribute's text; false when the element has no such attribute.
bool ReadAttr(IXMLDOMElement* e, const CComBSTR& name, std::u16string* out) {
  // A missing attribute is reported as S_FALSE, which is why the test is for S_OK and not for
  // success. An empty attribute still counts as present, and out is untouched when the result is
  // false.
  CComVariant v;
  if (e->getAttribute(name, &v) != S_OK || v.vt != VT_BSTR) return false;
  out->assign(View(v.bstrVal));
  return true;
}

// The element children of node, in document order, optionally only those
// of one name.
std::vector<CComPtr<IXMLDOMElement>> ChildElements(IXMLDOMNode* node, std::u16string_view name = {}) {
  // A null node gives an empty list, so callers can pass on the result of FirstChild without
  // checking it.
  std::vector<CComPtr<IXMLDOMElement>> out;
  if (!node) return out;
  CComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      bool take = name.empty();
      if (!take) {
        CComBSTR n;
        child->get_nodeName(&n);
        take = View(n) == name;
      }
      if (take) {
        CComQIPtr<IXMLDOMElement> e(child.p);
        if (e) out.push_back(e);
      }
    }
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = std::move(next);
  }
  return out;
}

// Returns null both for a null node and when no child element has the name.
CComPtr<IXMLDOMElement> FirstChild(IXMLDOMNode* node, std::u16string_view name) {
  if (!node) return nullptr;
  CComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      CComBSTR n;
      child->get_nodeName(&n);
      if (View(n) == name) return CComQIPtr<IXMLDOMElement>(child.p);
    }
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = std::move(next);
  }
  return nullptr;
}

std::u16string Decimal(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// What a build needs to know of one table.
struct TableInfo {
  std::u16string name;
  // Kept so that ReadCatalogue can return to the table's keys in its second pass.
  CComPtr<IXMLDOMElement> element;
  std::vector<std::u16string> foreignTargets;  // relatedTable of its keys, in key order
  std::vector<std::u16string> lcolumns;        // names of the columns that get an lcolumn
};

// Does the work behind LTablesBuilder. ReadCatalogue turns schema/tables into tables_ and two
// indexes over it; BuildLTables and AddLTableAt then find out where the new ltables go and leave
// the growing to AddLTable, which takes tables from a queue, lets MakeLTable write each one and
// queues the tables linked to it. FillLColumnsOf needs no catalogue and reads the given table
// element directly.
class Builder {
 public:
  Builder(IXMLDOMDocument* document, bool includeKeyColumns)
      : doc_(document), includeKeys_(includeKeyColumns) {}

  HRESULT BuildLTables(BSTR filter, JoinsFilter joins) {
    if (!doc_) return E_POINTER;
    CComPtr<IXMLDOMElement> schema;
    HRESULT hr = doc_->get_documentElement(&schema);
    if (FAILED(hr)) return hr;
    CComBSTR tag;
    if (!schema || FAILED(schema->get_tagName(&tag)) || View(tag) != u"schema") return E_FAIL;
    ReadCatalogue();

    // The tree grows in an element that is not yet in the document. The schema is touched only by
    // the final replaceChild or insertBefore, so any earlier return leaves the old tree in place.
    CComPtr<IXMLDOMElement> ltables;
    hr = NewElement(u"ltables", &ltables);
    if (FAILED(hr)) return hr;
    hr = SetAttr(ltables, s_level_, u"0");
    if (FAILED(hr)) return hr;
    // The new ltables goes below schema: at depth 2.
    for (const TableInfo& t : tables_) AddLTable(ltables, 2, t.name, 1, View(filter), joins, {});

    CComPtr<IXMLDOMElement> old = FirstChild(schema, u"ltables");
    CComPtr<IXMLDOMNode> out;
    if (old) return schema->replaceChild(ltables, old, &out);
    // The document keeps the order tables, ltables, query, functiondefs.
    CComPtr<IXMLDOMElement> next = FirstChild(schema, u"query");
    if (!next) next = FirstChild(schema, u"functiondefs");
    CComVariant ref;
    if (next) {
      // The variant releases its pointer when it is destroyed, so it needs a reference of its own
      // beside the one next holds. When neither sibling exists, ref stays empty.
      ref.vt = VT_DISPATCH;
      ref.pdispVal = next.p;
      next.p->AddRef();
    }
    return schema->insertBefore(ltables, ref, &out);
  }

  HRESULT AddLTableAt(IXMLDOMElement* parent, BSTR name, int depth, BSTR filter, JoinsFilter joins) {
    if (!doc_ || !parent) return E_POINTER;
    ReadCatalogue();
    // The names already on the parent's branch, and the parent's depth.
    std::vector<std::u16string> branch;
    // Counts the parent itself; the loop adds one for each element above it. A parent at
    // schema/ltables gives 2, and one at schema/ltables/ltable/ltables gives 4. The document node
    // is passed over because it is no element.
    int parentDepth = 1;
    CComPtr<IXMLDOMNode> node;
    parent->get_parentNode(&node);
    while (node) {
      DOMNodeType type = NODE_INVALID;
      node->get_nodeType(&type);
      if (type == NODE_ELEMENT) {
        ++parentDepth;
        CComBSTR n;
        node->get_nodeName(&n);
        CComQIPtr<IXMLDOMElement> e(node.p);
        std::u16string ltName;
        if (View(n) == u"ltable" && e && ReadAttr(e, s_name_, &ltName)) branch.push_back(ltName);
      }
      CComPtr<IXMLDOMNode> up;
      node->get_parentNode(&up);
      node = std::move(up);
    }
    return AddLTable(parent, parentDepth, std::u16string(View(name)), depth, View(filter), joins, branch);
  }

  HRESULT FillLColumnsOf(IXMLDOMElement* table, IXMLDOMElement* ltable) {
    if (!doc_ || !table || !ltable) return E_POINTER;
    // Always adds a new lcolumns element, even an empty one, and does not look for one already
    // there.
    return AppendLColumns(ltable, ColumnNames(table));
  }

 private:
  // One ltable of the tree being built.
  struct Node {
    // Points into tables_, not at a caller's string, so it stays valid while nodes_ grows.
    const std::u16string* name;
    int parent;  // index in nodes, -1 at the top
  };
  struct Pending {
    CComPtr<IXMLDOMElement> parent;  // the ltables element it goes into
    const TableInfo* table;
    int depth;
    int parentNode;
  };

  void ReadCatalogue() {
    if (read_) return;
    // Set before the reading starts, so the catalogue is read at most once per builder, even when
    // the document has no root element. Later changes to schema/tables are not noticed.
    read_ = true;
    CComPtr<IXMLDOMElement> schema;
    if (doc_->get_documentElement(&schema) != S_OK) return;
    CComPtr<IXMLDOMElement> tablesElem = FirstChild(schema, u"tables");
    for (auto& t : ChildElements(tablesElem)) {
      TableInfo info;
      // A table without a name could not be found or linked to, so it is left out.
      if (!ReadAttr(t, s_name_, &info.name)) continue;
      info.element = t;
      CComPtr<IXMLDOMElement> keys = FirstChild(t, u"keys");
      for (auto& k : ChildElements(keys)) {
        CComBSTR tagName;
        k->get_tagName(&tagName);
        if (View(tagName) != u"key") continue;
        std::u16string keyName, related, type;
        ReadAttr(k, s_name_, &keyName);
        if (keyName == u"PrimaryKey") continue;
        if (!ReadAttr(k, s_relatedTable_, &related) || related.empty()) continue;
        info.foreignTargets.push_back(related);
      }
      info.lcolumns = ColumnNames(t);
      tables_.push_back(std::move(info));
    }
    // Filled only after tables_ is complete. emplace does not overwrite, so of two tables with the
    // same name the first one is found.
    for (size_t i = 0; i < tables_.size(); ++i) byName_.emplace(tables_[i].name, i);
    // The tables whose foreign keys (type 2) refer to each table, each once,
    // in the order of schema/tables.
    for (size_t i = 0; i < tables_.size(); ++i) {
      // Two foreign keys from Orders to Addresses, say for billing and delivery, must list Orders
      // only once among the referrers of Addresses.
      std::vector<std::u16string> seen;
      for (auto& k : ChildElements(FirstChild(tables_[i].element, u"keys"), u"key")) {
        std::u16string type, related;
        if (!ReadAttr(k, s_type_, &type) || type != u"2") continue;
        if (!ReadAttr(k, s_relatedTable_, &related)) continue;
        bool dup = false;
        for (auto& s : seen) dup = dup || s == related;
        if (dup) continue;
        seen.push_back(related);
        referrers_[related].push_back(i);
      }
    }
  }

  // The names of the table's columns that get an lcolumn: all of them, or,
  // without key columns, those in no primary or foreign key.
  std::vector<std::u16string> ColumnNames(IXMLDOMElement* table) {
    std::vector<std::u16string> keyColumns;
    // With key columns included the list stays empty and every named column passes. Otherwise it
    // collects the columns of keys of type 1 and 2, compared by exact name below.
    if (!includeKeys_) {
      for (auto& k : ChildElements(FirstChild(table, u"keys"), u"key")) {
        std::u16string type;
        if (!ReadAttr(k, s_type_, &type) || (type != u"1" && type != u"2")) continue;
        for (auto& c : ChildElements(FirstChild(k, u"columns"), u"column")) {
          std::u16string n;
          if (ReadAttr(c, s_name_, &n)) keyColumns.push_back(n);
        }
      }
    }
    std::vector<std::u16string> out;
    for (auto& c : ChildElements(FirstChild(table, u"columns"))) {
      std::u16string n;
      if (!ReadAttr(c, s_name_, &n)) continue;
      bool isKey = false;
      for (auto& k : keyColumns) isKey = isKey || k == n;
      if (!isKey) out.push_back(std::move(n));
    }
    return out;
  }

  HRESULT NewElement(std::u16string_view tag, IXMLDOMElement** out) {
    CComBSTR name(tag);
    return doc_->createElement(name, out);
  }

  static HRESULT SetAttr(IXMLDOMElement* e, const CComBSTR& name, std::u16string_view value) {
    CComVariant v(value);
    return e->setAttribute(name, v);
  }

  HRESULT AppendLColumns(IXMLDOMElement* ltable, const std::vector<std::u16string>& names) {
    // The lcolumns element is filled first and attached last, so a failure on any column leaves
    // the ltable unchanged. Each dispName starts out equal to the name.
    CComPtr<IXMLDOMElement> lcolumns;
    HRESULT hr = NewElement(u"lcolumns", &lcolumns);
    if (FAILED(hr)) return hr;
    for (const auto& n : names) {
      CComPtr<IXMLDOMElement> lc;
      CComPtr<IXMLDOMNode> added;
      if (FAILED(hr = NewElement(u"lcolumn", &lc)) || FAILED(hr = SetAttr(lc, s_name_, n)) ||
          FAILED(hr = SetAttr(lc, s_dispName_, n)) || FAILED(hr = lcolumns->appendChild(lc, &added)))
        return hr;
    }
    CComPtr<IXMLDOMNode> added;
    return ltable->appendChild(lcolumns, &added);
  }

  // Makes the ltable of `table` with its lcolumns and its empty ltables in
  // parent; the new ltables element comes back.
  HRESULT MakeLTable(IXMLDOMElement* parent, const TableInfo& table, int depth,
                     IXMLDOMElement** nested) {
    // The ltable gets its attributes and columns before it joins the parent, and its lcolumns
    // stand before its nested ltables.
    CComPtr<IXMLDOMElement> lt;
    HRESULT hr;
    if (FAILED(hr = NewElement(u"ltable", &lt)) || FAILED(hr = SetAttr(lt, s_name_, table.name)) ||
        FAILED(hr = SetAttr(lt, s_dispName_, table.name)) ||
        FAILED(hr = AppendLColumns(lt, table.lcolumns)))
      return hr;
    CComPtr<IXMLDOMNode> added;
    if (FAILED(hr = parent->appendChild(lt, &added))) return hr;
    // The nested element carries the depth of its ltable as level: a top-level ltable of depth 1
    // holds an ltables of level "1". On success the caller receives the reference; on failure
    // nested is not set.
    CComPtr<IXMLDOMElement> lts;
    if (FAILED(hr = NewElement(u"ltables", &lts)) ||
        FAILED(hr = SetAttr(lts, s_level_, Decimal(depth))))
      return hr;
    CComPtr<IXMLDOMNode> added2;
    if (FAILED(hr = lt->appendChild(lts, &added2))) return hr;
    *nested = lts.Detach();
    return S_OK;
  }

  // Whether a table of this name stands on the branch that ends at node.
  bool OnBranch(const std::u16string& name, int node, const std::vector<std::u16string>& outer) const {
    // Climbs from node to the top of the current tree by parent index, then looks at the names
    // above the starting point. If Orders refers to Customers and Customers to Orders, the second
    // Orders is refused below Customers, which ends the cycle. The same table may still stand on
    // another branch.
    for (int n = node; n >= 0; n = nodes_[n].parent)
      if (*nodes_[n].name == name) return true;
    for (auto& o : outer)
      if (o == name) return true;
    return false;
  }

  const TableInfo* Find(const std::u16string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &tables_[it->second];
  }

  // The ltable of `name` and, level by level, the ltables below it, up to
  // kMaxNestedLTables of them. Each candidate is checked (filter, branch
  // rule, known table) when it is found, so everything queued is built.
  // parentDepth: the element depth of parent (the document element is at 1).
  HRESULT AddLTable(IXMLDOMElement* parent, int parentDepth, const std::u16string& name, int depth,
                    std::u16string_view filter, JoinsFilter joins,
                    const std::vector<std::u16string>& outer) {
    // Node indexes are valid for one top-level ltable only, so each call starts from an empty
    // list.
    nodes_.clear();
    // The top ltable has no node yet, so -1 makes OnBranch look at outer alone. As this test
    // precedes the lookup, a name the filter refuses gives S_OK even when no such table exists.
    if (!MatchesTablesFilter(filter, name) || OnBranch(name, -1, outer)) return S_OK;
    const TableInfo* top = Find(name);
    if (!top) return E_POINTER;
    // The ltables that fit below parent: k levels down, the lcolumn elements
    // stand at parentDepth + 3 + 2k.
    const int room = lr::xml::kMaxNestingDepth - parentDepth - kLColumnDepthBelowLTables;
    if (room < 0) return lr::xml::XML_E_TOODEEP;
    // Each further level adds two elements, an ltables and an ltable, hence the halving. If the
    // limit were 12 and parentDepth 4, room would be 5 and deepest 2: columns two levels down
    // stand at depth 11, while a third level would need 13.
    const int deepest = room / 2;

    // Taking from the front and adding at the back finishes each level before the next begins, so
    // the count bound cuts off the farthest tables first.
    std::deque<Pending> queue;
    queue.push_back({parent, top, depth, -1});
    long nested = 0;
    bool first = true;
    while (!queue.empty()) {
      // Moved out of the queue before the pop, because the entry is still needed while offer
      // pushes new ones.
      Pending p = std::move(queue.front());
      queue.pop_front();
      CComPtr<IXMLDOMElement> lts;
      HRESULT hr = MakeLTable(p.parent, *p.table, p.depth, &lts);
      if (FAILED(hr)) return hr;
      // The top ltable is built first and does not count towards the bound on nested ones.
      if (!first) ++nested;
      first = false;
      nodes_.push_back({&p.table->name, p.parentNode});
      // Becomes the parent index of every table offered below, which is how OnBranch finds its way
      // up.
      int me = static_cast<int>(nodes_.size()) - 1;
      if (joins == JoinsFilter_NoJoins) continue;

      auto offer = [&](const std::u16string& target) {
        // Tables already waiting count as well, since each of them will be built. With 200 nested
        // ltables made and 56 queued the sum is 256, and further offers are dropped until the
        // queue runs out.
        if (nested + static_cast<long>(queue.size()) >= kMaxNestedLTables) return;
        // The difference is the target's distance from the top ltable, so the limit holds whatever
        // starting depth the caller passed.
        if (p.depth + 1 - depth > deepest) return;
        if (!MatchesTablesFilter(filter, target) || OnBranch(target, me, outer)) return;
        const TableInfo* t = Find(target);
        // A key may name a table that is not in the catalogue; it is skipped without an error.
        if (t) queue.push_back({lts, t, p.depth + 1, me});
      };
      // Foreign follows the table's own keys, ExternalForeign the keys of other tables that point
      // to it. With a key from Orders to Customers, the first puts Customers below Orders and the
      // second Orders below Customers. All offers both, own keys first, which matters when the
      // bound is near.
      if (joins == JoinsFilter_Foreign || joins == JoinsFilter_All)
        for (const auto& target : p.table->foreignTargets) offer(target);
      if (joins == JoinsFilter_ExternalForeign || joins == JoinsFilter_All) {
        auto it = referrers_.find(p.table->name);
        if (it != referrers_.end())
          for (size_t i : it->second) offer(tables_[i].name);
      }
    }
    return S_OK;
  }

  // A plain pointer without a reference: the document must outlive the builder.
  IXMLDOMDocument* doc_;
  bool includeKeys_;
  bool read_ = false;
  // Must not grow or be reordered after ReadCatalogue, because the indexes below hold positions in
  // it and nodes and queue entries hold pointers to its elements.
  std::vector<TableInfo> tables_;
  std::map<std::u16string, size_t> byName_;  // the first table of each name
  std::map<std::u16string, std::vector<size_t>> referrers_;
  std::vector<Node> nodes_;

  // The attribute names are made once here because the DOM calls take BSTRs and a build uses them
  // for every element.
  const CComBSTR s_name_{u"name"};
  const CComBSTR s_dispName_{u"dispName"};
  const CComBSTR s_level_{u"level"};
  const CComBSTR s_type_{u"type"};
  const CComBSTR s_relatedTable_{u"relatedTable"};
};

LTablesBuilder::LTablesBuilder(IXMLDOMDocument* document, bool includeKeyColumns)
    : impl_(std::make_unique<Builder>(document, includeKeyColumns)) {}
// Defined here, where Builder is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
LTablesBuilder::~LTablesBuilder() = default;

// No exception leaves the three public methods: a com_error becomes its HRESULT and anything else
// E_OUTOFMEMORY.
HRESULT LTablesBuilder::BuildLTables(BSTR tablesFilter, JoinsFilter joins) {
  try {
    return impl_->BuildLTables(tablesFilter, joins);
  } catch (const com_error& e) {
    return ErrorToHresult(e);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LTablesBuilder::AddLTable(IXMLDOMElement* parent, BSTR name, int depth, BSTR tablesFilter,
                                  JoinsFilter joins) {
  try {
    return impl_->AddLTableAt(parent, name, depth, tablesFilter, joins);
  } catch (const com_error& e) {
    return ErrorToHresult(e);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LTablesBuilder::FillLColumns(IXMLDOMElement* table, IXMLDOMElement* ltable) {
  try {
    return impl_->FillLColumnsOf(table, ltable);
  } catch (const com_error& e) {
    return ErrorToHresult(e);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace lr::ltables

// ---------------------------------------------------------------------------
// The Schema control's builder members, over its main document.
// ---------------------------------------------------------------------------
#include "model/Schema.h"

// Each call makes its own builder, so the catalogue is read afresh and changes made to
// schema/tables between calls are seen.
HRESULT CSchema::BuildLTables(BSTR tablesFilter, ::JoinsFilter joinsFilter) {
  lr::ltables::LTablesBuilder builder(m_doc, m_includeKeyColumns);
  return builder.BuildLTables(tablesFilter, joinsFilter);
}

HRESULT CSchema::AddLTable(IXMLDOMElement* parent, BSTR name, int depth, BSTR tablesFilter,
                           ::JoinsFilter joinsFilter) {
  lr::ltables::LTablesBuilder builder(m_doc, m_includeKeyColumns);
  return builder.AddLTable(parent, name, depth, tablesFilter, joinsFilter);
}

HRESULT CSchema::FillLColumns(IXMLDOMElement* table, IXMLDOMElement* ltable) {
  // Only the key column setting matters here, as the names come from the table element passed in.
  lr::ltables::LTablesBuilder builder(m_doc, m_includeKeyColumns);
  return builder.FillLColumns(table, ltable);
}
