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
#include <string>

#include "FuzzSupport.h"
#include "SchemaHarness.h"
#include "com/dl.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new lrfuzz::SchemaHarness(LR_FUZZ_REFERENCE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSchema* schema = g_harness->schema;
  CComPtr<IQuery> query = Query();
  const std::u16string before = lrfuzz::SchemaText(schema);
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

  g_harness->ExpectReloads("the document with the loaded query");
  g_harness->LoadReference();
  return 0;
}
