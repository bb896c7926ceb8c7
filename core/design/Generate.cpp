// Schema generation from a live database: ISchema::Generate reads the
// catalogue through the ADOX objects of an open ADO connection, builds a
// new schema document through the DOM beside the control's own, checks it
// as loading would, and only then puts it in place.
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "model/AdoTypes.h"
#include "model/DomHelpers.h"
#include "model/LTablesBuilder.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "model/SchemaValidation.h"

namespace {

using lr::com_error;

// {ADOX property, attribute} pairs, in the order the attributes are written.
constexpr AttributeListRow TableAttributeMap[] = {{u"Name", u"name"},
                                                 {u"Type", u"type"},
                                                 {u"DateCreated", u"dateCreated"},
                                                 {u"DateModified", u"dateModified"},
                                                 {nullptr, nullptr}};
constexpr AttributeListRow ColumnAttributeMap[] = {{u"Name", u"name"},
                                                  {u"Attributes", u"attributes"},
                                                  {u"DefinedSize", u"definedSize"},
                                                  {u"Precision", u"precison"},
                                                  {nullptr, nullptr}};
constexpr AttributeListRow KeyAttributeMap[] = {{u"Name", u"name"},
                                               {u"Type", u"type"},
                                               {u"RelatedTable", u"relatedTable"},
                                               {u"UpdateRule", u"updateRule"},
                                               {u"DeleteRule", u"deleteRule"},
                                               {nullptr, nullptr}};
constexpr AttributeListRow KeyColumnAttributeMap[] = {
    {u"Name", u"name"}, {u"RelatedColumn", u"relatedColumn"}, {nullptr, nullptr}};

// The attributes of one catalogue object, as text (ReadAttributeValues): a
// property that cannot be read gives the empty value, a null leaves the
// attribute out.
struct Attributes {
  std::vector<AttributeValue> values;
  std::u16string Get(std::u16string_view attribute) const {
    for (const auto& [name, value] : values)
      if (attribute == name) return value;
    return {};
  }
};

void Check(HRESULT hr) {
  if (FAILED(hr)) throw com_error(hr);
}

Attributes ReadAttributes(IDispatch* object, const AttributeListRow* map) { return {ReadAttributeValues(object, map)}; }

// What the catalogue gave, before it is written.
struct KeyColumnRead {
  Attributes attributes;
};
struct KeyRead {
  Attributes attributes;
  LONG type = 0;
  std::u16string relatedSchema;
  std::vector<KeyColumnRead> columns;
};
struct ColumnRead {
  Attributes attributes;
  LONG type = 0;
};
struct TableRead {
  Attributes attributes;
  std::u16string schema;
  std::vector<ColumnRead> columns;
  std::vector<KeyRead> keys;
  std::u16string columnsError;  // why its columns could not all be read
  std::u16string keysError;     // why its keys could not all be read
};

bool HasSlash(const std::u16string& s) { return s.find(u'/') != std::u16string::npos; }

// Why a name cannot stand in the document; empty when it can.
std::u16string NameProblem(const std::u16string& name) {
  if (HasSlash(name)) return u"\"/\" in its name";
  if (HasNonXmlCharacter(name)) return u"a character XML cannot hold in its name";
  return {};
}

std::u16string Quoted(const std::u16string& s) { return u"'" + s + u"'"; }

std::u16string U16(size_t n) {
  std::string text = std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

// The type names a column of the schema document may carry.
bool IsDocumentType(const std::u16string& name) {
  static const std::set<std::u16string> kNoDocumentType = {u"",        u"Empty",       u"IDispatch",  u"Error",
                                                           u"Variant", u"IUnknown",    u"UserDefined", u"Chapter",
                                                           u"PropVariant", u"VarNumeric"};
  return !kNoDocumentType.count(name);
}

std::u16string TypeName(LONG type) {
  CComBSTR name;
  name.Attach(AdoTypeName(type));
  return std::u16string(name.m_str ? name.m_str : u"", name.Length());
}

CComPtr<IXMLDOMElement> AppendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const char16_t* name) {
  CComPtr<IXMLDOMElement> element;
  Check(doc->createElement(CComBSTR(name), &element));
  CComPtr<IXMLDOMNode> added;
  Check(parent->appendChild(element, &added));
  return element;
}

void SetAttributes(IXMLDOMElement* element, const Attributes& attributes) {
  for (const auto& [name, value] : attributes.values) Check(SetAttributeText(element, name, value.c_str()));
}

std::u16string View(BSTR s) { return std::u16string(s ? s : u"", SysStringLen(s)); }

// The description of the error information on the thread (taking it), or
// the text of the HRESULT.
std::u16string ThreadError(HRESULT hr) {
  CComPtr<IErrorInfo> info;
  CComBSTR text;
  if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&text);
  if (text.Length()) return View(text);
  return com_error(hr).ErrorMessage();
}

// Calls fn with each item of an ADOX collection, by zero-based position.
template <class Item, class Collection, class Fn>
void ForEachItem(Collection* collection, Fn fn) {
  LONG count = 0;
  Check(collection->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    CComPtr<Item> item;
    Check(collection->get_Item(CComVariant(i), &item));
    fn(item.p);
  }
}

}  // namespace

STDMETHODIMP CSchema::Generate(IDispatch* ADOConnection, BSTR TablesFilter, ::JoinsFilter JoinsFilter,
                               VARIANT_BOOL IncludeKeyColumns) {
  LR_TRY
  // The connection first: nothing is read from anything else.
  if (!ADOConnection) return Error(u"no ADO connection given.", E_POINTER);
  CComQIPtr<IAdoConnection> connection(ADOConnection);
  if (!connection) return Error(u"the object given is not an ADO connection.", E_POINTER);

  CComPtr<IAdoxCatalog> catalog;
  Check(catalog.CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL));
  Check(catalog->put_ActiveConnection(CComVariant(static_cast<IDispatch*>(ADOConnection))));
  const std::u16string filter = View(TablesFilter);

  // Read the catalogue. A failure of the catalogue ends the generation with
  // its error (and its error information); nothing is silently cut short.
  CComPtr<IAdoxTables> tables;
  Check(catalog->get_Tables(&tables));
  std::vector<TableRead> read;
  std::vector<std::u16string> unreadable;  // keys left out when their columns failed
  ForEachItem<IAdoxTable>(tables.p, [&](IAdoxTable* table) {
    CComBSTR name;
    Check(table->get_Name(&name));
    if (!filter.empty() && !lr::ltables::MatchesTablesFilter(filter, View(name))) return;
    TableRead t;
    t.attributes = ReadAttributes(table, TableAttributeMap);
    CComBSTR schemaName;
    if (SUCCEEDED(table->get_Schema(&schemaName))) t.schema = View(schemaName);
    // An error while one table's columns or keys are read ends only that
    // list; the rest of the catalogue goes on.
    try {
      CComPtr<IAdoxColumns> columns;
      Check(table->get_Columns(&columns));
      ForEachItem<IAdoxColumn>(columns.p, [&](IAdoxColumn* column) {
        ColumnRead col;
        col.attributes = ReadAttributes(column, ColumnAttributeMap);
        Check(column->get_Type(&col.type));
        t.columns.push_back(std::move(col));
      });
    } catch (const com_error& e) {
      t.columnsError = ThreadError(e.Error());
    }
    try {
      CComPtr<IAdoxKeys> keys;
      Check(table->get_Keys(&keys));
      ForEachItem<IAdoxKey>(keys.p, [&](IAdoxKey* key) {
        KeyRead kr;
        Check(key->get_Type(&kr.type));
        try {
          if (kr.type == adKeyForeign) {
            CComBSTR related, relatedSchema;
            Check(key->get_RelatedTable(&related));
            if (!filter.empty() && !lr::ltables::MatchesTablesFilter(filter, View(related))) return;
            if (SUCCEEDED(key->get_RelatedSchema(&relatedSchema))) kr.relatedSchema = View(relatedSchema);
          }
        } catch (const com_error& e) {
          ThreadError(e.Error());
          return;  // a foreign key whose related table cannot be read or tested
        }
        kr.attributes = ReadAttributes(key, KeyAttributeMap);
        // A key whose columns cannot all be read would join on part of
        // its columns: it is left out, and named.
        try {
          CComPtr<IAdoxColumns> keyColumns;
          Check(key->get_Columns(&keyColumns));
          ForEachItem<IAdoxColumn>(keyColumns.p, [&](IAdoxColumn* column) {
            kr.columns.push_back({ReadAttributes(column, KeyColumnAttributeMap)});
          });
        } catch (const com_error& e) {
          std::u16string table = t.attributes.Get(u"name");
          unreadable.push_back(u"key " + Quoted(table) + u"." + Quoted(kr.attributes.Get(u"name")) +
                               u" (its columns cannot be read: " + ThreadError(e.Error()) + u")");
          return;
        }
        if (!kr.columns.empty()) t.keys.push_back(std::move(kr));
      });
    } catch (const com_error& e) {
      t.keysError = ThreadError(e.Error());  // the keys read so far stay
    }
    read.push_back(std::move(t));
  });

  // What the document cannot hold is left out and named: names with "/"
  // (object ids are paths of names), names given twice, columns whose type
  // has no name in the document format, tables left without columns, and
  // keys that would refer to something left out.
  // The catalogue gives the tables of the connection's own schema first,
  // so a table of another schema never takes the name of one of those.
  std::vector<std::u16string> omitted = std::move(unreadable);
  std::unordered_map<std::u16string, std::set<std::u16string>> kept;  // table -> its columns
  std::unordered_map<std::u16string, std::u16string> keptSchema;      // table -> its schema
  std::vector<bool> keepTable(read.size(), false);
  for (size_t i = 0; i < read.size(); ++i) {
    TableRead& t = read[i];
    std::u16string name = t.attributes.Get(u"name");
    std::u16string what = u"table " + Quoted(name);
    if (!t.schema.empty()) what += u" of schema " + Quoted(t.schema);
    if (std::u16string problem = NameProblem(name); !problem.empty()) {
      omitted.push_back(what + u" (" + problem + u")");
      continue;
    }
    if (kept.count(name)) {
      std::u16string other = keptSchema[name];
      omitted.push_back(what + u" (a second table of that name" +
                        (other.empty() ? std::u16string() : u", after the one of schema " + Quoted(other)) + u")");
      continue;
    }
    if (!t.columnsError.empty() && t.columns.empty()) {
      omitted.push_back(what + u" (its columns cannot be read: " + t.columnsError + u")");
      continue;
    }
    if (!t.columnsError.empty())
      omitted.push_back(u"columns of " + what + u" after the first " + U16(t.columns.size()) +
                        u" (they cannot be read: " + t.columnsError + u")");
    if (!t.keysError.empty())
      omitted.push_back(u"keys of " + what + u" after the first " + U16(t.keys.size()) +
                        u" (they cannot be read: " + t.keysError + u")");
    std::set<std::u16string> columnNames;
    std::vector<ColumnRead> columns;
    for (ColumnRead& c : t.columns) {
      std::u16string column = c.attributes.Get(u"name");
      std::u16string cwhat = u"column " + Quoted(name) + u"." + Quoted(column);
      if (std::u16string problem = NameProblem(column); !problem.empty()) omitted.push_back(cwhat + u" (" + problem + u")");
      else if (!IsDocumentType(TypeName(c.type))) omitted.push_back(cwhat + u" (a type with no ADO name)");
      else if (!columnNames.insert(column).second) omitted.push_back(cwhat + u" (a second column of that name)");
      else columns.push_back(std::move(c));
    }
    t.columns = std::move(columns);
    if (t.columns.empty()) {
      omitted.push_back(what + u" (no column it can hold)");
      continue;
    }
    kept.emplace(name, std::move(columnNames));
    keptSchema.emplace(name, t.schema);
    keepTable[i] = true;
  }
  for (size_t i = 0; i < read.size(); ++i) {
    if (!keepTable[i]) continue;
    TableRead& t = read[i];
    std::u16string table = t.attributes.Get(u"name");
    const std::set<std::u16string>& columns = kept[table];
    std::set<std::u16string> keyNames;
    std::vector<KeyRead> keys;
    for (KeyRead& k : t.keys) {
      std::u16string name = k.attributes.Get(u"name");
      std::u16string what = u"key " + Quoted(table) + u"." + Quoted(name);
      std::u16string related = k.attributes.Get(u"relatedTable");
      std::u16string reason;
      if (std::u16string problem = NameProblem(name); !problem.empty()) reason = problem;
      else if (keyNames.count(name)) reason = u"a second key of that name";
      else if (k.type == adKeyForeign && !kept.count(related)) reason = u"its table " + Quoted(related) + u" is left out";
      else if (k.type == adKeyForeign && !k.relatedSchema.empty() && keptSchema[related] != k.relatedSchema)
        reason = u"its table " + Quoted(related) + u" of schema " + Quoted(k.relatedSchema) + u" is left out";
      for (const KeyColumnRead& c : k.columns) {
        if (!reason.empty()) break;
        std::u16string column = c.attributes.Get(u"name");
        if (!NameProblem(column).empty()) reason = u"its column " + Quoted(column) + u" cannot be held";
        else if ((k.type == adKeyPrimary || k.type == adKeyForeign) && !columns.count(column))
          reason = u"its column " + Quoted(column) + u" is left out";
        else if (k.type == adKeyForeign && !kept[related].count(c.attributes.Get(u"relatedColumn")))
          reason = u"its related column " + Quoted(c.attributes.Get(u"relatedColumn")) + u" is left out";
      }
      if (!reason.empty()) {
        omitted.push_back(what + u" (" + reason + u")");
        continue;
      }
      keyNames.insert(name);
      keys.push_back(std::move(k));
    }
    t.keys = std::move(keys);
  }

  if (kept.empty()) {
    std::u16string text = u"no table of the database can be imported";
    for (size_t i = 0; i < omitted.size(); ++i) text += (i ? u"; " : u": ") + omitted[i];
    return Error(text + u".", E_FAIL);
  }

  // The new document, built aside through the DOM.
  CComPtr<IXMLDOMDocument2> doc;
  Check(CreateDocument(&doc));
  CComPtr<IXMLDOMElement> schema;
  Check(doc->createElement(CComBSTR(u"schema"), &schema));
  {
    CComPtr<IXMLDOMNode> added;
    Check(doc->appendChild(schema, &added));
  }
  CComBSTR connectionString;
  Check(connection->get_ConnectionString(&connectionString));
  Check(SetAttributeText(schema, u"connectionString",
                         lr::db::RemoveConnectionSecrets(View(connectionString)).c_str()));
  CComPtr<IXMLDOMElement> tablesElement = AppendElement(doc, schema, u"tables");
  for (size_t i = 0; i < read.size(); ++i) {
    if (!keepTable[i]) continue;
    const TableRead& t = read[i];
    CComPtr<IXMLDOMElement> table = AppendElement(doc, tablesElement, u"table");
    SetAttributes(table, t.attributes);
    CComPtr<IXMLDOMElement> columns = AppendElement(doc, table, u"columns");
    for (const ColumnRead& c : t.columns) {
      CComPtr<IXMLDOMElement> column = AppendElement(doc, columns, u"column");
      SetAttributes(column, c.attributes);
      Check(SetAttributeText(column, u"type", TypeName(c.type).c_str()));
    }
    CComPtr<IXMLDOMElement> keys = AppendElement(doc, table, u"keys");
    for (const KeyRead& k : t.keys) {
      CComPtr<IXMLDOMElement> key = AppendElement(doc, keys, u"key");
      SetAttributes(key, k.attributes);
      CComPtr<IXMLDOMElement> keyColumns = AppendElement(doc, key, u"columns");
      for (const KeyColumnRead& c : k.columns) {
        CComPtr<IXMLDOMElement> column = AppendElement(doc, keyColumns, u"column");
        SetAttributes(column, c.attributes);
      }
    }
  }
  AppendElement(doc, schema, u"ltables");
  CComPtr<IXMLDOMElement> query = AppendElement(doc, schema, u"query");
  AppendElement(doc, query, u"selected");
  // The root condition: the definition "and", its id built with the
  // delimiter in force.
  CComPtr<IXMLDOMElement> function = AppendElement(doc, query, u"function");
  std::u16string fdefid;
  Check(EncodeXmlName(std::u16string(u"functiondefs/functiondef") + m_cache.Delimiter() + u"and", &fdefid));
  Check(SetAttributeText(function, u"fdefid", fdefid.c_str()));
  Check(SetAttributeText(function, u"inverted", u"0"));
  AppendElement(doc, function, u"operands");
  // The default function definitions, whatever the old document held.
  {
    CComPtr<IXMLDOMElement> defaults;
    Check(m_funcDefsDoc->get_documentElement(&defaults));
    if (!defaults) return E_FAIL;
    CComPtr<IXMLDOMNode> copy;
    Check(defaults->cloneNode(VARIANT_TRUE, &copy));
    CComPtr<IXMLDOMNode> added;
    Check(schema->appendChild(copy, &added));
  }

  // Linked tables, for this generation with the caller's key-column choice.
  {
    lr::ltables::LTablesBuilder builder(doc, IncludeKeyColumns != VARIANT_FALSE);
    Check(builder.BuildLTables(TablesFilter, JoinsFilter));
  }

  // The checks of loading: the XML schema, then the rules over the ids.
  Check(doc->putref_schemas(CComVariant(static_cast<IDispatch*>(m_schemaCache.p))));
  CComPtr<IXMLDOMParseError> parseError;
  HRESULT hr = doc->validate(&parseError);
  if (hr != S_OK) {
    CComBSTR reason;
    if (parseError) parseError->get_reason(&reason);
    return Error(u"the generated schema document is not valid: " + View(reason), FAILED(hr) ? hr : E_FAIL);
  }
  CComVariant none;
  none.vt = VT_NULL;
  Check(doc->putref_schemas(none));
  Check(AssignObjectIds(schema, m_cache.Delimiter()));
  Check(ValidateSchema(doc));
  CComPtr<IXMLDOMNode> defsNode;
  Check(doc->selectSingleNode(CComBSTR(u"schema/functiondefs"), &defsNode));
  CComQIPtr<IXMLDOMElement> defs(defsNode);
  if (!defs) return E_FAIL;
  Check(ValidateFunctionDefs(doc, defs));
  Check(ValidateQuery(doc, query));

  // Everything holds: the new document takes the old one's place.
  m_doc = doc;
  m_loaded = true;
  ForgetKeptDocument();  // the next save writes the generated document
  m_selection.Clear();
  m_cache.DetachChildsFromCache(u"", true);
  Fire_SchemaLoaded();
  SetDirty(true);
  if (omitted.empty()) return S_OK;
  std::u16string text = u"left out what the schema document cannot hold: ";
  for (size_t i = 0; i < omitted.size(); ++i) text += (i ? u"; " : u"") + omitted[i];
  return Error(text + u".", S_FALSE);
  LR_CATCH_RETURN
}
