// Fuzz target: IQuery::load of a query file (raw bytes from a stream) into
// a Schema control that holds a schema document, then the query's SQL.
//
// Invariants:
// - a load that fails leaves the document as it was, to the byte;
// - a query that loads gives its SQL (or an error, never a crash), saves,
//   loads back and gives the same SQL and saves to the same text;
// - the SQL is the statement its four clause members give (or fails with
//   the code of the first member that fails);
// - the whole document saves, loads into a second control and saves to the
//   same text.
// After a NUL byte (which no query file holds) the rest of the input is a
// script of edits through the interfaces, one every few bytes: new
// conditions and chains of nested groups, operand values (texts of any
// characters, doubles of any bits, columns), definitions (also those of
// another control), deletes, Clear, Inverted, moves and kinds. Whatever the
// target built or loaded:
// - a schema save that succeeds loads into a second control, gives the same
//   SQL and saves to the same text;
// - a query save that succeeds loads back and gives the same SQL;
// - a persisted save that succeeds loads into a second control as that same
//   document, not as the placeholder, and gives the same SQL;
// - a constant that an operand took reads back as a value.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SchemaHarness.h"
#include "com/dl.h"
#include "model/ObjectIds.h"
#include "query/FunctionDef.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

lrfuzz::SchemaHarness* g_harness = nullptr;

CComPtr<IQuery> Query() {
  CComPtr<IQuery> query;
  HRESULT hr = g_harness->schema->get_Query(&query);
  LR_FUZZ_CHECK(hr == S_OK && query, "no query object: " + lrfuzz::Hex(hr));
  return query;
}

// The SQL, or the failure's code as text: both must stay the same.
std::u16string Sql(IQuery* query) {
  CComBSTR sql;
  HRESULT hr = query->get_SQL(&sql);
  SetErrorInfo(0, nullptr);
  if (FAILED(hr)) return u"<" + lr::Utf8ToUtf16Lossy(lrfuzz::Hex(hr)) + u">";
  return lrfuzz::Str(sql);
}

// The statement of the four clause members, or the code of the first that
// fails, as Sql gives them.
std::u16string Composed(IQuery* query, bool formatOutput) {
  using Member = HRESULT (STDMETHODCALLTYPE IQuery::*)(BSTR*);
  std::u16string parts[4];
  const Member members[4] = {&IQuery::get_SQLselect, &IQuery::get_SQLfrom, &IQuery::get_SQLwhere,
                             &IQuery::get_SQLorder};
  std::u16string* part = parts;
  for (const Member member : members) {
    CComBSTR text;
    HRESULT hr = (query->*member)(&text);
    SetErrorInfo(0, nullptr);
    if (FAILED(hr)) return u"<" + lr::Utf8ToUtf16Lossy(lrfuzz::Hex(hr)) + u">";
    *part = lrfuzz::Str(text);
    if (part == parts && parts[0].empty()) return u"";
    ++part;
  }
  const std::u16string nl = formatOutput ? u"\r\n" : u"";
  std::u16string statement = u"SELECT " + nl + parts[0] + u" " + nl + u"FROM " + nl + parts[1] + u" ";
  if (!parts[2].empty()) statement += nl + u"WHERE " + nl + parts[2] + u" ";
  if (!parts[3].empty()) statement += nl + u"ORDER BY " + parts[3];
  return statement;
}

std::string SavedQuery(IQuery* query) {
  CComPtr<IStream> out;
  LR_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &out) == S_OK, "no stream");
  HRESULT hr = query->save(lrfuzz::StreamVariant(out));
  LR_FUZZ_CHECK(hr == S_OK, "a loaded query does not save: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError());
  return lrfuzz::StreamBytes(out);
}

// The bytes of the edit script, read one at a time (zero once used up).
class Script {
 public:
  Script(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool More() const { return n_ > 0; }
  uint8_t Next() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  template <class T>
  T Bits() {
    unsigned char raw[sizeof(T)];
    for (unsigned char& b : raw) b = Next();
    T value;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

// The conditions of the tree, root first, in document order (at most cap).
std::vector<CComPtr<IFunction>> Conditions(IFunction* root, size_t cap) {
  std::vector<CComPtr<IFunction>> out{CComPtr<IFunction>(root)};
  for (size_t i = 0; i < out.size() && out.size() < cap; ++i) {
    CComPtr<IOperands> list;
    LONG count = 0;
    if (FAILED(out[i]->get_Operands(&list)) || FAILED(list->get_Count(&count))) continue;
    for (LONG k = 1; k <= count && out.size() < cap; ++k) {
      CComPtr<IOperand> operand;
      CComVariant value;
      if (FAILED(list->get_Item(CComVariant(k), &operand)) || FAILED(operand->get_Value(&value))) continue;
      CComQIPtr<IFunction> sub(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
      if (sub) out.push_back(CComPtr<IFunction>(sub.p));
    }
  }
  SetErrorInfo(0, nullptr);
  return out;
}

CComPtr<IFunctionDef> Definition(ISchema* control, uint8_t pick) {
  CComPtr<IFunctionDefs> defs;
  LONG count = 0;
  CComPtr<IFunctionDef> def;
  if (SUCCEEDED(control->get_FunctionDefs(&defs)) && SUCCEEDED(defs->get_Count(&count)) && count > 0)
    defs->get_Item(CComVariant(static_cast<LONG>(pick % count + 1)), &def);
  return def;
}

CComPtr<IFunction> Made(ISchema* control, uint8_t pick) {
  CComPtr<IFunctionDef> def = Definition(control, pick);
  auto* impl = def ? dynamic_cast<CFunctionDef*>(def.p) : nullptr;
  CComPtr<IFunction> made;
  if (impl) impl->CreateFunction(&made);
  return made;
}

CComPtr<IOperand> OperandOf(IFunction* node, uint8_t pick) {
  CComPtr<IOperands> list;
  LONG count = 0;
  CComPtr<IOperand> operand;
  if (SUCCEEDED(node->get_Operands(&list)) && SUCCEEDED(list->get_Count(&count)) && count > 0)
    list->get_Item(CComVariant(static_cast<LONG>(pick % count + 1)), &operand);
  return operand;
}

CComVariant ValueOf(Script& script, ISchema* control) {
  static const char16_t* const kColumns[] = {
      u"ltables/ltable!Orders/lcolumns/lcolumn!OrderID", u"ltables/ltable!Orders/lcolumns/lcolumn!CustomerID",
      u"ltables/ltable!Orders/lcolumns/lcolumn!Placed",
      u"ltables/ltable!Orders/ltables/ltable!Customers/lcolumns/lcolumn!Name",
      u"ltables/ltable!Customers/lcolumns/lcolumn!ID"};
  switch (script.Next() % 7) {
    case 0: return CComVariant();
    case 1: return CComVariant(script.Bits<int32_t>());
    case 2: return CComVariant(script.Bits<double>());
    case 3: {
      CComVariant date;
      date.vt = VT_DATE;
      date.date = script.Bits<double>();
      return date;
    }
    case 4: {
      std::u16string text;
      for (int i = script.Next() % 8; i > 0; --i) text += static_cast<char16_t>(script.Bits<uint16_t>());
      return CComVariant(CComBSTR(text));
    }
    case 5: return CComVariant(script.Next() & 1 ? true : false);
    default: {
      std::u16string id = kColumns[script.Next() % std::size(kColumns)];
      std::u16string oid;
      EncodeXmlName(id, &oid);
      CComPtr<IDispatch> column;
      control->GetObject(CComBSTR(oid), &column);
      SetErrorInfo(0, nullptr);
      return CComVariant(column.p);
    }
  }
}

// One edit of the script on the control's query (failures are answers
// too: every refusal leaves a document that saves and loads).
void Edit(Script& script, CSchema* schema, ISchema* other) {
  CComPtr<IFunction> root;
  CComPtr<IQuery> query = Query();
  if (FAILED(query->get_RootCondition(&root)) || !root) return;
  std::vector<CComPtr<IFunction>> nodes = Conditions(root, 64);
  IFunction* node = nodes[script.Next() % nodes.size()];
  switch (script.Next() % 9) {
    case 0: {
      CComPtr<IFunction> made = Made(schema, script.Next());
      CComPtr<IOperands> list;
      if (made && SUCCEEDED(node->get_Operands(&list))) list->Add(CComVariant(static_cast<IDispatch*>(made.p)));
      break;
    }
    case 1: {  // a chain of nested groups, as deep as it is let go
      CComPtr<IFunction> at(node);
      for (int k = script.Next() * 2; k > 0 && at; --k) {
        CComPtr<IFunction> made = Made(schema, script.Next() & 1 ? 0 : 1);
        CComPtr<IOperands> list;
        LONG count = 0;
        if (!made || FAILED(at->get_Operands(&list)) || FAILED(list->Add(CComVariant(static_cast<IDispatch*>(made.p)))) ||
            FAILED(list->get_Count(&count)))
          break;
        CComPtr<IOperand> operand;
        CComVariant value;
        if (FAILED(list->get_Item(CComVariant(count), &operand)) || FAILED(operand->get_Value(&value)) ||
            value.vt != VT_DISPATCH)
          break;
        CComQIPtr<IFunction> next(value.pdispVal);
        at = next.p;
      }
      break;
    }
    case 2: {
      CComPtr<IOperand> operand = OperandOf(node, script.Next());
      if (!operand) break;
      const CComVariant value = ValueOf(script, schema);
      CComBSTR kind;
      VARIANT_BOOL empty = VARIANT_TRUE;
      if (operand->put_Value(value) != S_OK || FAILED(operand->get_Kind(&kind)) || lrfuzz::Str(kind) != u"const" ||
          FAILED(operand->get_IsEmpty(&empty)) || empty == VARIANT_TRUE)
        break;
      // A constant that was taken reads back.
      CComVariant read;
      HRESULT hr = operand->get_Value(&read);
      LR_FUZZ_CHECK(SUCCEEDED(hr), "a constant that was set does not read back: " + lrfuzz::Hex(hr));
      break;
    }
    case 3: {
      const uint8_t pick = script.Next();
      CComPtr<IFunctionDef> def = Definition(pick & 0x80 ? other : static_cast<ISchema*>(schema), pick);
      node->put_Definition(def);
      break;
    }
    case 4: node->Delete(); break;
    case 5: node->Clear(); break;
    case 6: node->put_Inverted(script.Next() & 1 ? VARIANT_TRUE : VARIANT_FALSE); break;
    case 7: {
      CComPtr<IOperand> operand = OperandOf(node, script.Next());
      if (operand) operand->put_Index(static_cast<LONG>(script.Next() % 6) - 1);
      break;
    }
    default: {
      static const char16_t* const kKinds[] = {u"field", u"const", u"function", u"fie"};
      CComPtr<IOperand> operand = OperandOf(node, script.Next());
      if (operand) operand->put_Kind(CComBSTR(kKinds[script.Next() % 4]));
      break;
    }
  }
  SetErrorInfo(0, nullptr);
}

// Every save that succeeds loads back to the same SQL (see the invariants
// at the top).
void ExpectSavesLoadBack() {
  CSchema* schema = g_harness->schema;
  CSchema* check = g_harness->check;
  CComPtr<IQuery> query = Query();
  const std::u16string sql = Sql(query);
  CComPtr<IQuery> checkQuery;

  CComPtr<IStream> out = lrfuzz::StreamOf({});
  HRESULT hr = schema->save(lrfuzz::StreamVariant(out));
  SetErrorInfo(0, nullptr);
  if (SUCCEEDED(hr)) {
    const std::string saved = lrfuzz::StreamBytes(out);
    hr = lrfuzz::LoadBytes(check, saved);
    LR_FUZZ_CHECK(hr == S_OK, "a saved document does not load back: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError() +
                                  "\n" + saved);
    LR_FUZZ_CHECK(check->get_Query(&checkQuery) == S_OK, "no query in the reloaded document");
    LR_FUZZ_CHECK(Sql(checkQuery) == sql, "the SQL changes across a save and reload of the document:\n" +
                                              lrfuzz::Utf8(sql) + "\n----\n" + lrfuzz::Utf8(Sql(checkQuery)));
    LR_FUZZ_CHECK(lrfuzz::SaveToMemory(check) == saved, "a saved document reloads to another text");
    checkQuery.Release();
  }

  CComPtr<IStream> queryOut = lrfuzz::StreamOf({});
  hr = query->save(lrfuzz::StreamVariant(queryOut));
  SetErrorInfo(0, nullptr);
  if (SUCCEEDED(hr)) {
    const std::string saved = lrfuzz::StreamBytes(queryOut);
    hr = query->load(lrfuzz::StreamVariant(lrfuzz::StreamOf(saved)));
    LR_FUZZ_CHECK(hr == S_OK, "a saved query does not load back: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError() +
                                  "\n" + saved);
    LR_FUZZ_CHECK(Sql(query) == sql, "the SQL changes across a save and reload of the query:\n" + lrfuzz::Utf8(sql) +
                                         "\n----\n" + lrfuzz::Utf8(Sql(query)));
  }

  CComPtr<IPersistStreamInit> persist, load;
  LR_FUZZ_CHECK(schema->GetUnknown()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)) ==
                        S_OK &&
                    check->GetUnknown()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&load)) ==
                        S_OK,
                "no IPersistStreamInit");
  CComPtr<IStream> state = lrfuzz::StreamOf({});
  hr = persist->Save(state, FALSE);
  SetErrorInfo(0, nullptr);
  if (SUCCEEDED(hr)) {
    LARGE_INTEGER zero{};
    state->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = load->Load(state);
    CComPtr<IErrorInfo> error;
    const bool placeholder = GetErrorInfo(0, &error) == S_OK;
    LR_FUZZ_CHECK(hr == S_OK && !placeholder, "a persisted state does not load back: " + lrfuzz::Hex(hr));
    LR_FUZZ_CHECK(lrfuzz::SchemaText(check) == lrfuzz::SchemaText(schema),
                  "a persisted state loads to another document");
    LR_FUZZ_CHECK(check->get_Query(&checkQuery) == S_OK && Sql(checkQuery) == sql,
                  "the SQL changes across a persisted save and load");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new lrfuzz::SchemaHarness(LR_FUZZ_REFERENCE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSchema* schema = g_harness->schema;
  CComPtr<IQuery> query = Query();
  const std::u16string before = lrfuzz::SchemaText(schema);
  // The query file, and after a NUL the edit script.
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  Script script(nul ? nul + 1 : data + size, nul ? size - static_cast<size_t>(nul + 1 - data) : 0);
  if (nul) size = static_cast<size_t>(nul - data);
  CComPtr<IStream> in = lrfuzz::StreamOf(std::string_view(reinterpret_cast<const char*>(data), size));
  HRESULT hr = query->load(lrfuzz::StreamVariant(in));
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    LR_FUZZ_CHECK(lrfuzz::SchemaText(schema) == before, "a failed query load (" + lrfuzz::Hex(hr) +
                                                           ") changed the document");
    return 0;
  }
  LR_FUZZ_CHECK(hr == S_OK, "the query load succeeds with " + lrfuzz::Hex(hr));

  const std::u16string sql = Sql(query);
  VARIANT_BOOL formatOutput = VARIANT_FALSE;
  schema->get_FormatOutput(&formatOutput);
  LR_FUZZ_CHECK(Composed(query, formatOutput == VARIANT_TRUE) == sql,
                "the SQL is not the statement of its clauses:\n" + lrfuzz::Utf8(sql) + "\n----\n" +
                    lrfuzz::Utf8(Composed(query, formatOutput == VARIANT_TRUE)));
  const std::string saved = SavedQuery(query);
  hr = query->load(lrfuzz::StreamVariant(lrfuzz::StreamOf(saved)));
  LR_FUZZ_CHECK(hr == S_OK, "a saved query does not load back: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError() +
                                "\n" + saved);
  LR_FUZZ_CHECK(Sql(query) == sql, "the SQL changes across a save and reload:\n" + lrfuzz::Utf8(sql) + "\n----\n" +
                                       lrfuzz::Utf8(Sql(query)));
  LR_FUZZ_CHECK(SavedQuery(query) == saved, "a saved query reloads to another text");

  if (script.More()) {
    for (int edits = 0; script.More() && edits < 48; ++edits) Edit(script, schema, g_harness->check);
    query.Release();
    ExpectSavesLoadBack();
  } else {
    g_harness->ExpectReloads("the document with the loaded query");
  }
  g_harness->LoadReference();
  return 0;
}
