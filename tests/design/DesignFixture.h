// A Schema control made inside the core archive, for the design tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/com.h"
#include "com/strconv.h"
#include "model/CoreModule.h"
#include "model/Schema.h"
#include "xml/dom.h"

namespace designtest {

inline std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }
inline std::u16string U(const std::string& s) { return *lr::Utf8ToUtf16(s); }
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CComObject<CSchema>::CreateInstance(&control), S_OK);
    control->AddRef();
    schema = static_cast<ISchema*>(control);
  }
  void TearDown() override {
    schema = nullptr;
    if (control) control->Release();
    SetErrorInfo(0, nullptr);
  }
  // The names of the document's tables, joined by ",".
  std::string TableNames() {
    CComPtr<IXMLDOMNodeList> list;
    control->MainDocument()->selectNodes(CComBSTR(u"/schema/tables/table/@name"), &list);
    std::string out;
    LONG n = 0;
    if (list) list->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
      CComPtr<IXMLDOMNode> node;
      list->get_item(i, &node);
      CComBSTR text;
      node->get_text(&text);
      out += (i ? "," : "") + U8(Str(text));
    }
    return out;
  }
  bool Dirty() {
    CComQIPtr<IPersistStreamInit> persist(static_cast<ISchema*>(control));
    return persist->IsDirty() == S_OK;
  }

  CComObject<CSchema>* control = nullptr;
  ISchema* schema = nullptr;
};

}  // namespace designtest
