// lrhost [--offscreen | --walkthrough] [--output DIR]
//        [FILE.db | SCHEMA.xml | --connect "CONNECTION STRING"]
//
// The query builder as a user meets it: a form with a Schema control and
// the composite query-builder control bound to it, the schema built from
// the sample shop database (or a SQLite file, an ODBC connection, a saved
// schema document), and the query's SQL text in a pane under the form.
// With a display the window waits for the user; without one (or with
// --offscreen) it plays a short walk-through as a user would, prints the
// statement, writes a picture of the window to build/demo/lrhost.png and
// exits; --walkthrough plays it on a display too, --output names the
// folder for the picture and the form file it saves.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/strconv.h"
#include "host.h"
#include "ui/app.h"
#include "walkthrough.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: lrhost [--offscreen | --walkthrough] [--output DIR] [FILE.db | SCHEMA.xml | --connect "
               "\"CONNECTION STRING\"]\n");
  return 2;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool offscreen = false;
  bool walkthroughAsked = false;
  std::string output = std::string(LR_BINARY_DIR) + "/demo";
  lrhost::Source source;
  bool sourceGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--offscreen") {
      offscreen = true;
    } else if (arg == "--walkthrough") {
      walkthroughAsked = true;
    } else if (arg == "--output") {
      if (i + 1 >= argc) return Usage();
      output = argv[++i];
    } else if (arg == "--connect") {
      if (i + 1 >= argc || sourceGiven) return Usage();
      source = {lrhost::Source::Kind::Connection, lr::Utf8ToUtf16(argv[++i]).value_or(u"")};
      sourceGiven = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && !sourceGiven) {
      const bool xml = EndsWith(arg, ".xml") || EndsWith(arg, ".XML");
      source = {xml ? lrhost::Source::Kind::SchemaFile : lrhost::Source::Kind::SqliteFile,
                lr::Utf8ToUtf16(arg).value_or(u"")};
      sourceGiven = true;
    } else {
      return Usage();
    }
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool noDisplay = (!display || !*display) && (!wayland || !*wayland);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (offscreen || (noDisplay && !(platform && *platform))) {
    offscreen = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  const bool walkthrough = offscreen || walkthroughAsked;

  lr::ui::Application app(argc, argv);
  std::string error;
  lrhost::Host host;
  if (FAILED(host.RegisterComponents(&error)) || FAILED(host.Create(&error)) ||
      FAILED(host.Fill(source, &error))) {
    std::fprintf(stderr, "lrhost: %s\n", error.c_str());
    return 1;
  }
  if (!walkthrough) return lr::ui::RunMessageLoop();
  return lrhost::RunWalkthrough(host, output, !offscreen);
}
