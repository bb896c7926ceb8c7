// Without the resource library beside it, the core still has its three
// words from its own strings, and a Schema control cannot be created.
#include <gtest/gtest.h>

#include "SchemaTestDocs.h"
#include "../common/trace_capture.h"
#include "com/dl.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

TEST(SchemaWithoutResourceLibrary, WordsComeFromTheCoreAndNoControlIsMade) {
  _Module.LoadResourceLibrary();
  EXPECT_EQ(_Module.ResourceLibrary(), nullptr);
  EXPECT_EQ(schematest::Str(_Module.TrueText()), u"True");
  EXPECT_EQ(schematest::Str(_Module.FalseText()), u"False");
  EXPECT_EQ(schematest::Str(_Module.NotText()), u"not");

  CComObject<CSchema>* schema = nullptr;
  EXPECT_EQ(CComObject<CSchema>::CreateInstance(&schema), E_FAIL);
  EXPECT_EQ(schema, nullptr);
  EXPECT_EQ(_Module.GetLockCount(), 0);
}

// The failed construction is traced with its HRESULT and the error's text
// while the trace switch is on; off, nothing is written.
TEST(SchemaWithoutResourceLibrary, TheFailedConstructionIsTracedWhileTheSwitchIsOn) {
  for (bool on : {true, false}) {
    lrtest::TraceCapture capture(on);
    CComObject<CSchema>* schema = nullptr;
    EXPECT_EQ(CComObject<CSchema>::CreateInstance(&schema), E_FAIL);
    const std::string text = capture.Text();
    const std::string traced =
        on ? "CSchema::FinalConstruct\nerror in CSchema::FinalConstruct: 0x80004005, Unspecified error.\r\n" : "";
    EXPECT_EQ(traced, text.substr(0, traced.size()));
    if (!on) {
      EXPECT_EQ("", text);
    }
  }
}
