// A Schema control made as a host makes it: liblr.so registered into a fresh
// registry store, the control created by ProgID, documents loaded from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "com/comptr.h"
#include "com/connpt.h"
#include "com/create.h"
#include "com/dispatch.h"
#include "com/dl.h"
#include "com/errorinfo.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "xml/dom.h"

namespace lrtest {

// Copies by the stored length and leaves b with the caller; null gives an empty string.
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The converted value is used without a check, so s has to be valid UTF-8.
inline std::u16string U(const std::string& s) { return *lr::Utf8ToUtf16(s); }

inline std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string rather than an error, so callers have to
  // check what they got.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The escaped form of a plain object id.
inline std::u16string Escape(std::u16string_view id) {
  // ASCII letters and digits stay; any other unit, the underscore too, becomes _ and four hex
  // digits, so an underscore in the result always starts an escape. functiondefs/functiondef!and
  // gives functiondefs_002ffunctiondef_0021and, the form QueryXml uses.
  std::u16string oid;
  for (char16_t c : id) {
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      oid += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_%04x", static_cast<unsigned>(c));
      oid += U(buf);
    }
  }
  return oid;
}

// The function definitions every fixture document carries.
inline const char16_t* kFunctionDefs =
    u"<functiondefs>"
    u"<functiondef name='and' displayName='all' kind='logoperator' templateSQL='and' "
    u"templateDisplay='{func} contained conditions must be satisfied'/>"
    u"<functiondef name='or' displayName='some of' kind='logoperator' templateSQL='or' "
    u"templateDisplay='{func} contained conditions must be satisfied' returnType='B'/>"
    u"<functiondef name='equality' displayName='equals' kind='operator' returnType='B' "
    u"templateSQL='{1} = {2}' templateDisplay='{1} {func} {2}'>"
    u"<operanddefs><operanddef allowedKinds='field' allowedTypes='N,S,D,B'/>"
    u"<operanddef allowedKinds='const field' allowedTypes='pivot'/></operanddefs></functiondef>"
    u"</functiondefs>";

// A query with the given selection and the operands of its root "and".
inline std::u16string QueryXml(const std::u16string& selected = u"",
                               const std::u16string& operands = u"") {
  return u"<query><selected>" + selected +
         u"</selected><function fdefid='functiondefs_002ffunctiondef_0021and' inverted='0'><operands>" +
         operands + u"</operands></function></query>";
}

inline std::u16string SchemaXml(const std::u16string& tables, const std::u16string& ltables,
                                const std::u16string& query = QueryXml()) {
  // tables is the content of the tables element, while ltables has to bring its own element.
  // kFunctionDefs is always added, since the root function of QueryXml refers to its "and" entry.
  return u"<schema><tables>" + tables + u"</tables>" + ltables + query + kFunctionDefs + u"</schema>";
}

// A new document holding the text.
inline CComPtr<IXMLDOMDocument> ParseXml(const std::u16string& xml) {
  CComPtr<IXMLDOMDocument> doc;
  EXPECT_EQ(S_OK, doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"));
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->loadXML(CComBSTR(xml), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  return doc;
}

// SetUp builds a chain in which the later steps need the earlier ones: store path, environment
// variable, library, registration, control. TearDown takes it apart from the control back to the
// store, and also runs when SetUp stopped halfway, so it has to cope with a null library.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would turn into directories in the path.
    for (char& c : name)
      if (c == '/') c = '_';
    store_ = fs::path(LR_BINARY_DIR) / "tmp" / ("registry_" + name);
    fs::create_directories(store_.parent_path());
    // A store left by a run that broke off would otherwise still hold its entries.
    fs::remove(store_);
    setenv("LR_REGISTRY", store_.c_str(), 1);
    std::u16string path = U(std::string(LR_LIB_DIR) + "/liblr.so");
    lib_ = LoadLibraryW(path.c_str());
    ASSERT_NE(lib_, nullptr);
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(S_OK, reg());
    ASSERT_EQ(S_OK, schema.CoCreateInstance(u"Lr.Schema"));
  }
  void TearDown() override {
    // The control's code lives in the library, so its last reference has to go before FreeLibrary;
    // the error object the thread may still hold is dropped before that point too.
    schema.Release();
    SetErrorInfo(0, nullptr);
    if (lib_) FreeLibrary(lib_);
    CoFreeUnusedLibraries();
    unsetenv("LR_REGISTRY");
    std::filesystem::remove(store_);
  }

  // The description of the thread's error information (taken).
  static std::string LastError() {
    // GetErrorInfo hands the object over and clears it, so a second call gives an empty text
    // unless a new error was set.
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "";
    CComBSTR d;
    info->GetDescription(&d);
    return lr::Utf16ToUtf8Lossy(Str(d));
  }
  HRESULT LoadFile(const std::string& path) {
    HRESULT hr = schema->load(CComVariant(U(path)));
    if (FAILED(hr)) ADD_FAILURE() << "load: " << LastError();
    return hr;
  }

  HRESULT Load(const std::u16string& xml) {
    CComPtr<IXMLDOMDocument> doc = ParseXml(xml);
    CComVariant src;
    src.vt = VT_DISPATCH;
    src.pdispVal = doc.p;
    // src releases its pointer when it is destroyed, and setting the fields by hand adds no
    // reference. Without this one the document would be released once too often.
    doc.p->AddRef();
    HRESULT hr = schema->load(src);
    // Only printed, whereas LoadFile records a test failure: a test may load a document that is
    // meant to be refused.
    if (FAILED(hr)) std::printf("load: %s\n", LastError().c_str());
    return hr;
  }

  CComPtr<ITables> Tables() {
    CComPtr<ITables> t;
    EXPECT_EQ(S_OK, schema->get_Tables(&t));
    return t;
  }
  CComPtr<ITable> Table(const char16_t* name) {
    CComPtr<ITable> t;
    EXPECT_EQ(S_OK, Tables()->get_Item(CComVariant(name), &t));
    return t;
  }
  CComPtr<IColumn> Column(const char16_t* table, const char16_t* column) {
    CComPtr<IColumns> cols;
    EXPECT_EQ(S_OK, Table(table)->get_Columns(&cols));
    CComPtr<IColumn> c;
    EXPECT_EQ(S_OK, cols->get_Item(CComVariant(column), &c));
    return c;
  }
  // The object of a plain id through ISchema::GetObject (which takes the
  // escaped form).
  template <class T>
  CComPtr<T> Object(const std::u16string& id) {
    std::u16string oid = Escape(id);
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->GetObject(CComBSTR(oid), &d)) << lr::Utf16ToUtf8Lossy(id);
    // Empty when the object does not offer T, so the caller has to check.
    CComQIPtr<T> t(d.p);
    return t;
  }

  // Counts the schema events fired while it is advised.
  struct EventCounter {
    int count = 0;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    // The sink holds a reference to this counter, so it has to be disconnected before the counter
    // goes. point is null if Advise was never called.
    ~EventCounter() {
      if (point) point->Unadvise(cookie);
    }
  };
  void Advise(EventCounter& counter) {
    CComPtr<IDispatch> sink;
    ASSERT_EQ(S_OK, lr::CreateDispSink(
                        DIID_DISchemaEvents,
                        [&counter](DISPID, DISPPARAMS*, VARIANT*) {
                          ++counter.count;
                          return S_OK;
                        },
                        &sink));
    CComQIPtr<IConnectionPointContainer> cpc(schema.p);
    ASSERT_TRUE(cpc);
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID_DISchemaEvents, &counter.point));
    ASSERT_EQ(S_OK, counter.point->Advise(sink, &counter.cookie));
  }

  CComPtr<ISchema> schema;

 private:
  std::filesystem::path store_;
  HMODULE lib_ = nullptr;
};

}  // namespace lrtest
