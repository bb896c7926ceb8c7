// A throwaway PostgreSQL server for tests: a new cluster in a temporary
// folder, listening only on a Unix socket in that folder, with one
// password-protected superuser. initdb and postgres refuse to run as root,
// so under root the server programs run as the `postgres` system user. The
// programs come from LR_PG_BIN, else the newest /usr/lib/postgresql/*/bin.
// Start it once per test program (a ::testing::Environment is the usual
// place) and stop it at the end; Stop removes the folder.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef LR_SAMPLE_SQL
#include <gtest/gtest.h>
#endif

namespace lrtest {

class PgServer {
 public:
  static constexpr const char* kUser = "lr";
  static constexpr const char* kPassword = "pg-test-secret";
  static constexpr int kPort = 5432;  // only names the socket file in the folder

  PgServer() = default;
  ~PgServer() { Stop(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Makes the cluster and starts the server; false with *error (the
  // commands' output) when it cannot.
  bool Start(std::string* error) {
    if (running_) return true;
    bin_ = ServerBinaries();
    if (bin_.empty()) return Fail(error, "no PostgreSQL server programs (initdb) found; set LR_PG_BIN");
    char pattern[] = "/tmp/lrpg-XXXXXX";
    if (!mkdtemp(pattern)) return Fail(error, "mkdtemp failed");
    dir_ = pattern;
    std::ofstream(dir_ + "/pw") << kPassword << "\n";
    if (geteuid() == 0) {
      struct passwd* pw = getpwnam("postgres");
      if (!pw) return Fail(error, "running as root and there is no postgres user");
      for (const std::string& p : {dir_, dir_ + "/pw"})
        if (chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) return Fail(error, "chown " + p + " failed");
      asUser_ = "runuser -u postgres -- ";
    }
    chmod(dir_.c_str(), 0700);
    std::string out;
    if (Run(asUser_ + bin_ + "/initdb -D " + dir_ + "/data -U " + kUser + " --auth=scram-sha-256 --pwfile=" + dir_ +
                "/pw -E UTF8 --no-locale",
            &out) != 0)
      return Fail(error, "initdb: " + out);
    if (Run(asUser_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -t 60 -o \"-k " + dir_ +
                " -c listen_addresses='' -p " + std::to_string(kPort) + " -c fsync=off\" start",
            &out) != 0)
      return Fail(error, "pg_ctl start: " + out + Log());
    running_ = true;
    return true;
  }

  void Stop() {
    if (running_) {
      std::string out;
      Run(asUser_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop", &out);
      running_ = false;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  bool running() const { return running_; }
  const std::string& socketDir() const { return dir_; }

  // Runs SQL text (or, with file true, a file of it) through psql in the
  // database; 0 on success, the output in *out.
  int Psql(const std::string& sql, std::string* out, const std::string& database = "postgres", bool file = false) {
    std::string script = sql;
    if (!file) {
      script = dir_ + "/script.sql";
      std::ofstream(script, std::ios::binary) << sql;
    }
    return Run("PGPASSWORD=" + std::string(kPassword) + " " + bin_ + "/psql -X -q -v ON_ERROR_STOP=1 -h " + dir_ +
                   " -p " + std::to_string(kPort) + " -U " + kUser + " -d " + database + " -f " + script,
               out);
  }

  // The ODBC connection string for the PostgreSQL Unicode driver.
  std::string OdbcString(const std::string& database, const std::string& password = kPassword) const {
    return "Driver={PostgreSQL Unicode};Server=" + dir_ + ";Port=" + std::to_string(kPort) + ";Database=" + database +
           ";UID=" + kUser + ";PWD=" + password + ";BoolsAsChar=0;ByteaAsLongVarBinary=1";
  }

 private:
  // LR_PG_BIN, else the newest /usr/lib/postgresql/<version>/bin with initdb.
  static std::string ServerBinaries() {
    const char* bin = std::getenv("LR_PG_BIN");
    if (bin && *bin) return std::filesystem::exists(std::string(bin) + "/initdb") ? bin : "";
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      std::string name = entry.path().filename().string();
      int version = std::atoi(name.c_str());
      if (version > bestVersion && std::filesystem::exists(entry.path() / "bin" / "initdb")) {
        bestVersion = version;
        best = (entry.path() / "bin").string();
      }
    }
    return best;
  }
  static int Run(const std::string& command, std::string* out) {
    out->clear();
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) *out += buffer;
    return pclose(p);
  }
  std::string Log() const {
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return "\nserver log:\n" + s.str();
  }
  bool Fail(std::string* error, const std::string& what) {
    *error = what;
    Stop();
    return false;
  }

  std::string bin_;
  std::string dir_;
  std::string asUser_;
  bool running_ = false;
};

#ifdef LR_SAMPLE_SQL
// A server for a whole test program with the sample database "shop" made
// in it: started once before the first test, stopped after the last. The
// program registers one with ::testing::AddGlobalTestEnvironment and
// reads the server through Server().
class PgShopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    std::string out;
    ASSERT_EQ(0, server_.Psql("CREATE DATABASE shop;", &out)) << out;
    ASSERT_EQ(0, server_.Psql(LR_SAMPLE_SQL, &out, "shop", true)) << out;
  }
  void TearDown() override { server_.Stop(); }
  PgServer& Server() { return server_; }

 private:
  PgServer server_;
};
#endif

}  // namespace lrtest
