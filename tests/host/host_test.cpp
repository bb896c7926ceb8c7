// lrhost's walk-through, run as a user runs the program: without a display
// (the offscreen platform) and under a real X server, each in a registry
// store and an output folder of its own. The statement it prints must run
// on SQLite against the sample database and select the expected rows, and
// both runs must print the same statement.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/x_server.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the shell command, its standard output read whole.
Outcome RunCommand(const std::string& command) {
  Outcome r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

fs::path Folder(const std::string& name) {
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / ("host_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The program without a display, with a store and an output folder of its
// own; environment gives further variables (or env's -u), wrapper a program
// to run it under.
std::string Command(const fs::path& dir, const std::string& environment, const std::string& wrapper,
                    const std::string& args) {
  return "env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " LR_REGISTRY='" + (dir / "registry").string() + "' " +
         wrapper + " '" + LR_HOST_PROGRAM + "' " + args + " --output '" + dir.string() + "' 2>'" +
         (dir / "stderr.txt").string() + "'";
}

std::string Stderr(const fs::path& dir) {
  std::string text;
  if (FILE* f = std::fopen((dir / "stderr.txt").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// The rows of the statement on the sample database, each as its cells
// joined by "|"; an error as the one row "ERROR: ...".
std::vector<std::string> Rows(const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(LR_SAMPLE_DB, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"ERROR: cannot open the sample database"};
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c) row += "|";
        const unsigned char* t = sqlite3_column_text(stmt, c);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// The walk-through: the name and price of products with the name of their
// category, products priced 24, the dearest first.
const std::vector<std::string> kExpected{"Spade|24|Garden tools"};

TEST(Host, TheOffscreenWalkthroughPrintsAStatementThatSelectsItsRows) {
  fs::path dir = Folder("offscreen");
  Outcome r = RunCommand(Command(dir, "QT_QPA_PLATFORM=offscreen", "", "--offscreen"));
  ASSERT_EQ(0, r.status) << Stderr(dir);
  EXPECT_NE(std::string::npos, r.out.find("SELECT")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ORDER BY [products].[price] DESC")) << r.out;
  EXPECT_EQ(kExpected, Rows(r.out)) << r.out;
  EXPECT_GT(fs::file_size(dir / "lrhost.png"), 1000u);
  EXPECT_GT(fs::file_size(dir / "lrhost.lrform"), 100u);
}

// Without a display and with no platform asked for, the program plays the
// walk-through on its own (what scripts/demo does on a machine without one).
TEST(Host, WithoutADisplayItPlaysTheWalkthroughOfItsOwn) {
  fs::path dir = Folder("nodisplay");
  Outcome r = RunCommand(Command(dir, "-u QT_QPA_PLATFORM", "", ""));
  ASSERT_EQ(0, r.status) << Stderr(dir);
  EXPECT_EQ(kExpected, Rows(r.out)) << r.out;
}

TEST(Host, UnderARealXServerTheWalkthroughPrintsTheSameStatement) {
  fs::path off = Folder("xvfb_offscreen");
  Outcome offscreen = RunCommand(Command(off, "QT_QPA_PLATFORM=offscreen", "", "--offscreen"));
  ASSERT_EQ(0, offscreen.status) << Stderr(off);
  fs::path dir = Folder("xvfb");
  // xvfb-run (package xvfb, installed by scripts/setup) starts a server on
  // a free display for the one command; a display taken by another test's
  // server between its choice and the start is tried again.
  Outcome r;
  for (int attempt = 0; attempt < 3 && r.status != 0; ++attempt)
    r = RunCommand(Command(dir, "QT_QPA_PLATFORM=xcb", "xvfb-run -a -s '-screen 0 1280x1024x24'", "--walkthrough"));
  ASSERT_EQ(0, r.status) << "xvfb-run or the walk-through failed: " << Stderr(dir);
  EXPECT_EQ(offscreen.out, r.out);
  EXPECT_EQ(kExpected, Rows(r.out)) << r.out;
}

// Under a window manager (openbox on a server of the test's own) the
// walk-through also opens the Schema control's property frame and the Save
// dialog from clicks in the window, finds each painted on the screen as it
// draws itself, and finds the window's whole frame inside the screen (the
// window manager places it). The pictures of the screen stay in the build's
// test artifacts (lrhost-openbox).
TEST(Host, UnderAWindowManagerItsWindowsShowPaintedAndWholeOnTheScreen) {
  lrtest::XServer server(true);
  ASSERT_FALSE(server.display().empty()) << server.error();
  ASSERT_TRUE(server.error().empty()) << server.error();
  fs::path dir = fs::path(LR_BINARY_DIR) / "test-artifacts" / "lrhost-openbox";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Outcome r = RunCommand(Command(dir, "DISPLAY=" + server.display() + " QT_QPA_PLATFORM=xcb", "", "--walkthrough"));
  ASSERT_EQ(0, r.status) << Stderr(dir);
  EXPECT_EQ(kExpected, Rows(r.out)) << r.out;
  for (const char* picture : {"lrhost-properties-screen.png", "lrhost-save-screen.png", "lrhost-window-screen.png",
                              "lrhost-screen.png"})
    EXPECT_TRUE(fs::exists(dir / picture)) << picture;
}

}  // namespace
