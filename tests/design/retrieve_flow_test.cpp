// The retrieve dialog's steps over the sample's file, with the filter
// dialog stood in for by a function that answers as the user would: the
// defaults, a cancel (the dialog and its text stay), an empty string, a
// wrong path, a database that breaks while the filter is open (the error
// is shown and the dialog stays), and a typed password that reaches
// neither the document nor what the dialog keeps or shows.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "design/RetrieveSchema.h"
#include "ui/dialogs.h"
#include "xml/dom.h"

namespace fs = std::filesystem;
using namespace designtest;

namespace {

// What the stand-in for the filter dialog saw and answers.
struct FilterAnswer {
  int result = IDOK;
  // Left empty, it stands for a user who changes nothing: AnswerFilter then ticks the rows of type
  // TABLE.
  std::vector<std::u16string> tables;  // the ticked names
  ::JoinsFilter joins = JoinsFilter_Foreign;
  bool keys = false;
  fs::path breakFile;  // overwritten while the dialog is open
  int calls = 0;
  std::u16string connectionString, password;
};

// Called by Generate in place of the dialog, with the test's FilterAnswer as context. It records
// what it was given before anything else, so a cancelled call is counted too, then breaks the file
// if asked, and only after that answers.
int AnswerFilter(void* context, const std::u16string& cs, const std::u16string& password,
                 SchemaFilterChoice* choice) {
  auto* a = static_cast<FilterAnswer*>(context);
  ++a->calls;
  a->connectionString = cs;
  a->password = password;
  // Overwrites the file with 4096 letters, which no longer begin with SQLite's header. The
  // temporary stream is closed at the end of the statement, so the damage is on disk before the
  // listing below and the rest of Generate read the file.
  if (!a->breakFile.empty()) std::ofstream(a->breakFile, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  if (a->result != IDOK) return a->result;
  // Lists the tables with the string and password handed over, so an answer of OK also depends on
  // both being enough to connect.
  SchemaFilterListing listing = ListTables(cs, password);
  for (auto& row : listing.rows)
    row.checked = std::find(a->tables.begin(), a->tables.end(), row.name) != a->tables.end();
  if (a->tables.empty()) CheckRowsOfType(&listing.rows, true, u"TABLE");
  TakeFilterChoice(listing.rows, a->joins, a->keys, choice);
  return IDOK;
}

class RetrieveFlow : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    // A folder for each test, named after it and emptied first, so files from an earlier run
    // neither block a copy nor pass for new output.
    dir = fs::path(LR_BINARY_DIR) / "tmp" / "retrieve_flow" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  std::u16string Sample() { return u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB); }
  std::u16string Saved() {
    fs::path file = dir / "saved.xml";
    // Saves and reads the file back, so the tests look at what really reaches the disk and not at
    // the document in memory.
    EXPECT_EQ(S_OK, schema->save(CComVariant(U(file.string()).c_str())));
    std::ifstream in(file, std::ios::binary);
    return U(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  fs::path dir;
};

TEST_F(RetrieveFlow, TheDefaultsGiveTheTablesWithForeignKeyJoins) {
  CRetrieveSchemaFlow flow(schema, u"");
  EXPECT_EQ(flow.ConnectionString(), u"");
  FilterAnswer answer;
  // Starts with some text so that the check below proves that a successful Generate clears the
  // message.
  std::u16string message = u"x";
  ASSERT_TRUE(flow.Generate(Sample(), AnswerFilter, &answer, &message)) << U8(message);
  EXPECT_EQ(message, u"");
  EXPECT_EQ(answer.calls, 1);
  // Seven names, since the default answer ticks only rows of type TABLE.
  EXPECT_EQ(TableNames(), "addresses,categories,customers,order_lines,orders,products,suppliers");
  EXPECT_EQ(CurrentConnectionString(schema), Sample());
  EXPECT_EQ(flow.Choice().joins, JoinsFilter_Foreign);
}

TEST_F(RetrieveFlow, CancellingTheFilterKeepsTheDialogAndItsChoicesAndTheStringIsWrittenAlready) {
  CRetrieveSchemaFlow flow(schema, u"");
  FilterAnswer ok;
  ok.tables = {u"orders", u"customers"};
  ok.joins = JoinsFilter_All;
  std::u16string message;
  ASSERT_TRUE(flow.Generate(Sample(), AnswerFilter, &ok, &message));
  EXPECT_EQ(TableNames(), "customers,orders");

  FilterAnswer cancel;
  cancel.result = IDCANCEL;
  // Opens the same file but differs in its text, so it can be told which of the two strings the
  // document holds.
  std::u16string other = u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB) + u";Mode=Read";
  EXPECT_FALSE(flow.Generate(other, AnswerFilter, &cancel, &message));
  EXPECT_EQ(message, u"");
  EXPECT_EQ(cancel.calls, 1);
  EXPECT_EQ(flow.Choice().tables.size(), 2u);
  EXPECT_EQ(flow.Choice().joins, JoinsFilter_All);
  // The string is written before the filter opens and a cancel does not take it back, while the
  // tables stay those of the first run.
  EXPECT_EQ(CurrentConnectionString(schema), other);
  EXPECT_EQ(TableNames(), "customers,orders");

  // A second OK after the cancel takes each ticked name once.
  ASSERT_TRUE(flow.Generate(other, AnswerFilter, &ok, &message));
  // Two and not four: a new answer replaces the earlier choice and is not added to it.
  EXPECT_EQ(flow.Choice().tables.size(), 2u);
}

TEST_F(RetrieveFlow, AnEmptyStringAndAWrongPathShowTheirMessagesAndStay) {
  CRetrieveSchemaFlow flow(schema, u"Provider=SQLite;Data Source=/old.db");
  FilterAnswer answer;
  std::u16string message;
  // An empty text is refused outright, and the string given to the constructor is not used in its
  // place.
  EXPECT_FALSE(flow.Generate(u"", AnswerFilter, &answer, &message));
  EXPECT_EQ(U8(message), "Error: connection string not specified.");
  EXPECT_FALSE(flow.Generate(u"Provider=SQLite;Data Source=" + U((dir / "none.db").string()), AnswerFilter, &answer,
                             &message));
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix; the code and description after it vary.
  EXPECT_EQ(U8(message).rfind("ERROR retreiving schema: 0x", 0), 0u) << U8(message);
  EXPECT_EQ(message.back(), u'.');
  // The connection is tried before the filter is shown, so neither failure gets as far as calling
  // it.
  EXPECT_EQ(answer.calls, 0);
  // Neither a refused string nor the one given to the constructor has been written to the
  // document.
  EXPECT_EQ(CurrentConnectionString(schema), u"");
}

TEST_F(RetrieveFlow, AGenerateThatFailsIsShownWithItsErrorAndTheDialogStays) {
  fs::path copy = dir / "shop.db";
  fs::copy_file(LR_SAMPLE_DB, copy);
  CRetrieveSchemaFlow flow(schema, u"");
  FilterAnswer answer;
  // The first connection succeeds on the intact copy, so the failure comes after the filter was
  // called, as the count of 1 confirms.
  answer.breakFile = copy;  // the database breaks while the filter dialog is open
  std::u16string message;
  EXPECT_FALSE(flow.Generate(u"Provider=SQLite;Data Source=" + U(copy.string()), AnswerFilter, &answer, &message));
  EXPECT_EQ(answer.calls, 1);
  std::string m = U8(message);
  EXPECT_EQ(m.rfind("ERROR retreiving schema: 0x", 0), 0u) << m;
  // The compared text is the message with an empty description, so a longer one must carry the
  // error's own words after the code.
  EXPECT_GT(m.size(), std::string("ERROR retreiving schema: 0x00000000, .").size()) << m;
}

TEST_F(RetrieveFlow, ATypedPasswordConnectsButIsNeitherWrittenNorKept) {
  // A password already in the starting string is dropped by the constructor, so the dialog does
  // not show it when it opens.
  CRetrieveSchemaFlow flow(schema, Sample() + u";Password=Kept-Secret-1");
  EXPECT_EQ(flow.ConnectionString().find(u"Kept-Secret-1"), std::u16string::npos);
  FilterAnswer answer;
  std::u16string message;
  // The braces let the password hold a semicolon. The check on the saved file looks for Secret-2,
  // the part after it, so code that cut the string at each semicolon would be caught leaving that
  // end behind.
  std::u16string typed = Sample() + u";PWD={Typed;Secret-2}";
  ASSERT_TRUE(flow.Generate(typed, AnswerFilter, &answer, &message)) << U8(message);
  EXPECT_EQ(answer.connectionString, typed);  // the filter connects with it
  EXPECT_EQ(flow.ConnectionString(), Sample());
  std::u16string saved = Saved();
  EXPECT_EQ(saved.find(u"Secret-2"), std::u16string::npos);
  // The search expects the attribute exactly as typed, which holds as long as the sample's path
  // has no character that XML must escape.
  EXPECT_NE(saved.find(u"connectionString=\"" + Sample() + u"\""), std::u16string::npos);
}

TEST_F(RetrieveFlow, ADataLinksPasswordGoesWithItsStringOnly) {
  CRetrieveSchemaFlow flow(schema, u"");
  // The returned text, meant for the dialog's field, has its PWD entry removed, while the link's
  // password is kept apart from it in the flow.
  EXPECT_EQ(flow.TakeDataLink(Sample() + u";PWD=x", u"Link-Secret-3"), Sample());
  FilterAnswer answer;
  std::u16string message;
  ASSERT_TRUE(flow.Generate(Sample(), AnswerFilter, &answer, &message)) << U8(message);
  EXPECT_EQ(answer.password, u"Link-Secret-3");
  // The user edited the text: the link's password no longer applies.
  ASSERT_TRUE(flow.Generate(Sample() + u";Mode=Read", AnswerFilter, &answer, &message)) << U8(message);
  EXPECT_EQ(answer.password, u"");
  EXPECT_EQ(Saved().find(u"Link-Secret-3"), std::u16string::npos);
}

TEST(DataLinkOutcome, ACancelIsACancelAndOnlyRealFailuresAreShown) {
  // S_FALSE is a success code but brings no link, so testing for success alone would not do.
  // E_FAIL counts as nothing chosen, while the code one above it is an error, which shows that
  // single codes are matched and not a range of them.
  struct Case {
    HRESULT hr;
    CRetrieveSchemaFlow::LinkOutcome outcome;
  } cases[] = {
      {S_OK, CRetrieveSchemaFlow::LinkOutcome::Take},
      {S_FALSE, CRetrieveSchemaFlow::LinkOutcome::Nothing},
      {LR_HR(0x800704C7), CRetrieveSchemaFlow::LinkOutcome::Nothing},
      {LR_HR(0x80040E4E), CRetrieveSchemaFlow::LinkOutcome::Nothing},
      {E_FAIL, CRetrieveSchemaFlow::LinkOutcome::Nothing},
      {E_OUTOFMEMORY, CRetrieveSchemaFlow::LinkOutcome::Error},
      {LR_HR(0x80004005) + 1, CRetrieveSchemaFlow::LinkOutcome::Error},
  };
  for (const Case& c : cases) EXPECT_EQ(CRetrieveSchemaFlow::ClassifyDataLink(c.hr), c.outcome) << std::hex << c.hr;
}

TEST_F(RetrieveFlow, TheFlowHoldsItsOwnReferenceOnTheControl) {
  // Release returns the count that is left, so an AddRef and Release pair reads it without
  // changing it.
  control->AddRef();
  ULONG before = control->Release();
  {
    // The inner block ends the flow's life before the last check, so the count must rise by one
    // while it exists and fall back when it is destroyed.
    CRetrieveSchemaFlow flow(schema, u"");
    control->AddRef();
    EXPECT_EQ(control->Release(), before + 1);
  }
  control->AddRef();
  EXPECT_EQ(control->Release(), before);
}

}  // namespace
