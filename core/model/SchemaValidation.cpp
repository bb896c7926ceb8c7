// The validation routines of the schema document. Structure is selected by
// fixed XPath expressions; every value is compared here, in C++, as a whole
// exact string, so no name or id can change what is selected.
#include "model/SchemaValidation.h"

#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "model/AdoTypes.h"
#include "model/DomHelpers.h"
#include "xml/walk.h"
#include "xml/xpath.h"

namespace {

using Nodes = std::vector<CComPtr<IXMLDOMNode>>;
using NameSet = std::unordered_set<std::u16string>;

// A rule that does not hold: its code and its message.
struct RuleFailure {
  HRESULT hr;
  std::u16string message;
};

// The message with each "%S" replaced by the next argument, left to right
// (an argument's own "%S" is not replaced again).
std::u16string Format(std::u16string_view text, std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  auto arg = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'S' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

[[noreturn]] void Fail(HRESULT hr, std::u16string_view text,
                       std::initializer_list<std::u16string_view> args = {}) {
  throw RuleFailure{hr, Format(text, args)};
}

void Check(HRESULT hr) {
  if (FAILED(hr)) throw lr::com_error(hr);
}

Nodes Select(IXMLDOMNode* context, std::u16string_view expression) {
  CComPtr<IXMLDOMNodeList> list;
  Check(lr::xml::SelectNodes(context, expression, {}, &list));
  Nodes nodes;
  if (!list) return nodes;
  LONG n = 0;
  Check(list->get_length(&n));
  nodes.reserve(static_cast<size_t>(n));
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> item;
    Check(list->get_item(i, &item));
    nodes.push_back(item);
  }
  return nodes;
}

CComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* context, std::u16string_view expression) {
  CComPtr<IXMLDOMNode> node;
  Check(lr::xml::SelectSingleNode(context, expression, {}, &node));
  return node;
}

// The attribute's value; false when the element has no such attribute.
bool Attribute(IXMLDOMNode* node, const char16_t* name, std::u16string* value) {
  CComQIPtr<IXMLDOMElement> element(node);
  if (!element) throw lr::com_error(E_FAIL);
  // The names are the few literals of the rules below: each made once, in
  // a table of the library's own (not of each thread: a thread's object
  // with a destructor keeps the library loaded until the thread ends, past
  // its last release). Entries are never removed, so a name handed out
  // stays valid after the lock is left.
  static std::mutex namesLock;
  static std::vector<std::pair<const char16_t*, CComBSTR>> names;
  BSTR bname = nullptr;
  {
    std::lock_guard lock(namesLock);
    for (auto& [literal, b] : names)
      if (literal == name) bname = b;
    if (!bname) bname = names.emplace_back(name, CComBSTR(name)).second;
  }
  CComVariant v;
  Check(element->getAttribute(bname, &v));
  if (v.vt != VT_BSTR) return false;
  value->assign(v.bstrVal, SysStringLen(v.bstrVal));
  return true;
}

// An attribute the XML schema requires; without it the document cannot be
// checked at all (E_FAIL).
std::u16string Required(IXMLDOMNode* node, const char16_t* name) {
  std::u16string value;
  if (!Attribute(node, name, &value)) throw lr::com_error(E_FAIL);
  return value;
}

std::u16string Optional(IXMLDOMNode* node, const char16_t* name) {
  std::u16string value;
  Attribute(node, name, &value);
  return value;
}

bool HasSlash(const std::u16string& name) { return name.find(u'/') != std::u16string::npos; }

bool IsAdoType(const std::u16string& name) { return AdoTypeFromName(name.c_str()) != -1; }

// The maximal runs of ASCII letters, digits and underscores.
std::vector<std::u16string> Words(const std::u16string& value) {
  std::vector<std::u16string> words;
  std::u16string cur;
  for (char16_t c : value) {
    bool w = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
             c == u'_';
    if (w) {
      cur += c;
    } else if (!cur.empty()) {
      words.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

// Runs a routine's body: a rule failure becomes the Schema control's error
// information, any other failure its own HRESULT.
template <class Body>
HRESULT Run(Body&& body) {
  try {
    body();
    return S_OK;
  } catch (const RuleFailure& f) {
    return ReportSchemaError(f.hr, f.message);
  } catch (const lr::com_error& e) {
    return lr::ReturnError(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// An attribute's text as the walk read it, and whether the element had it.
struct Text {
  std::u16string value;
  bool present = false;
};

void Read(lr::xml::WalkedElement& e, const char16_t* name, Text* out) {
  HRESULT hr = e.Attribute(name, &out->value);
  Check(hr);
  out->present = hr == S_OK;
}

std::u16string Required(const Text& t) {
  if (!t.present) throw lr::com_error(E_FAIL);
  return t.value;
}

// A key's type as a number, converted as GetAttributeAs converts it.
LONG KeyType(const Text& type) {
  if (!type.present) throw lr::com_error(E_FAIL);
  CComVariant text(std::u16string_view(type.value));
  CComVariant number;
  Check(VariantChangeType(&number, &text, 0, VT_I4));
  return number.lVal;
}

// What the rules of the catalogue and the linked tables read of a
// document, gathered in one walk: the elements that the paths
// schema/tables/table (with columns/column, keys/key and the key's
// columns/column) and schema/ltables//ltable (with lcolumns/lcolumn)
// select, in document order, each with the attributes the rules read.
struct Catalogue {
  struct Column {
    Text name, type;
  };
  struct KeyColumn {
    Text name, relatedColumn;
  };
  struct Key {
    Text name, type, relatedTable;
    std::vector<KeyColumn> columns;
  };
  struct Table {
    Text name;
    std::vector<Column> columns;
    std::vector<Key> keys;
  };
  struct LTable {
    Text name;
    std::vector<Text> lcolumns;
  };
  std::vector<Table> tables;
  std::vector<LTable> ltables;
};

Catalogue ReadCatalogue(IXMLDOMDocument* doc) {
  // What an element is to the rules, from its parent's role and its name
  // (in no namespace, as the paths' name tests require).
  enum class Role {
    Other,  // nothing below is read
    Document,
    Schema,
    Tables,
    Table,
    Columns,
    Column,
    Keys,
    Key,
    KeyColumns,
    KeyColumn,
    InLTables,  // below schema/ltables: every ltable is read
    LTable,
    LColumns,
    LColumn,
  };
  struct Step {
    Role parent;
    std::u16string_view name;
    Role role;
  };
  static constexpr Step kSteps[] = {
      {Role::Document, u"schema", Role::Schema},   {Role::Schema, u"tables", Role::Tables},
      {Role::Schema, u"ltables", Role::InLTables}, {Role::Tables, u"table", Role::Table},
      {Role::Table, u"columns", Role::Columns},    {Role::Table, u"keys", Role::Keys},
      {Role::Columns, u"column", Role::Column},    {Role::Keys, u"key", Role::Key},
      {Role::Key, u"columns", Role::KeyColumns},   {Role::KeyColumns, u"column", Role::KeyColumn},
      {Role::LTable, u"lcolumns", Role::LColumns}, {Role::LColumns, u"lcolumn", Role::LColumn},
  };
  Catalogue c;
  // roles[d]: the role of the element at depth d on the way down (the
  // document at depth 0); ltableAt[d]: the entry in c.ltables of the ltable
  // at depth d, when the element there is one.
  std::vector<Role> roles{Role::Document};
  std::vector<size_t> ltableAt{0};
  CComQIPtr<IXMLDOMNode> top(doc);
  if (!top) throw lr::com_error(E_FAIL);
  Check(lr::xml::ForEachElement(top, [&](lr::xml::WalkedElement& e) -> HRESULT {
    const size_t depth = e.Depth();
    roles.resize(depth);
    ltableAt.resize(depth + 1);
    const Role parent = roles[depth - 1];
    const std::u16string_view name = e.InNoNamespace() ? e.Name() : std::u16string_view();
    const bool inLTables =
        parent == Role::InLTables || parent == Role::LTable || parent == Role::LColumns || parent == Role::LColumn;
    Role role = inLTables ? Role::InLTables : Role::Other;
    if (inLTables && name == u"ltable") {
      role = Role::LTable;
    } else {
      for (const Step& step : kSteps)
        if (step.parent == parent && step.name == name) role = step.role;
    }
    switch (role) {
      case Role::Table:
        Read(e, u"name", &c.tables.emplace_back().name);
        break;
      case Role::Column: {
        Catalogue::Column& column = c.tables.back().columns.emplace_back();
        Read(e, u"name", &column.name);
        Read(e, u"type", &column.type);
        break;
      }
      case Role::Key: {
        Catalogue::Key& key = c.tables.back().keys.emplace_back();
        Read(e, u"name", &key.name);
        Read(e, u"type", &key.type);
        Read(e, u"relatedTable", &key.relatedTable);
        break;
      }
      case Role::KeyColumn: {
        Catalogue::KeyColumn& column = c.tables.back().keys.back().columns.emplace_back();
        Read(e, u"name", &column.name);
        Read(e, u"relatedColumn", &column.relatedColumn);
        break;
      }
      case Role::LTable:
        ltableAt[depth] = c.ltables.size();
        Read(e, u"name", &c.ltables.emplace_back().name);
        break;
      case Role::LColumn:
        Read(e, u"name", &c.ltables[ltableAt[depth - 2]].lcolumns.emplace_back());
        break;
      case Role::Other:
        e.SkipChildren();
        break;
      default:
        break;
    }
    roles.push_back(role);
    return S_OK;
  }));
  return c;
}

void CheckSchema(IXMLDOMDocument* doc) {
  const Catalogue c = ReadCatalogue(doc);

  // Pass 1: table names.
  std::vector<std::u16string> tableNames;
  std::unordered_map<std::u16string, size_t> tableIndex;
  for (const auto& table : c.tables) {
    std::u16string name = Required(table.name);
    if (!tableIndex.emplace(name, tableNames.size()).second)
      Fail(LR_E_TABLE_RULE, u"table/@name='%S' is not unique.", {name});
    if (HasSlash(name)) Fail(LR_E_TABLE_RULE, u"table/@name='%S' must not contain '/'.", {name});
    tableNames.push_back(std::move(name));
  }

  // Pass 2: the columns of each table.
  std::vector<NameSet> columnNames(c.tables.size());
  for (size_t t = 0; t < c.tables.size(); ++t) {
    for (const auto& column : c.tables[t].columns) {
      std::u16string name = Required(column.name);
      if (!columnNames[t].insert(name).second)
        Fail(LR_E_COLUMN_RULE, u"column/@name='%S' is not unique.", {name});
      if (HasSlash(name))
        Fail(LR_E_COLUMN_RULE, u"column/@name='%S' must not contain '/'.", {name});
      if (!column.type.present)
        Fail(LR_E_COLUMN_RULE, u"column[@name='%S'] not contains @type.", {name});
      if (!IsAdoType(column.type.value))
        Fail(LR_E_COLUMN_RULE, u"column[@name='%S'] has unrecognized type.", {name});
    }
  }

  // Pass 3: the keys of each table.
  for (size_t t = 0; t < c.tables.size(); ++t) {
    NameSet keyNames;
    for (const auto& key : c.tables[t].keys) {
      std::u16string name = Required(key.name);
      if (!keyNames.insert(name).second)
        Fail(LR_E_COLUMN_RULE, u"key/@name='%S' is not unique.", {name});
      if (HasSlash(name)) Fail(LR_E_COLUMN_RULE, u"key/@name='%S' must not contain '/'.", {name});
      const LONG keyType = KeyType(key.type);
      for (const auto& keyColumn : key.columns) {
        const std::u16string& columnName = keyColumn.name.value;
        const bool hasName = keyColumn.name.present;
        if (keyType == 1 || keyType == 2) {
          if (!hasName || !columnNames[t].count(columnName))
            Fail(LR_E_KEY_RULE, u"key/@name='%S' refers to wrong column.", {name});
        }
        if (keyType == 2) {
          bool found = key.relatedTable.present && keyColumn.relatedColumn.present;
          if (found) {
            auto it = tableIndex.find(key.relatedTable.value);
            found = it != tableIndex.end() && columnNames[it->second].count(keyColumn.relatedColumn.value);
          }
          if (!found) Fail(LR_E_KEY_RULE, u"key/@name='%S' refers to wrong column.", {name});
        }
        if (hasName && HasSlash(columnName))
          Fail(LR_E_KEY_RULE, u"key[@name='%S']/columns/column[@name='%S'] must not contain '/'.",
               {name, columnName});
      }
    }
  }

  // Pass 4: linked tables at any depth.
  for (const auto& ltable : c.ltables) {
    std::u16string name = Required(ltable.name);
    auto table = tableIndex.find(name);
    if (table == tableIndex.end())
      Fail(LR_E_LTABLE_RULE, u"ltable/@name='%S' refers to wrong table.", {name});
    NameSet seen;
    for (const auto& lcolumn : ltable.lcolumns) {
      std::u16string columnName = Required(lcolumn);
      if (!seen.insert(columnName).second)
        Fail(LR_E_LCOLUMN_RULE, u"ltable[@name='%S']/lcolumn[@name='%S'] is not unique.",
             {name, columnName});
      if (!columnNames[table->second].count(columnName))
        Fail(LR_E_LCOLUMN_RULE, u"ltable[@name='%S']/lcolumn[@name='%S'] refers to wrong column.",
             {name, columnName});
    }
  }
}

void CheckFunctionDefs(IXMLDOMNode* functiondefs) {
  NameSet names;
  for (const auto& def : Select(functiondefs, u"functiondef")) {
    std::u16string name = Required(def, u"name");
    if (!names.insert(name).second)
      Fail(LR_E_FUNCTIONDEF_RULE, u"functiondef/@name='%S' is not unique.", {name});
    if (HasSlash(name))
      Fail(LR_E_FUNCTIONDEF_RULE, u"functiondef/@name='%S' must not contain '/'.", {name});
    if (Optional(def, u"kind") == u"logoperator" && SelectOne(def, u"operanddefs"))
      Fail(LR_E_FUNCTIONDEF_RULE,
           u"logoperator can't have <operanddefs> (functiondef[@name='%S'].", {name});
    Nodes operanddefs = Select(def, u"operanddefs/operanddef");
    for (size_t i = 0; i < operanddefs.size(); ++i) {
      std::u16string kinds = Optional(operanddefs[i], u"allowedKinds");
      std::vector<std::u16string> types = Words(Optional(operanddefs[i], u"allowedTypes"));
      if (i == 0) {
        if (kinds != u"field")
          Fail(LR_E_FUNCTIONDEF_RULE,
               u"first (pivot) operand must have 'field' kind in functiondef[@name='%S'].",
               {name});
        bool typesOk = !types.empty();
        for (const auto& w : types)
          if (!(w == u"N" || w == u"S" || w == u"D" || w == u"B" || IsAdoType(w))) typesOk = false;
        if (!typesOk)
          Fail(LR_E_OPERANDDEF_RULE,
               u"unrecognized types in operanddef/@allowedTypes in functiondef[@name='%S'].",
               {name});
        continue;
      }
      std::vector<std::u16string> kindWords = Words(kinds);
      bool kindsOk = !kindWords.empty();
      for (const auto& w : kindWords)
        if (w != u"field" && w != u"const") kindsOk = false;
      if (!kindsOk)
        Fail(LR_E_OPERANDDEF_RULE,
             u"wrong format of operanddef/@allowedKinds in functiondef[@name='%S'].", {name});
      if (types.empty())
        Fail(LR_E_OPERANDDEF_RULE,
             u"wrong format of operanddef/@allowedType in functiondef[@name='%S'].", {name});
      if (types.size() > 1)
        Fail(LR_E_OPERANDDEF_RULE,
             u"only one type allowed for nonpivot operand in functiondef[@name='%S'].", {name});
      if (types[0] != u"pivot" && !IsAdoType(types[0]))
        Fail(LR_E_OPERANDDEF_RULE, u"unrecognized ado type in functiondef[@name='%S'].", {name});
    }
  }
}

// The first element of each oid among the nodes.
std::unordered_map<std::u16string, CComPtr<IXMLDOMNode>> ByOid(const Nodes& nodes) {
  std::unordered_map<std::u16string, CComPtr<IXMLDOMNode>> map;
  for (const auto& node : nodes) {
    std::u16string oid;
    if (Attribute(node, u"oid", &oid)) map.emplace(std::move(oid), node);
  }
  return map;
}

// Of the lcolumns that schema/ltables//lcolumn selects in doc, the first
// of each of the oids asked for, walked without a node object for the
// others.
std::unordered_map<std::u16string, CComPtr<IXMLDOMNode>> LColumnsByOid(IXMLDOMDocument* doc, const NameSet& oids) {
  std::unordered_map<std::u16string, CComPtr<IXMLDOMNode>> map;
  CComQIPtr<IXMLDOMNode> top(doc);
  if (!top) throw lr::com_error(E_FAIL);
  std::u16string oid;
  Check(lr::xml::ForEachElement(top, [&](lr::xml::WalkedElement& e) -> HRESULT {
    const size_t depth = e.Depth();
    const std::u16string_view name = e.InNoNamespace() ? e.Name() : std::u16string_view();
    if (depth == 1 && name != u"schema") e.SkipChildren();
    if (depth == 2 && name != u"ltables") e.SkipChildren();
    if (depth < 3 || name != u"lcolumn") return S_OK;
    HRESULT hr = e.Attribute(u"oid", &oid);
    if (hr != S_OK || !oids.count(oid) || map.count(oid)) return FAILED(hr) ? hr : S_OK;
    CComPtr<IXMLDOMElement> element;
    hr = e.Element(&element);
    if (SUCCEEDED(hr)) map.emplace(oid, CComPtr<IXMLDOMNode>(element));
    return hr;
  }));
  return map;
}

// What //function selects from node: every function element of node's
// document, in document order.
Nodes Functions(IXMLDOMNode* node) {
  CComPtr<IXMLDOMNode> top(node);
  for (;;) {
    CComPtr<IXMLDOMNode> up;
    Check(top->get_parentNode(&up));
    if (!up) break;
    top = up;
  }
  DOMNodeType type = NODE_INVALID;
  Check(top->get_nodeType(&type));
  // A tree that does not stand in its document: the expression says what
  // the root is.
  if (type != NODE_DOCUMENT) return Select(node, u"//function");
  Nodes functions;
  Check(lr::xml::ForEachElement(top, [&](lr::xml::WalkedElement& e) -> HRESULT {
    if (!e.InNoNamespace() || e.Name() != u"function") return S_OK;
    CComPtr<IXMLDOMElement> element;
    HRESULT hr = e.Element(&element);
    if (SUCCEEDED(hr)) functions.emplace_back(element);
    return hr;
  }));
  return functions;
}

void CheckQuery(IXMLDOMDocument* doc, IXMLDOMNode* query) {
  // The selection.
  Nodes selcolumns = Select(query, u"selected/selcolumn");
  if (!selcolumns.empty()) {
    NameSet refs;
    for (const auto& selcolumn : selcolumns) {
      std::u16string ref;
      if (Attribute(selcolumn, u"ref", &ref)) refs.insert(std::move(ref));
    }
    auto lcolumns = LColumnsByOid(doc, refs);
    refs.clear();
    CComPtr<IXMLDOMNode> queryRoot;
    for (size_t i = 0; i < selcolumns.size(); ++i) {
      std::u16string ref = Required(selcolumns[i], u"ref");
      if (!refs.insert(ref).second) Fail(LR_E_QUERY_RULE, u"selected columns must be unique.");
      auto it = lcolumns.find(ref);
      if (it == lcolumns.end())
        Fail(LR_E_QUERY_RULE, u"selected column not exists in schema, lcolumn oid='%S'.", {ref});
      CComPtr<IXMLDOMNode> root =
          SelectOne(it->second, u"ancestor::ltable[parent::ltables[parent::schema]]");
      if (i == 0) {
        queryRoot = root;
      } else if (root.p != queryRoot.p) {
        Fail(LR_E_QUERY_RULE,
             u"selected column does not belong to query root, lcolumn oid='%S'.", {ref});
      }
    }
  }

  // The conditions: every function element of the query's document.
  Nodes functions = Functions(query);
  if (functions.empty()) return;
  auto defs = ByOid(Select(doc, u"schema/functiondefs/functiondef"));
  for (const auto& function : functions) {
    std::u16string fdefid = Required(function, u"fdefid");
    auto it = defs.find(fdefid);
    if (it == defs.end())
      Fail(LR_E_QUERY_RULE, u"no function definition with such oid='%S'.", {fdefid});
    if (Optional(it->second, u"kind") == u"logoperator") continue;
    if (Select(function, u"operands/operand").size() !=
        Select(it->second, u"operanddefs/operanddef").size())
      Fail(LR_E_QUERY_RULE,
           u"number of operands in function and in function definition doesn't match, "
           u"functiondef/@oid='%S'.",
           {fdefid});
  }
}

}  // namespace

HRESULT ReportSchemaError(HRESULT hr, std::u16string_view message) {
  std::u16string text(message);
  return lr::ReportError(kSchemaErrorSource, text.c_str(), IID_ISchema, hr);
}

HRESULT ValidateSchemaDocument(IXMLDOMDocument* doc) {
  if (!doc) return E_POINTER;
  return Run([&] { CheckSchema(doc); });
}

HRESULT ValidateFunctionDefsElement(IXMLDOMNode* functiondefs) {
  if (!functiondefs) return E_POINTER;
  return Run([&] { CheckFunctionDefs(functiondefs); });
}

HRESULT ValidateQueryElement(IXMLDOMDocument* doc, IXMLDOMNode* query) {
  if (!doc || !query) return E_POINTER;
  return Run([&] { CheckQuery(doc, query); });
}
