// Loading a large schema document with XDR validation against parsing the
// same text with libxml2 alone. Target: validated loading at most twice the
// cost of the parse.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "com/com.h"
#include "xdr/xdr.h"
#include "xml/dom.h"

namespace {

namespace xdr = lr::xml::xdr;

// Network access is off and libxml2 prints no messages. The generated text and the schema resource
// are both parsed with these options, so the benchmarks compare like with like.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The path is relative to the source tree. A file that cannot be read gives an empty string.
std::string ReadFile(const std::string& rel) {
  std::ifstream in(std::string(LR_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A schema document of about 20 MB: tables with columns and keys, the
// linked tables over them, a query with a selection and conditions, and the
// default function definitions.
const std::string& Document() {
  // Built on first use and then shared by the benchmarks, so the returned reference stays valid
  // and the generation is paid for once, outside the timed loops.
  static const std::string text = [] {
    const char* types[] = {"Integer", "VarWChar", "Date", "Double", "Boolean", "Currency"};
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<schema connectionString=\"DSN=bench\">\n<tables>\n";
    // The linked tables are collected in a second string during the same loop, because their
    // section has to follow the closing tag of the tables.
    std::string lt = "<ltables level=\"0\">\n";
    // snprintf cuts a longer line at 255 characters without an error, so a longer template needs a
    // larger buffer.
    char buf[256];
    int t = 0;
    // Both strings count towards the limit of 19,922,944 bytes. The last table may go past it, and
    // the query and function definitions are added on top.
    while (s.size() + lt.size() < 19u * 1024 * 1024) {
      std::snprintf(buf, sizeof buf,
                    "  <table name=\"table_%d\" type=\"TABLE\" dateCreated=\"2003-01-01\">\n    <columns>\n", t);
      s += buf;
      std::snprintf(buf, sizeof buf, "  <ltable name=\"table_%d\" dispName=\"table_%d\">\n    <lcolumns>\n", t, t);
      lt += buf;
      for (int c = 0; c < 24; ++c) {
        // Adding t shifts the types from one table to the next: column_5 is Currency in table_0
        // and, with (1 + 5) % 6 = 0, Integer in table_1. Its definedSize is 4 + 5 = 9 in both.
        std::snprintf(buf, sizeof buf,
                      "      <column name=\"column_%d\" type=\"%s\" attributes=\"104\" definedSize=\"%d\" precison=\"10\"/>\n",
                      c, types[(t + c) % 6], 4 + c);
        s += buf;
        std::snprintf(buf, sizeof buf, "      <lcolumn name=\"column_%d\" dispName=\"column %d\"/>\n", c, c);
        lt += buf;
      }
      s += "    </columns>\n    <keys>\n      <key name=\"pk\" type=\"1\"><columns><column name=\"column_0\"/></columns></key>\n";
      // Each table refers to the one before it, so table_5 points at table_4; table_0 has no
      // predecessor and gets only the primary key.
      if (t > 0) {
        std::snprintf(buf, sizeof buf,
                      "      <key name=\"fk\" type=\"2\" relatedTable=\"table_%d\"><columns><column name=\"column_1\" relatedColumn=\"column_0\"/></columns></key>\n",
                      t - 1);
        s += buf;
      }
      s += "    </keys>\n  </table>\n";
      lt += "    </lcolumns>\n    <ltables level=\"1\"/>\n  </ltable>\n";
      ++t;
    }
    s += "</tables>\n" + lt + "</ltables>\n<query>\n<selected>\n";
    for (int c = 0; c < 24; ++c) {
      // Underscores within names are escaped too, as _005f, since the underscore introduces an
      // escape. For c = 3 the reference stands for
      // ltables/ltable!table_0/lcolumns/lcolumn!column_3.
      std::snprintf(buf, sizeof buf,
                    "  <selcolumn ref=\"ltables_002fltable_0021table_005f0_002flcolumns_002flcolumn_0021column_005f%d\" sortType=\"asc\" sortOrder=\"%d\"/>\n",
                    c, c + 1);
      s += buf;
    }
    s += "</selected>\n<function fdefid=\"functiondefs_002ffunctiondef_0021and\" inverted=\"0\">\n<operands>\n";
    for (int c = 0; c < 200; ++c)
      s += "  <operand kind=\"function\" empty=\"0\"><function fdefid=\"functiondefs_002ffunctiondef_0021equality\"><operands>"
           "<operand kind=\"field\" empty=\"0\">x</operand><operand kind=\"const\" empty=\"0\">12</operand></operands></function></operand>\n";
    s += "</operands>\n</function>\n</query>\n";
    std::string funcs = ReadFile("resources/xml/FUNCS.XML");
    s += funcs.substr(funcs.find("<functiondefs>"));
    s += "</schema>\n";
    return s;
  }();
  return text;
}

// The caller owns the returned tree and must release it with xmlFreeDoc.
xmlDocPtr ParseDocument(const std::string& text) {
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kOptions);
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    xmlDocPtr doc = ParseDocument(text);
    benchmark::DoNotOptimize(doc);
    // Freeing is inside the loop, here and in BM_ParseAndValidate, so both figures contain it and
    // their difference is the validation.
    xmlFreeDoc(doc);
  }
  // Lets the library report bytes per second, based on the size of the UTF-8 text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// The source document is freed as soon as the schema is compiled, so the result is used without
// it. The error text is dropped; callers test for a null pointer instead.
std::shared_ptr<const xdr::Schema> ResourceSchema() {
  std::string schemaText = ReadFile("core/res/XSCHEMA.XML");
  xmlDocPtr schemaDoc = ParseDocument(schemaText);
  std::u16string error;
  std::shared_ptr<const xdr::Schema> schema = xdr::CompileSchema(schemaDoc, &error);
  xmlFreeDoc(schemaDoc);
  return schema;
}

void BM_ParseAndValidate(benchmark::State& state) {
  const std::string& text = Document();
  // Compiled before the loop, so the timed part holds the parse and the validation but not the
  // schema's preparation.
  std::shared_ptr<const xdr::Schema> schema = ResourceSchema();
  if (!schema) {
    state.SkipWithError("the schema resource does not compile");
    return;
  }
  for (auto _ : state) {
    xmlDocPtr doc = ParseDocument(text);
    xdr::ValidationError err;
    if (!xdr::Validate(*schema, doc, text, &err)) {
      // The early return leaves the loop before the regular xmlFreeDoc, so the tree has to be
      // freed here.
      xmlFreeDoc(doc);
      state.SkipWithError("the generated document does not validate");
      return;
    }
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndValidate)->Unit(benchmark::kMillisecond);

// The validator's own share: the walk over an already parsed document.
void BM_ValidateOnly(benchmark::State& state) {
  const std::string& text = Document();
  std::shared_ptr<const xdr::Schema> schema = ResourceSchema();
  xmlDocPtr doc = ParseDocument(text);
  xdr::ValidationError err;
  // One untimed pass shows that the document is valid. Without it the loop might time a validator
  // that stops at the first error rather than a full walk.
  if (!schema || !xdr::Validate(*schema, doc, text, &err)) {
    xmlFreeDoc(doc);
    state.SkipWithError("the generated document does not validate");
    return;
  }
  // The same tree is validated on each pass, so neither parsing nor freeing is timed.
  for (auto _ : state) benchmark::DoNotOptimize(xdr::Validate(*schema, doc, text, &err));
  xmlFreeDoc(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidateOnly)->Unit(benchmark::kMillisecond);

// The DOM service's own load of the same text with the schema collection in
// place (what the Schema control does), and without it.
void DomLoad(benchmark::State& state, bool validate) {
  const std::string& text = Document();
  // Being static, the UTF-16 copy is made once for both DOM benchmarks and stays out of the
  // timing.
  static const CComBSTR wide(lr::Utf8ToUtf16(text).value().c_str());
  CComPtr<IXMLDOMDocument2> schemaDoc;
  CComPtr<IXMLDOMSchemaCollection> cache;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The conditions run in order and stop at the first failure: both objects must exist before the
  // schema text is loaded, and it must be loaded before it is added. The collection is built even
  // when validate is false, so both variants have the same setup.
  if (FAILED(schemaDoc.CoCreateInstance(CLSID_DOMDocument30)) ||
      FAILED(cache.CoCreateInstance(CLSID_XMLSchemaCache30)) ||
      FAILED(schemaDoc->loadXML(CComBSTR(lr::Utf8ToUtf16(ReadFile("core/res/XSCHEMA.XML")).value().c_str()), &ok)) ||
      ok != VARIANT_TRUE ||
      FAILED(cache->add(CComBSTR(u""), CComVariant(static_cast<IDispatch*>(schemaDoc.p))))) {
    state.SkipWithError("the schema collection cannot be made");
    return;
  }
  for (auto _ : state) {
    // A new document on each pass puts its creation and destruction inside the measured time.
    CComPtr<IXMLDOMDocument2> doc;
    doc.CoCreateInstance(CLSID_DOMDocument30);
    // The collection has to be attached before loadXML, since the validation takes place during
    // the load.
    if (validate) doc->putref_schemas(CComVariant(static_cast<IDispatch*>(cache.p)));
    if (FAILED(doc->loadXML(wide, &ok)) || ok != VARIANT_TRUE) {
      state.SkipWithError("the generated document does not load");
      return;
    }
  }
  // Counts the UTF-8 size although the load reads UTF-16, which keeps the throughput comparable
  // with the libxml2 benchmarks above.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_DomLoad(benchmark::State& state) { DomLoad(state, false); }
void BM_DomLoadValidated(benchmark::State& state) { DomLoad(state, true); }
BENCHMARK(BM_DomLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomLoadValidated)->Unit(benchmark::kMillisecond);

}  // namespace
