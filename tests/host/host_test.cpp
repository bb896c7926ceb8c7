// lrhost's walk-through, run as a user runs the program: without a display
// (the offscreen platform) and under a real X server, each in a registry
// store and an output folder of its own. The statement it prints must run
// on SQLite against the sample database and select the expected rows, and
// both runs must print the same statement.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/trace_capture.h"
#include "../common/x_server.h"
#include "SampleRows.h"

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

// The rows of the statement on the sample database.
std::vector<std::string> Rows(const std::string& sql) { return hosttest::SampleRows(sql); }

// The walk-through: the name and price of products with the name of their
// category, products priced 24, the dearest first.
const std::vector<std::string> kExpected{"Spade|24|Garden tools"};

// The statement the README shows after "It prints", as its indented lines;
// each line without its trailing blanks.
std::string ReadmeStatement() {
  std::string text;
  if (FILE* f = std::fopen(LR_SOURCE_DIR "/README.md", "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  size_t at = text.find("It prints\n\n");
  if (at == std::string::npos) return "(no statement in the README)";
  at += 11;
  std::string statement;
  while (text.compare(at, 4, "    ") == 0) {
    size_t end = text.find('\n', at);
    statement += text.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  return statement;
}

std::string WithoutTrailingBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

// Run prints the statement as the README shows it, with line feeds, its
// semicolon and a blank line after it.
TEST(Host, TheWalkthroughPrintsTheStatementTheReadmeShows) {
  fs::path dir = Folder("readme");
  Outcome r = RunCommand(Command(dir, "QT_QPA_PLATFORM=offscreen", "", "--offscreen"));
  ASSERT_EQ(0, r.status) << Stderr(dir);
  EXPECT_EQ(std::string::npos, r.out.find('\r'));
  ASSERT_GE(r.out.size(), 3u);
  EXPECT_EQ(r.out.substr(r.out.size() - 3), ";\n\n");
  EXPECT_EQ(WithoutTrailingBlanks(r.out), ReadmeStatement() + "\n");
}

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

// The walk-through with the trace switch as given, in a runtime folder of
// its own (so that the toolkit has nothing to say about a missing one).
std::string WalkthroughStderr(const std::string& name, const std::string& traceSwitch) {
  fs::path dir = Folder(name);
  fs::path runtime = dir / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  Outcome r = RunCommand(
      Command(dir, traceSwitch + " QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + runtime.string() + "'", "",
              "--offscreen"));
  EXPECT_EQ(0, r.status) << Stderr(dir);
  EXPECT_EQ(kExpected, Rows(r.out)) << r.out;
  return Stderr(dir);
}

// Without the trace switch (unset, empty or "0") the walk-through writes
// nothing to standard error.
TEST(Host, WithTheTraceSwitchOffTheWalkthroughWritesNothingToStandardError) {
  for (const char* off : {"-u LR_TRACE", "LR_TRACE=", "LR_TRACE=0"}) EXPECT_EQ("", WalkthroughStderr("trace_off", off)) << off;
}

// With it on, the controls, the Schema control and the core library trace
// what the walk-through makes them do, each line with its own text.
TEST(Host, WithTheTraceSwitchOnTheWalkthroughTracesItsSteps) {
  const std::vector<std::string> lines = lrtest::SplitLines(WalkthroughStderr("trace_on", "LR_TRACE=1"));
  struct Case {
    const char* text;  // the whole line, or its start when prefix
    bool prefix;
  } cases[] = {
      {"*** START at ", true},
      {"*** FINISH at ", true},
      {"CSchema::FinalConstruct", false},
      {"CDBTree::FinalConstruct", false},
      {"CFList::FinalConstruct", false},
      {"CFTree::FinalConstruct", false},
      {"CDBTree::DoVerb(-5)", false},
      {"CFList::DoVerb(-5)", false},
      {"CFTree::DoVerb(-5)", false},
      {"CFList::listResizeHeader\r", false},
      {"CFList::OnSelectCell[", true},
      {"edit cell: ", true},
      {"CCombo2::OnSelection(", true},
      {"CFunction::_Create: 0x", true},
      {"EditConstant: 0x", true},
      {"loop ended with msg: ", true},
      {"DumpActiveObjects: count=0", false},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (const std::string& line : lines)
      found = found || (c.prefix ? line.rfind(c.text, 0) == 0 : line == c.text);
    EXPECT_TRUE(found) << c.text;
  }
  // Every line is a trace: the texts above and their like, none empty.
  for (const std::string& line : lines) EXPECT_FALSE(line.empty());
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
