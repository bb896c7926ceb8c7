// The registry store: values and key names, scripts, and the store file.
#include <sys/stat.h>
#include <sys/wait.h>

#include "com/registry.h"
#include "fixture.h"

namespace comtest {
namespace {

namespace reg = lr::registry;
using lr::RegFlag;

using RegistryTest = TempRegistry;

// Turns a failed read into the text "<missing>", so that an absent value can be told from one that
// holds an empty text. Any other failure, such as an unreadable store, gives the same text.
std::u16string Value(std::u16string_view key, std::u16string_view name = u"") {
  std::u16string v;
  HRESULT hr = reg::GetValue(key, name, &v);
  return SUCCEEDED(hr) ? v : u"<missing>";
}

TEST_F(RegistryTest, TextsComeBackExactlyFromTheFile) {
  // These texts hold what a line-based text file finds hard: quotes, escapes, line breaks, a
  // key-like line, surrogates without a partner and an embedded NUL. The NUL text passes its
  // length of 10, since the constructor would otherwise stop after "nul".
  const std::u16string texts[] = {
      u"",
      u"plain",
      u"quote \" and backslash \\ and \\\" together",
      u"line\nbreak\r\nand\ttab",
      u"Gr\u00FC\u00DFe \u65E5\u672C",
      u"pair \U0001F600 end",
      std::u16string(u"lone ") + char16_t(0xD800) + u" high",
      std::u16string(u"lone ") + char16_t(0xDC00),
      std::u16string(u"nul\0inside", 10),
      u"percent %MODULE% %%",
      u"[not a key]",
  };
  for (size_t i = 0; i < std::size(texts); ++i) {
    // The letter keeps names distinct, and the first six units carry the awkward characters into
    // the name as well. For i = 2 the name is "vcquote ". For i = 5 the cut falls inside the
    // surrogate pair, so that name ends in a lone high surrogate.
    std::u16string name = u"v" + std::u16string(1, char16_t(u'a' + i)) + texts[i].substr(0, 6);
    ASSERT_EQ(reg::SetValue(u"Texts", name, texts[i]), S_OK);
  }
  // An empty name addresses the default value of the key.
  ASSERT_EQ(reg::SetValue(u"Texts", u"", u"default \"one\""), S_OK);

  // A copy of the file, read from scratch.
  fs::copy_file(store_, dir_ / "copy");
  // The new path forces a read of the file, so nothing remembered from the writes above can make
  // the comparison pass.
  UseStore(dir_ / "copy");
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::u16string name = u"v" + std::u16string(1, char16_t(u'a' + i)) + texts[i].substr(0, 6);
    EXPECT_EQ(Value(u"Texts", name), texts[i]) << "text " << i;
  }
  EXPECT_EQ(Value(u"Texts"), u"default \"one\"");
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirSpelling) {
  ASSERT_EQ(reg::SetValue(u"CLSID\\{ABCDEF}\\InprocServer32", u"ThreadingModel", u"Apartment"), S_OK);
  EXPECT_TRUE(reg::KeyExists(u"clsid\\{abcdef}\\inprocserver32"));
  // Key path and value name are both matched without regard to case.
  EXPECT_EQ(Value(u"Clsid\\{AbCdEf}\\INPROCSERVER32", u"threadingmodel"), u"Apartment");

  ASSERT_EQ(reg::SetValue(u"clsid\\{abcdef}", u"", u"x"), S_OK);  // same key, not a second one
  std::vector<std::u16string> names;
  // An empty path lists the top-level keys.
  ASSERT_EQ(reg::EnumKeys(u"", &names), S_OK);
  // One entry in its first spelling shows that the lower-case write reused the key and didn't
  // rename it.
  EXPECT_EQ(names, std::vector<std::u16string>{u"CLSID"});
  ASSERT_EQ(reg::EnumKeys(u"CLSID", &names), S_OK);
  EXPECT_EQ(names, std::vector<std::u16string>{u"{ABCDEF}"});
}

TEST_F(RegistryTest, MissingKeysAndValuesAndBadPaths) {
  ASSERT_EQ(reg::CreateKey(u"Empty\\Inner"), S_OK);
  std::u16string v = u"untouched";
  // The result is the same as for a key that doesn't exist, so only KeyExists can tell the two
  // apart.
  EXPECT_EQ(reg::GetValue(u"Empty\\Inner", u"", &v), REGDB_E_KEYMISSING);  // key without a default
  // A failed read clears the output, so callers can't mistake old contents for a value.
  EXPECT_EQ(v, u"");
  EXPECT_EQ(reg::GetValue(u"Nowhere", u"", &v), REGDB_E_KEYMISSING);
  EXPECT_EQ(reg::DeleteKey(u"Nowhere"), REGDB_E_KEYMISSING);
  EXPECT_EQ(reg::DeleteValue(u"Empty", u"none"), REGDB_E_KEYMISSING);

  // Empty segments at the start, end or middle of a path are refused, as are control characters.
  // The empty path can be listed but not created.
  const std::u16string bad[] = {u"\\Lead", u"Trail\\", u"Double\\\\Slash", u"Ctl\x01", u""};
  for (const auto& path : bad) EXPECT_EQ(reg::CreateKey(path), E_INVALIDARG);
  // Key names must be well-formed UTF-16, a stricter rule than for value names and texts, which
  // may hold lone surrogates.
  EXPECT_EQ(reg::SetValue(std::u16string(u"Lone") + char16_t(0xD801), u"", u"x"), E_INVALIDARG);

  // An empty key survives the file, and deleting a key takes its subtree.
  fs::copy_file(store_, dir_ / "copy");
  UseStore(dir_ / "copy");
  EXPECT_TRUE(reg::KeyExists(u"Empty\\Inner"));
  ASSERT_EQ(reg::DeleteKey(u"Empty"), S_OK);
  EXPECT_FALSE(reg::KeyExists(u"Empty\\Inner"));
  EXPECT_FALSE(reg::KeyExists(u"Empty"));
}

// What a script leaves behind after it is applied and taken back.
TEST_F(RegistryTest, ScriptsApplyAndRemoveByTheirFlags) {
  // Something of someone else's under the shared roots.
  ASSERT_EQ(reg::SetValue(u"CLSID\\{OTHER}", u"", u"other class"), S_OK);
  // This value shares a key with one the script writes, so removal has to take out single values
  // and not the whole key.
  ASSERT_EQ(reg::SetValue(u"Shared", u"Foreign", u"kept"), S_OK);
  // A stale subkey of a ForceRemove key from an older registration.
  ASSERT_EQ(reg::SetValue(u"CLSID\\{MINE}\\Stale", u"", u"old"), S_OK);

  // Each entry gives a flag, a key name, an optional default text, named values and subkeys, in
  // that order. None, NoRemove and ForceRemove all occur, because each is treated differently on
  // apply or on removal.
  const lr::RegScript script = {
      {RegFlag::None, u"My.Prog.1", u"My class", {}, {{RegFlag::None, u"CLSID", u"{MINE}"}}},
      {RegFlag::None, u"Shared", {}, {{u"Mine", u"%NAME%"}}},
      {RegFlag::NoRemove, u"CLSID", {}, {},
       {{RegFlag::ForceRemove, u"{MINE}", u"My class 1.0", {},
         {{RegFlag::None, u"InprocServer32", u"%MODULE%", {{u"ThreadingModel", u"Apartment"}}},
          {RegFlag::None, u"ToolboxBitmap32", u"%MODULE%, 100"},
          {RegFlag::None, u"Literal", u"100%% of %UNKNOWN%"},
          {RegFlag::ForceRemove, u"Control"}}}}},
  };
  const lr::RegReplacements repl = {{u"MODULE", u"/lib/libmine.so"}, {u"NAME", u"mine"}};
  ASSERT_EQ(reg::ApplyScript(script, repl), S_OK);

  EXPECT_EQ(Value(u"My.Prog.1\\CLSID"), u"{MINE}");
  EXPECT_EQ(Value(u"Shared", u"Mine"), u"mine");
  EXPECT_EQ(Value(u"CLSID\\{MINE}\\InprocServer32"), u"/lib/libmine.so");
  EXPECT_EQ(Value(u"CLSID\\{MINE}\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(Value(u"CLSID\\{MINE}\\ToolboxBitmap32"), u"/lib/libmine.so, 100");
  // A doubled percent sign becomes a single one, and a name without a replacement stays as
  // written.
  EXPECT_EQ(Value(u"CLSID\\{MINE}\\Literal"), u"100% of %UNKNOWN%");
  EXPECT_TRUE(reg::KeyExists(u"CLSID\\{MINE}\\Control"));
  EXPECT_FALSE(reg::KeyExists(u"CLSID\\{MINE}\\Stale"));  // ForceRemove replaced the key

  // Applying again changes nothing.
  ASSERT_EQ(reg::ApplyScript(script, repl), S_OK);
  std::vector<std::u16string> names;
  ASSERT_EQ(reg::EnumKeys(u"CLSID\\{MINE}", &names), S_OK);
  // The four are InprocServer32, ToolboxBitmap32, Literal and Control. Stale is gone, and the
  // second run added no duplicates.
  EXPECT_EQ(names.size(), 4u);

  // Removal takes My.Prog.1 and the ForceRemove key with everything below it. Shared loses only
  // Mine, as Foreign still lives there, and CLSID stays because of NoRemove.
  ASSERT_EQ(reg::RemoveScript(script, repl), S_OK);
  EXPECT_FALSE(reg::KeyExists(u"My.Prog.1"));
  EXPECT_FALSE(reg::KeyExists(u"CLSID\\{MINE}"));
  EXPECT_TRUE(reg::KeyExists(u"CLSID"));
  EXPECT_EQ(Value(u"CLSID\\{OTHER}"), u"other class");
  EXPECT_EQ(Value(u"Shared", u"Foreign"), u"kept");
  EXPECT_EQ(Value(u"Shared", u"Mine"), u"<missing>");

  // NoRemove keys stay even when the script made them and they are empty.
  ASSERT_EQ(reg::DeleteKey(u"CLSID\\{OTHER}"), S_OK);
  ASSERT_EQ(reg::ApplyScript(script, repl), S_OK);
  ASSERT_EQ(reg::RemoveScript(script, repl), S_OK);
  EXPECT_TRUE(reg::KeyExists(u"CLSID"));
  ASSERT_EQ(reg::EnumKeys(u"CLSID", &names), S_OK);
  EXPECT_TRUE(names.empty());
}

TEST_F(RegistryTest, ScriptWithABadKeyNameWritesNothing) {
  const lr::RegScript script = {
      {RegFlag::None, u"Good", u"x"},
      {RegFlag::None, u"Has\\Backslash", u"y"},
  };
  // Good comes first and is valid, so its absence proves that the names are checked before
  // anything is written.
  EXPECT_EQ(reg::ApplyScript(script), E_INVALIDARG);
  EXPECT_FALSE(reg::KeyExists(u"Good"));
  // A replacement must not smuggle a path into a key name either.
  const lr::RegScript viaReplacement = {{RegFlag::None, u"%NAME%", u"x"}};
  // The name is judged after replacement: "%NAME%" turns into "CLSID\{X}", which would otherwise
  // reach two levels down.
  EXPECT_EQ(reg::ApplyScript(viaReplacement, {{u"NAME", u"CLSID\\{X}"}}), E_INVALIDARG);
  EXPECT_FALSE(reg::KeyExists(u"CLSID"));
}

TEST_F(RegistryTest, StoreFileIsReplacedWholeNeverRewrittenInPlace) {
  ASSERT_EQ(reg::SetValue(u"Key", u"", u"first"), S_OK);
  const std::string before = ReadText(store_);
  // A hard link shares the file's contents, so a rewrite in place would show through it, while a
  // rename leaves it pointing at the old file.
  fs::create_hard_link(store_, dir_ / "old-link");
  ASSERT_EQ(reg::SetValue(u"Key", u"", u"second"), S_OK);

  // The old file (still reachable through the link) was not touched: the
  // new store is a new file renamed into place.
  EXPECT_EQ(ReadText(dir_ / "old-link"), before);
  EXPECT_NE(ReadText(store_), before);
  // A temporary file left over from the replacement would fail here. The lock file is allowed to
  // stay.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "registry" || name == "registry.lock" || name == "old-link")
        << "left behind: " << name;
  }
}

TEST_F(RegistryTest, ProcessesChangingTheStoreAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kValues = 40;
  pid_t children[kProcesses];
  for (int k = 0; k < kProcesses; ++k) {
    children[k] = fork();
    ASSERT_GE(children[k], 0);
    // The child leaves through _exit, which skips the exit handlers and the rest of the test run
    // it inherited from its parent. Its exit status is the only report the parent gets.
    if (children[k] == 0) {
      for (int i = 0; i < kValues; ++i) {
        // Names such as "p2_17" are unique across processes, so no write can hide another.
        std::string name = "p" + std::to_string(k) + "_" + std::to_string(i);
        if (reg::SetValue(u"Shared", std::u16string(name.begin(), name.end()), u"x") != S_OK) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::pair<std::u16string, std::u16string>> values;
  ASSERT_EQ(reg::EnumValues(u"Shared", &values), S_OK);
  // 4 processes with 40 values each must leave 160. Two that read the same old store and both
  // wrote it back would leave fewer.
  EXPECT_EQ(values.size(), size_t{kProcesses * kValues});
}

TEST_F(RegistryTest, ChangesOfTheFileFromOutsideAreSeen) {
  ASSERT_EQ(reg::SetValue(u"Key", u"", u"ours"), S_OK);
  // This read gives the store a chance to keep the contents in memory, which makes the outside
  // change below a real test.
  EXPECT_EQ(Value(u"Key"), u"ours");
  // Another process writes the store the same way (new file, rename).
  WriteText(dir_ / "next", "LR-REGISTRY 1\n[Key]\n@=\"theirs\"\n[Added]\n");
  fs::rename(dir_ / "next", store_);
  EXPECT_EQ(Value(u"Key"), u"theirs");
  EXPECT_TRUE(reg::KeyExists(u"Added"));
  // And our next change starts from what they wrote.
  ASSERT_EQ(reg::SetValue(u"Mine", u"", u"m"), S_OK);
  // If the write had started from remembered contents, it would have dropped both the new key and
  // the changed text.
  const std::string text = ReadText(store_);
  EXPECT_NE(text.find("[Added]"), std::string::npos);
  EXPECT_NE(text.find("\"theirs\""), std::string::npos);
}

TEST_F(RegistryTest, UnreadableStoreIsReportedAndNeverOverwritten) {
  // Each text breaks one rule of the format: the header line, a key before any value, the quoting,
  // the known escapes, complete UTF-8 sequences and non-empty path segments.
  const std::string bad[] = {
      "not a registry\n",
      "LR-REGISTRY 1\n@=\"value before any key\"\n",
      "LR-REGISTRY 1\n[Key]\n\"unterminated=\"x\n",
      "LR-REGISTRY 1\n[Key]\n@=\"bad escape \\q\"\n",
      "LR-REGISTRY 1\n[Key]\n@=\"bad utf-8 \xC3\"\n",
      "LR-REGISTRY 1\n[Empty\\\\Segment]\n",
  };
  for (const auto& text : bad) {
    WriteText(store_, text);
    std::u16string v;
    EXPECT_EQ(reg::GetValue(u"Key", u"", &v), REGDB_E_READREGDB) << text;
    // A write has to load the store first, so it fails with the same code. Going ahead would
    // replace a file whose contents could not be carried over.
    EXPECT_EQ(reg::SetValue(u"Key", u"", u"new"), REGDB_E_READREGDB) << text;
    // KeyExists returns only a bool, so an unreadable store looks the same as a missing key.
    EXPECT_FALSE(reg::KeyExists(u"Key"));
    EXPECT_EQ(ReadText(store_), text);
  }
}

TEST_F(RegistryTest, MissingStoreIsEmptyAndItsFolderIsMadeOnFirstWrite) {
  UseStore(dir_ / "a" / "b" / "registry");
  EXPECT_FALSE(reg::KeyExists(u"Key"));
  // The old entry shows that a successful listing replaces the vector's contents instead of adding
  // to them.
  std::vector<std::u16string> names{u"stale"};
  ASSERT_EQ(reg::EnumKeys(u"", &names), S_OK);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(reg::SetValue(u"Key", u"", u"v"), S_OK);
  EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "registry"));
}

TEST(RegistryStorePath, ComesFromTheEnvironment) {
  struct Case {
    const char* lrRegistry;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  // LR_REGISTRY wins and is used as it stands, then XDG_CONFIG_HOME, then .config under HOME. An
  // empty LR_REGISTRY counts as unset, and a relative XDG_CONFIG_HOME is ignored.
  const Case cases[] = {
      {"/tmp/x/reg", "/xdg", "/home/u", "/tmp/x/reg"},
      {nullptr, "/xdg", "/home/u", "/xdg/lr/registry"},
      {"", "/xdg", "/home/u", "/xdg/lr/registry"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/lr/registry"},
      {nullptr, "relative", "/home/u", "/home/u/.config/lr/registry"},
  };
  // A null value removes the variable, which setenv can't express.
  auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  const char* savedHome = getenv("HOME");
  // The text is copied because the pointer from getenv may go stale once the variable is changed.
  std::string home = savedHome ? savedHome : "";
  const char* savedXdg = getenv("XDG_CONFIG_HOME");
  std::string xdg = savedXdg ? savedXdg : "";
  // Remembers whether the variable was set at all, so that an unset one is removed again and not
  // left empty.
  bool hadXdg = savedXdg != nullptr;
  for (const auto& c : cases) {
    set("LR_REGISTRY", c.lrRegistry);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(reg::StorePath(), c.expected);
  }
  unsetenv("LR_REGISTRY");
  setenv("HOME", home.c_str(), 1);
  set("XDG_CONFIG_HOME", hadXdg ? xdg.c_str() : nullptr);
}

}  // namespace
}  // namespace comtest
