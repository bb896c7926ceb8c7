// Connection strings, declared types and the order of a catalogue: the
// parts both back ends share.
#include <algorithm>
#include <cwctype>
#include <set>

#include "catalog.h"

namespace lr::db {
namespace {

// Splits connection strings into entries, maps declared SQL types to ADO type numbers, and brings
// the tables and keys of a catalogue into their final order. Reading a connection string and
// stripping its secrets rest on the same splitter, so both agree on where an entry begins and
// ends. Case is folded for ASCII letters only; other characters compare as they are. Key handling
// reads the table's name and column descriptions, so these have to be filled in before the keys
// are normalised.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One "key=value" entry of a connection string as it stands in the text.
struct Entry {
  // A view into the text given to SplitEntries, which must outlive the entry. It keeps the
  // spelling and spacing of the entry, so it can be written back unchanged.
  std::u16string_view raw;  // the whole entry, without its ";"
  std::u16string key;       // trimmed
  std::u16string value;     // trimmed, quotes or braces taken off
  char16_t quote = 0;       // '{', '"', '\'' or 0
};

// An entry without "=" becomes a key with an empty value, and blank entries such as the one in
// "a=1;;b=2" are dropped.
std::vector<Entry> SplitEntries(std::u16string_view text) {
  std::vector<Entry> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    Entry e;
    size_t eq = std::u16string_view::npos;
    while (i < text.size() && text[i] != u';' && text[i] != u'=') ++i;
    if (i < text.size() && text[i] == u'=') {
      eq = i++;
      while (i < text.size() && IsBlank(text[i])) ++i;
      char16_t open = i < text.size() ? text[i] : 0;
      if (open == u'{' || open == u'"' || open == u'\'') {
        char16_t close = open == u'{' ? u'}' : open;
        e.quote = open;
        ++i;
        // Within quotes or braces a ";" is ordinary text and a doubled closing character stands
        // for one: "{a}};b}" gives "a};b". Without a closing character the value runs to the end
        // of the text.
        while (i < text.size()) {
          if (text[i] == close) {
            if (i + 1 < text.size() && text[i + 1] == close) {
              e.value += close;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          e.value += text[i++];
        }
      }
      size_t valueStart = i;
      while (i < text.size() && text[i] != u';') ++i;
      if (!e.quote) e.value = std::u16string(Trim(text.substr(valueStart, i - valueStart)));
    }
    e.raw = text.substr(start, i - start);
    e.key = std::u16string(Trim(text.substr(start, (eq == std::u16string_view::npos ? i : eq) - start)));
    if (!Trim(e.raw).empty()) out.push_back(std::move(e));
    if (i < text.size()) ++i;  // the ";"
  }
  return out;
}

// Blanks, underscores and hyphens are dropped before comparing, so "Database Password" and
// "pass_word" both count as secret. The endings catch keys that carry a prefix.
bool IsSecretKey(const std::u16string& key) {
  std::u16string k;
  for (char16_t c : key)
    if (!IsBlank(c) && c != u'_' && c != u'-') k += static_cast<char16_t>(c < 0x80 ? std::towlower(c) : c);
  auto endsWith = [&](std::u16string_view tail) {
    return k.size() >= tail.size() && k.compare(k.size() - tail.size(), tail.size(), tail) == 0;
  };
  return k == u"pwd" || endsWith(u"password") || endsWith(u":pwd") || k == u"passwd";
}

// The reverse of the unquoting in SplitEntries: only the closing character is doubled, so an
// opening brace inside braces stays single.
std::u16string Quote(const std::u16string& value, char16_t open) {
  char16_t close = open == u'{' ? u'}' : open;
  std::u16string out(1, open);
  for (char16_t c : value) {
    out += c;
    if (c == close) out += c;
  }
  out += close;
  return out;
}

}  // namespace

std::u16string ToLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c < 0x80) c = static_cast<char16_t>(std::towlower(c));
  return out;
}

// When a key occurs twice, in whatever case, the later value replaces the earlier one.
ConnectionParts ParseConnectionString(std::u16string_view text) {
  ConnectionParts parts;
  for (const Entry& e : SplitEntries(text)) parts[ToLower(e.key)] = e.value;
  return parts;
}

std::u16string RemoveConnectionSecrets(std::u16string_view connectionString) {
  std::u16string out;
  for (const Entry& e : SplitEntries(connectionString)) {
    if (IsSecretKey(e.key)) continue;
    if (!out.empty()) out += u';';
    if (e.quote && e.value.find(u'=') != std::u16string::npos) {
      // A value that is a connection string of its own ("Extended
      // Properties" and the like) loses its secrets too.
      size_t eq = e.raw.find(u'=');
      out += std::u16string(e.raw.substr(0, eq + 1));
      out += Quote(RemoveConnectionSecrets(e.value), e.quote);
    } else {
      out += std::u16string(e.raw);
    }
  }
  return out;
}

DeclaredType MapDeclaredType(std::u16string_view declared) {
  std::u16string text;
  for (char16_t c : declared) text += static_cast<char16_t>(c < 0x80 ? std::towupper(c) : c);
  DeclaredType t;
  // The name, and up to two numbers in brackets.
  size_t open = text.find(u'(');
  std::u16string name(Trim(std::u16string_view(text).substr(0, open)));
  std::vector<LONG32> args;
  if (open != std::u16string::npos) {
    // -1 means that no digit has been seen since the bracket or the last comma. "VARCHAR(MAX)"
    // therefore yields no number and is treated like a VARCHAR without a length.
    LONG32 n = -1;
    for (size_t i = open + 1; i < text.size() && text[i] != u')'; ++i) {
      char16_t c = text[i];
      if (c >= u'0' && c <= u'9') {
        // A number too large for the catalogue's values stays at the largest.
        const LONG32 digit = c - u'0';
        if (n < 0) n = 0;
        // Tests before multiplying, so the sum cannot overflow: 214748364 followed by 7 gives
        // exactly 2147483647, followed by 8 it is held at that limit.
        n = n > (INT32_MAX - digit) / 10 ? INT32_MAX : n * 10 + digit;
      } else if (c == u',') {
        args.push_back(n < 0 ? 0 : n);
        n = -1;
      }
    }
    if (n >= 0) args.push_back(n);
  }
  auto has = [&](std::u16string_view part) { return name.find(part) != std::u16string::npos; };
  LONG32 length = args.empty() ? 0 : args[0];
  // The order of the tests matters. BIGINT, SMALLINT and TINYINT contain INT and must be caught
  // before the general INT test, and the exact CHAR names must come before the test for any name
  // with CHAR.
  if (name == u"BIGINT" || name == u"INT8") t.type = 20;
  else if (name == u"SMALLINT" || name == u"INT2") t.type = 2;
  else if (name == u"TINYINT") t.type = 16;
  else if (has(u"INT")) t.type = 3;  // SQLite: any name with INT is an integer
  else if (name == u"CHAR" || name == u"NCHAR" || name == u"CHARACTER" || name == u"NATIVE CHARACTER") {
    t.type = 130;
    t.definedSize = length ? length : 1;
  } else if (has(u"CHAR")) {  // VARCHAR, NVARCHAR, CHARACTER VARYING, VARYING CHARACTER
    t.type = length ? 202 : 203;
    t.definedSize = length;
  } else if (has(u"CLOB") || has(u"TEXT")) t.type = 203;
  else if (name == u"BINARY") {
    t.type = 128;
    t.definedSize = length ? length : 1;
  } else if (name == u"VARBINARY") {
    t.type = length ? 204 : 205;
    t.definedSize = length;
  } else if (has(u"BLOB") || name == u"BYTEA" || name.empty()) t.type = 205;
  else if (has(u"REAL") || has(u"FLOA") || has(u"DOUB")) t.type = 5;  // SQLite's REAL: 8-byte floats
  else if (name == u"DATE") t.type = 133;
  else if (name == u"TIME") t.type = 134;
  else if (has(u"TIMESTAMP") || name == u"DATETIME") t.type = 135;
  else if (name == u"BOOLEAN" || name == u"BOOL" || name == u"BIT") t.type = 11;
  else if (name == u"UUID" || name == u"GUID" || name == u"UNIQUEIDENTIFIER") t.type = 72;
  else if (name == u"MONEY" || name == u"CURRENCY") t.type = 6;
  else if (name == u"DECIMAL" || name == u"NUMERIC") {
    t.type = name == u"DECIMAL" ? 14 : 131;
    t.precision = length;
    t.numericScale = args.size() > 1 ? args[1] : 0;
  } else {
    t.type = 131;  // SQLite gives every other declared type numeric affinity
  }
  return t;
}

// CHAR and BINARY (130 and 128) count as fixed, and so does a type number not listed here, -1
// included.
bool IsFixedLengthType(LONG32 t) {
  switch (t) {
    case 200: case 201: case 202: case 203: case 204: case 205: case 8:
      return false;
    default:
      return true;
  }
}

// For a table "orders" with a foreign key on "customer_id" this gives "orders_customer_id_fkey";
// several columns are joined in key order. A primary key ignores its columns.
std::u16string DefaultKeyName(const std::u16string& table, const KeyData& key) {
  std::u16string name = table;
  if (key.type == kKeyPrimary) return name + u"_pkey";
  for (const ColumnData& c : key.columns) name += u"_" + c.name;
  return name + (key.type == kKeyForeign ? u"_fkey" : u"_key");
}

// Names compare by UTF-16 code unit, so "Zeta" comes before "alpha". With the default empty
// schema, tables without a schema count as the connection's own.
void SortTables(CatalogData* catalog, const std::u16string& ownSchema) {
  std::stable_sort(catalog->begin(), catalog->end(), [&](const TableData& a, const TableData& b) {
    const bool aOwn = a.schema == ownSchema, bOwn = b.schema == ownSchema;
    if (aOwn != bOwn) return aOwn;
    return a.name < b.name;
  });
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// The zero character keeps schema and name apart, so "a" with "bc" and "ab" with "c" get different
// keys. The map stores pointers to the elements: sorting or growing the catalogue would invalidate
// them.
CatalogNames::CatalogNames(const CatalogData& catalog) {
  for (const TableData& t : catalog) byFolded_[t.schema + u'\0' + ToLower(t.name)].push_back(&t);
}

const TableData* CatalogNames::Find(const std::u16string& schema, const std::u16string& name) const {
  auto it = byFolded_.find(schema + u'\0' + ToLower(name));
  if (it == byFolded_.end()) return nullptr;
  // An exact match wins. With "Orders" and "ORDERS" both present, a search for "orders" finds two
  // candidates and gives null instead of picking one.
  for (const TableData* t : it->second)
    if (t->name == name) return t;
  return it->second.size() == 1 ? it->second.front() : nullptr;
}

std::u16string CatalogNames::Spelling(const std::u16string& schema, const std::u16string& name) const {
  const TableData* t = Find(schema, name);
  return t ? t->name : name;
}

// Missing names are made up before sorting, because the name is part of the sort order. A key
// column without a table column of exactly its name keeps the description it came with.
void NormalizeKeys(TableData* table) {
  TableData& t = *table;
  for (KeyData& k : t.keys) {
    if (k.name.empty()) k.name = DefaultKeyName(t.name, k);
    // A key column describes the table's column of that name.
    for (ColumnData& kc : k.columns) {
      for (const ColumnData& c : t.columns) {
        if (c.name != kc.name) continue;
        kc.type = c.type;
        kc.attributes = c.attributes;
        kc.definedSize = c.definedSize;
        kc.precision = c.precision;
        kc.numericScale = c.numericScale;
        break;
      }
    }
  }
  auto rank = [](LONG32 type) { return type == kKeyPrimary ? 0 : type == kKeyForeign ? 1 : 2; };
  std::stable_sort(t.keys.begin(), t.keys.end(), [&](const KeyData& a, const KeyData& b) {
    if (rank(a.type) != rank(b.type)) return rank(a.type) < rank(b.type);
    return a.name < b.name;
  });
  // Names made up for keys that had none stay unique within the table.
  std::set<std::u16string> seen;
  for (KeyData& k : t.keys) {
    std::u16string base = k.name;
    // The insertion in the condition both tests and reserves the name. Suffixes are added to the
    // original name, so three keys called "k" become "k", "k1" and "k2".
    for (int suffix = 1; !seen.insert(k.name).second; ++suffix) {
      std::string n = std::to_string(suffix);
      k.name = base + std::u16string(n.begin(), n.end());
    }
  }
}

}  // namespace lr::db
