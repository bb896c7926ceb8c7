// The retrieve dialog's steps over a throwaway PostgreSQL server through
// ODBC, the connection built by the data link from its fields: the filter's
// list, the generation with the defaults, and the password, which opens
// both connections and is found nowhere afterwards.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "db/datalink.h"
#include "design/RetrieveSchema.h"
#include "pg_server.h"
#include "ui/dialogs.h"
#include "xml/dom.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace fs = std::filesystem;
using namespace designtest;
using lrtest::PgServer;

namespace {

lrtest::PgShopEnvironment* const g_environment = static_cast<lrtest::PgShopEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new lrtest::PgShopEnvironment));
PgServer* const g_server = &g_environment->Server();

struct Seen {
  std::vector<SchemaFilterRow> rows;
  std::u16string message;
};

// The filter dialog as a user with the defaults leaves it.
int Defaults(void* context, const std::u16string& cs, const std::u16string& password, SchemaFilterChoice* choice) {
  auto* seen = static_cast<Seen*>(context);
  SchemaFilterListing listing = ListTables(cs, password);
  seen->message = listing.message;
  CheckRowsOfType(&listing.rows, true, u"TABLE");
  seen->rows = listing.rows;
  TakeFilterChoice(listing.rows, JoinsFilter_Foreign, false, choice);
  return IDOK;
}

class PgRetrieve : public DesignTest {};

TEST_F(PgRetrieve, TheDataLinksConnectionGeneratesFromPostgresAndThePasswordStaysOut) {
  ASSERT_TRUE(g_server && g_server->running());
  lr::db::DataLinkFields f;
  f.source = lr::db::DataLinkSource::OdbcDriver;
  f.driver = u"PostgreSQL Unicode";
  f.server = U(g_server->socketDir());
  f.port = U(std::to_string(PgServer::kPort));
  f.database = u"shop";
  f.user = U(PgServer::kUser);
  f.password = U(PgServer::kPassword);
  lr::db::DataLinkResult link;
  std::u16string why;
  ASSERT_EQ(S_OK, lr::db::TryDataLink(f, &link, &why)) << U8(why);

  CRetrieveSchemaFlow flow(schema, u"");
  const std::u16string shown = flow.TakeDataLink(link.connectionString, link.password);
  EXPECT_EQ(shown.find(f.password), std::u16string::npos);
  Seen seen;
  std::u16string message;
  ASSERT_TRUE(flow.Generate(shown, Defaults, &seen, &message)) << U8(message);
  EXPECT_EQ(seen.message, u"");
  // The sample's tables ticked; its view listed but not ticked.
  std::string ticked, views;
  for (const auto& r : seen.rows) {
    if (r.checked) ticked += U8(r.name) + ",";
    if (r.type == u"VIEW") views += U8(r.name) + ",";
  }
  EXPECT_NE(ticked.find("addresses,categories,customers,order_lines,orders,products,suppliers,"), std::string::npos)
      << ticked;
  EXPECT_NE(views.find("active_products,"), std::string::npos) << views;
  for (size_t i = 1; i < seen.rows.size(); ++i) EXPECT_LE(CompareRows(seen.rows[i - 1], seen.rows[i]), 0);

  CComPtr<IXMLDOMNodeList> tables;
  control->MainDocument()->selectNodes(CComBSTR(u"/schema/tables/table[@name='orders']"), &tables);
  LONG n = 0;
  tables->get_length(&n);
  EXPECT_EQ(n, 1);
  fs::path file = fs::path(LR_BINARY_DIR) / "tmp" / "retrieve_pg.xml";
  ASSERT_EQ(S_OK, schema->save(CComVariant(U(file.string()).c_str())));
  std::ifstream in(file, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved.find(PgServer::kPassword), std::string::npos);
  EXPECT_NE(saved.find("connectionString=\"Driver={PostgreSQL Unicode};"), std::string::npos);
  EXPECT_EQ(flow.ConnectionString().find(f.password), std::u16string::npos);

  // Without the link's password the same string does not connect: what the
  // document keeps cannot reach the server on its own.
  CRetrieveSchemaFlow bare(schema, CurrentConnectionString(schema));
  EXPECT_FALSE(bare.Generate(bare.ConnectionString(), Defaults, &seen, &message));
  EXPECT_EQ(U8(message).rfind("ERROR retreiving schema: 0x", 0), 0u) << U8(message);
  EXPECT_EQ(message.find(f.password), std::u16string::npos);
}

}  // namespace
