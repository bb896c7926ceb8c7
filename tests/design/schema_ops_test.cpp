// The operations page's file operations on a Schema control generated from
// the sample: each one's call, message and dirty mark; files written and
// read back (into the control and into a second one); a file that is no
// schema document; the definitions put back to the defaults.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "design/RetrieveSchema.h"
#include "design/SchemaOps.h"
#include "reload_check.h"
#include "xml/dom.h"

namespace fs = std::filesystem;
using namespace designtest;

namespace {

class SchemaOps : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    dir = fs::path(LR_BINARY_DIR) / "tmp" / "schema_ops" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    CComPtr<IDispatch> connection;
    ASSERT_EQ(S_OK, OpenConnection(u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB), u"", &connection));
    ASSERT_EQ(S_OK, GenerateFromChoice(schema, connection, SchemaFilterChoice{}));
    control->SetDirty(false);
  }
  SchemaOperationResult Run(UINT button, const fs::path& path = {}) {
    const SchemaOperation* op = FindSchemaOperation(button);
    EXPECT_NE(op, nullptr);
    if (!op) return {};
    return RunSchemaOperation(schema, *op, U(path.string()));
  }
  LONG FunctionDefCount() {
    CComPtr<IFunctionDefs> defs;
    schema->get_FunctionDefs(&defs);
    LONG n = -1;
    if (defs) defs->get_Count(&n);
    return n;
  }
  fs::path dir;
};

TEST_F(SchemaOps, TheButtonsAskForTheirFilesUnderTheirDefaultNames) {
  struct Case {
    UINT button;
    SchemaOpFile file;
    const char* name;
  } cases[] = {{IDC_LOAD_SCHEMA, SchemaOpFile::Open, "schema.xml"},
               {IDC_SAVE_SCHEMA, SchemaOpFile::Save, "schema.xml"},
               {IDC_LOAD_FUNCTION_DEFS, SchemaOpFile::Open, "funcDefs.xml"},
               {IDC_SAVE_FUNCTION_DEFS, SchemaOpFile::Save, "funcDefs.xml"},
               {IDC_RESET_FUNCTION_DEFS, SchemaOpFile::None, ""}};
  for (const Case& c : cases) {
    const SchemaOperation* op = FindSchemaOperation(c.button);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->file, c.file);
    EXPECT_EQ(U8(op->defaultName ? op->defaultName : u""), c.name);
  }
  EXPECT_EQ(FindSchemaOperation(IDC_RETRIEVE_SCHEMA), nullptr);
}

TEST_F(SchemaOps, SavedSchemaLoadsBackMarksDirtyAndReloadsInAnotherControl) {
  fs::path file = dir / "schäma;1.xml";
  SchemaOperationResult saved = Run(IDC_SAVE_SCHEMA, file);
  EXPECT_EQ(saved.hr, S_OK);
  EXPECT_EQ(U8(saved.message), "schema saved.");
  EXPECT_FALSE(saved.markedDirty);
  EXPECT_FALSE(Dirty());
  SchemaOperationResult loaded = Run(IDC_LOAD_SCHEMA, file);
  EXPECT_EQ(loaded.hr, S_OK);
  EXPECT_EQ(U8(loaded.message), "schema loaded.");
  EXPECT_TRUE(loaded.markedDirty);
  EXPECT_TRUE(Dirty());
  CComObject<CSchema>* other = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&other));
  other->AddRef();
  lrtest::ExpectSchemaFileReloads(other, file);
  other->Release();
}

TEST_F(SchemaOps, AFileThatIsNoSchemaDocumentShowsTheLoadersErrorAndChangesNothing) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"text.xml", "not xml at all"}, {"other.xml", "<other/>"}, {"missing.xml", nullptr}};
  for (const Case& c : cases) {
    fs::path file = dir / c.name;
    if (c.text) std::ofstream(file) << c.text;
    SchemaOperationResult r = Run(IDC_LOAD_SCHEMA, file);
    EXPECT_TRUE(FAILED(r.hr)) << c.name;
    EXPECT_FALSE(r.markedDirty);
    EXPECT_FALSE(Dirty());
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "ERROR loading schema: 0x%08x, ", static_cast<unsigned>(r.hr));
    std::string m = U8(r.message);
    EXPECT_EQ(m.rfind(prefix, 0), 0u) << m;
    EXPECT_GT(m.size(), std::strlen(prefix) + 1) << "the description is missing: " << m;
    EXPECT_EQ(m.back(), '.');
  }
}

TEST_F(SchemaOps, DefinitionsSaveLoadAndResetToTheDefaults) {
  LONG defaults = FunctionDefCount();
  ASSERT_GT(defaults, 2);
  fs::path file = dir / "funcDefs.xml";
  SchemaOperationResult saved = Run(IDC_SAVE_FUNCTION_DEFS, file);
  EXPECT_EQ(U8(saved.message), "function definitions saved.");
  EXPECT_FALSE(Dirty());
  lrtest::ExpectFunctionDefsFileReloads(schema, file);
  control->SetDirty(false);

  // Fewer definitions from a file of the test's own: the saved file with
  // its last definition left out.
  std::string text = lrtest::ReadWholeFile(file);
  size_t last = text.rfind("<functiondef ");
  size_t end = text.find("</functiondef>", last);
  ASSERT_NE(end, std::string::npos);
  text.erase(last, end + 14 - last);
  fs::path fewer = dir / "fewer.xml";
  std::ofstream(fewer, std::ios::binary) << text;
  SchemaOperationResult loaded = Run(IDC_LOAD_FUNCTION_DEFS, fewer);
  ASSERT_EQ(loaded.hr, S_OK) << U8(loaded.message);
  EXPECT_EQ(U8(loaded.message), "function definitions loaded.");
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(FunctionDefCount(), defaults - 1);

  control->SetDirty(false);
  SchemaOperationResult reset = Run(IDC_RESET_FUNCTION_DEFS);
  EXPECT_EQ(reset.hr, S_OK);
  EXPECT_EQ(U8(reset.message), "function definitions was reset to default.");
  EXPECT_FALSE(reset.markedDirty);  // the page stays clean
  EXPECT_EQ(FunctionDefCount(), defaults);

  SchemaOperationResult bad = Run(IDC_LOAD_FUNCTION_DEFS, dir / "none.xml");
  EXPECT_TRUE(FAILED(bad.hr));
  EXPECT_EQ(U8(bad.message).rfind("ERROR loading functions: 0x", 0), 0u) << U8(bad.message);
  SchemaOperationResult unsaved = Run(IDC_SAVE_FUNCTION_DEFS, dir / "no" / "such" / "dir.xml");
  EXPECT_TRUE(FAILED(unsaved.hr));
  EXPECT_EQ(U8(unsaved.message).rfind("ERROR saving function: 0x", 0), 0u) << U8(unsaved.message);
}

}  // namespace
