// A Schema control made inside the core over a small catalogue and the
// default function definitions (the resource library's FUNCS.XML), with
// helpers that build condition trees, read the document and record the
// schema events.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/reload_check.h"
#include "../schema/SchemaTestDocs.h"
#include "com/com.h"
#include "com/strconv.h"
#include "com/varconv.h"
#include "model/CoreModule.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "model/XMLBasedObj.h"
#include "query/Function.h"
#include "query/FunctionDef.h"

#define EXPECT_FAILED_HR(x) EXPECT_TRUE(FAILED(x)) << #x

namespace condtest {

using schematest::Oid;
using schematest::Str;

inline std::string Utf8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(std::u16string(s)); }

// The default definitions as the resource library carries them.
inline std::u16string DefaultDefinitions() {
  std::ifstream in(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  size_t start = text.find("<functiondefs");
  return *lr::Utf8ToUtf16(text.substr(start));
}

// Orders and Customers, each a top-level linked table; Orders has a column
// of every category and one of no category (GUID).
inline std::u16string Document(const std::u16string& selected = u"", const std::u16string& operands = u"") {
  return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<schema><tables>"
         u"<table name=\"Orders\"><columns>"
         u"<column name=\"OrderID\" type=\"Integer\"/><column name=\"Name\" type=\"VarWChar\"/>"
         u"<column name=\"Paid\" type=\"Boolean\"/><column name=\"Shipped\" type=\"Date\"/>"
         u"<column name=\"Tag\" type=\"GUID\"/><column name=\"Amount\" type=\"Double\"/>"
         u"</columns><keys/></table>"
         u"<table name=\"Customers\"><columns><column name=\"CustID\" type=\"Integer\"/>"
         u"<column name=\"City\" type=\"VarWChar\"/></columns><keys/></table></tables>"
         u"<ltables level=\"0\">"
         u"<ltable name=\"Orders\"><lcolumns><lcolumn name=\"OrderID\"/><lcolumn name=\"Name\"/>"
         u"<lcolumn name=\"Paid\"/><lcolumn name=\"Shipped\"/><lcolumn name=\"Tag\"/><lcolumn name=\"Amount\"/>"
         u"</lcolumns><ltables level=\"1\"/></ltable>"
         u"<ltable name=\"Customers\"><lcolumns><lcolumn name=\"CustID\"/><lcolumn name=\"City\"/></lcolumns>"
         u"<ltables level=\"1\"/></ltable></ltables>"
         u"<query><selected>" +
         selected + u"</selected><function fdefid=\"" + Oid(u"functiondefs/functiondef!and") +
         u"\" inverted=\"0\"><operands>" + operands + u"</operands></function></query>" + DefaultDefinitions() +
         u"</schema>";
}

inline std::u16string Col(const char16_t* table, const char16_t* column) {
  return u"ltables/ltable!" + std::u16string(table) + u"/lcolumns/lcolumn!" + column;
}

// One schema event as the ISchemaEvents sink saw it.
struct Event {
  std::string name;      // "ObjectChanging", "ObjectChanged", ...
  std::u16string id;     // escaped id
  std::u16string element;
};

class Conditions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texts the library's entry point would read ("True", "False").
    static bool texts = (_Module.LoadResourceLibrary(), true);
    (void)texts;
    ASSERT_EQ(CComObject<CSchema>::CreateInstance(&schema), S_OK);
    schema->AddRef();
    ASSERT_EQ(S_OK, Load(Document()));
  }
  void TearDown() override {
    StopEvents();
    if (schema) schema->Release();
    SetErrorInfo(0, nullptr);
    EXPECT_TRUE(ActiveObjectRegistry().empty());
  }

  // Loads the text into the control (into: another control of the test).
  HRESULT Load(const std::u16string& text, CSchema* into = nullptr) {
    CComPtr<IXMLDOMDocument2> doc;
    HRESULT hr = CSchema::CreateDocument(&doc);
    if (FAILED(hr)) return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(CComBSTR(text), &ok);
    if (ok != VARIANT_TRUE) return E_FAIL;
    return (into ? into : schema)->load(CComVariant(static_cast<IDispatch*>(doc.p)));
  }

  template <class T>
  CComPtr<T> Get(const std::u16string& id) {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->GetObject(CComBSTR(Oid(id)), &d)) << Utf8(id);
    CComQIPtr<T> t(d.p);
    return t;
  }
  CComPtr<IFunction> Root() { return Get<IFunction>(u"query/function"); }
  CComPtr<ILColumn> Column(const char16_t* table, const char16_t* column) {
    return Get<ILColumn>(Col(table, column));
  }
  CComPtr<IFunctionDef> Def(const char16_t* name) {
    return Get<IFunctionDef>(u"functiondefs/functiondef!" + std::u16string(name));
  }
  // A new detached condition of the definition.
  CComPtr<IFunction> Create(const char16_t* name) {
    CComPtr<IFunctionDef> def = Def(name);
    auto* impl = dynamic_cast<CFunctionDef*>(def.p);
    EXPECT_NE(impl, nullptr);
    CComPtr<IFunction> f;
    if (impl) {
      EXPECT_EQ(S_OK, impl->CreateFunction(&f));
    }
    return f;
  }
  // A second node object over the element, outside the cache.
  HRESULT CFunctionCreate(IXMLDOMElement* element, IDispatch** obj, CXMLBasedObj** base) {
    return CFunction::_Create(schema, std::u16string(), element, obj, base);
  }
  static CComPtr<IOperands> List(IFunction* f) {
    CComPtr<IOperands> list;
    EXPECT_EQ(S_OK, f->get_Operands(&list));
    return list;
  }
  static CComPtr<IOperand> Op(IFunction* f, long i) {
    CComPtr<IOperand> op;
    EXPECT_EQ(S_OK, List(f)->get_Item(CComVariant(static_cast<LONG>(i)), &op)) << i;
    return op;
  }
  static LONG Count(IFunction* f) {
    LONG n = -1;
    EXPECT_EQ(S_OK, List(f)->get_Count(&n));
    return n;
  }
  // A new condition added below parent; the node as the tree hands it out.
  CComPtr<IFunction> Add(IFunction* parent, const char16_t* name) {
    CComPtr<IFunction> f = Create(name);
    CComPtr<IOperands> list = List(parent);
    EXPECT_EQ(S_OK, list->Add(CComVariant(static_cast<IDispatch*>(f.p))));
    return Sub(parent, Count(parent));
  }
  // The condition held by operand i of parent.
  static CComPtr<IFunction> Sub(IFunction* parent, long i) {
    CComVariant v;
    EXPECT_EQ(S_OK, Op(parent, i)->get_Value(&v));
    CComPtr<IFunction> f;
    if (v.vt == VT_DISPATCH && v.pdispVal) v.pdispVal->QueryInterface(IID_IFunction, reinterpret_cast<void**>(&f));
    return f;
  }
  static HRESULT Set(IOperand* op, const CComVariant& v) { return op->put_Value(v); }
  static HRESULT SetColumn(IOperand* op, ILColumn* c) { return op->put_Value(CComVariant(static_cast<IDispatch*>(c))); }

  static std::u16string Oid(std::u16string_view id) { return schematest::Oid(id); }
  static std::u16string Oid(IUnknown* obj) {
    CComQIPtr<IXMLBasedObj> x(obj);
    CComBSTR oid;
    if (x) x->get_oid(&oid);
    return Str(oid);
  }
  static std::u16string Attr(IUnknown* obj, const char16_t* name) {
    CComQIPtr<IXMLBasedObj> x(obj);
    CComVariant v;
    if (!x || x->getAttribute(CComBSTR(name), &v) != S_OK || v.vt != VT_BSTR) return u"<none>";
    return Str(v.bstrVal);
  }
  static std::u16string Text(IUnknown* obj) {
    CComQIPtr<IXMLBasedObj> x(obj);
    CComPtr<IDispatch> node;
    if (!x || FAILED(x->get_node(&node))) return u"<none>";
    CComQIPtr<IXMLDOMNode> n(node.p);
    CComBSTR t;
    n->get_text(&t);
    return Str(t);
  }
  static std::u16string Kind(IOperand* op) {
    CComBSTR k;
    EXPECT_EQ(S_OK, op->get_Kind(&k));
    return Str(k);
  }
  static bool Empty(IOperand* op) {
    VARIANT_BOOL e = VARIANT_FALSE;
    EXPECT_EQ(S_OK, op->get_IsEmpty(&e));
    return e == VARIANT_TRUE;
  }
  // The definition name of a node.
  static std::u16string DefName(IFunction* f) {
    CComPtr<IFunctionDef> d;
    if (FAILED(f->get_Definition(&d))) return u"<none>";
    CComBSTR n;
    d->get_Name(&n);
    return Str(n);
  }
  // "kind:empty:text" of every operand of an operator.
  static std::u16string Shape(IFunction* f) {
    std::u16string out;
    for (long i = 1; i <= Count(f); ++i) {
      CComPtr<IOperand> op = Op(f, i);
      if (i > 1) out += u" | ";
      out += Kind(op) + u":" + (Empty(op) ? u"empty" : u"set");
      std::u16string t = Text(op);
      if (!t.empty()) out += u":" + t;
    }
    return out;
  }
  static bool Same(IUnknown* a, IUnknown* b) {
    CComPtr<IUnknown> ua, ub;
    if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua.p == ub.p;
  }

  // Saves the document, expects it to load (and so to validate) in another
  // control and to save there to the same text.
  void ExpectRoundTrip(const char* step) {
    SCOPED_TRACE(step);
    namespace fs = std::filesystem;
    fs::path dir = fs::path(LR_BINARY_DIR) / "tmp";
    fs::create_directories(dir);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path file = dir / (std::string("cond_") + info->test_suite_name() + "_" + info->name() + ".xml");
    ASSERT_EQ(S_OK, schema->save(CComVariant(lr::Utf8ToUtf16(file.string())->c_str())));
    CComObject<CSchema>* fresh = nullptr;
    ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&fresh));
    fresh->AddRef();
    lrtest::ExpectSchemaFileReloads(fresh, file);
    fresh->Release();
    fs::remove(file);
  }

  // Records the events that reach an ISchemaEvents sink from now on; the
  // handler runs inside ObjectChanging and may change Value or Cancel.
  void RecordEvents() {
    sink_ = new schematest::VtableSink(
        [this](const char* ev, BSTR id, IDispatch*, BSTR element, VARIANT* value, VARIANT* cancel) {
          events.push_back({ev, Str(id), Str(element)});
          if (std::string(ev) == "ObjectChanging" && onChanging) onChanging(value, cancel);
        });  // holds one reference already
    cookie_ = schematest::Advise(schema->GetUnknown(), IID_ISchemaEvents, sink_);
  }
  void StopEvents() {
    if (!sink_) return;
    CComQIPtr<IConnectionPointContainer> cpc(schema->GetUnknown());
    CComPtr<IConnectionPoint> cp;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_ISchemaEvents, &cp))) cp->Unadvise(cookie_);
    sink_->Release();
    sink_ = nullptr;
  }
  // "Event element" per event, joined by ", " (ObjectChanging as "~", 
  // ObjectChanged as "=").
  std::string Log() const {
    std::string out;
    for (const auto& e : events) {
      if (!out.empty()) out += ", ";
      out += (e.name == "ObjectChanging" ? "~" : e.name == "ObjectChanged" ? "=" : e.name + " ") + Utf8(e.element);
    }
    return out;
  }

  CComObject<CSchema>* schema = nullptr;
  std::vector<Event> events;
  std::function<void(VARIANT*, VARIANT*)> onChanging;

 private:
  schematest::VtableSink* sink_ = nullptr;
  DWORD cookie_ = 0;
};

}  // namespace condtest
