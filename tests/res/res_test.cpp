// Embedded strings and resources, and the resource library beside the
// loading library.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "folders.h"
#include "res/res.h"
#include "res/version.h"

namespace {

using restest::Folders;
using restest::IsLoaded;
using restest::U16;

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
// exactly as stored, which the size and content comparisons with embedded resources depend on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// liblrresrt.so, which lives in the shared library folder beside liblrres.so.
HMODULE RuntimeModule() { return lr::ModuleFromAddress(reinterpret_cast<const void*>(&LoadStringW)); }

// Calls an export of the test library that takes no argument.
template <class R>
R Call(HMODULE lib, const char* name) {
  // R has to match the export's real return type, because the cast hides any mismatch from the
  // compiler.
  auto f = reinterpret_cast<R (*)()>(GetProcAddress(lib, name));
  // ADD_FAILURE is used since the ASSERT macros return without a value and so only compile in void
  // functions. The caller goes on with R{}, which is null for a handle or pointer.
  if (f == nullptr) {
    ADD_FAILURE() << "no export " << name;
    return R{};
  }
  return f();
}

// The scratch folders are made once and shared by the suite, while every test loads and frees its
// own hold on the copy that has no lrres beside it. Tests needing another copy load and free it
// themselves.
class ResTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folders_ = std::make_unique<Folders>("res"); }
  static void TearDownTestSuite() { folders_.reset(); }
  void SetUp() override {
    lib_ = LoadLibraryW(U16(folders_->Without()).c_str());
    // A fatal failure here makes the framework skip the test body, so the bodies can use lib_
    // without checking it.
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override { EXPECT_TRUE(FreeLibrary(lib_)); }

  static std::unique_ptr<Folders> folders_;
  HMODULE lib_ = nullptr;
};
std::unique_ptr<Folders> ResTest::folders_;

TEST_F(ResTest, ResourceLibraryHoldsTheEnglishTexts) {
  HMODULE lrres = lr::res::LoadResourceLibrary(RuntimeModule(), u"\\lrres.dll");
  ASSERT_NE(lrres, nullptr);
  // A non-null handle would not tell which file was opened; the path shows that "\lrres.dll"
  // became liblrres.so in the folder of the module passed in.
  EXPECT_EQ(lr::ModulePath(lrres), U16(std::string(LR_LIB_DIR) + "/liblrres.so"));
  const std::pair<UINT, std::u16string> texts[] = {
      {101, u"True"},
      {102, u"False"},
      {103, u"fields"},
      {104, u"sort"},
      {105, u"order"},
      {106, u"ascending"},
      {107, u"descending"},
      {108, u"none"},
      {109, u"not"},
      {32784, u"Collapse all nodes"},
      {32821, u"Change type of parameter ('constant' or 'field')"},
      {32822, u"Clear query conditions"},
      {32823, u"No fields selected or not all conditions are set."},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(lr::res::LoadString(lrres, id), text) << id;
  // 110 is one past the run 101 to 109. A missing id gives nullopt, which differs from an id whose
  // text is empty.
  EXPECT_EQ(lr::res::LoadString(lrres, 110), std::nullopt);

  // The XML resources, once their files are there.
  for (const char16_t* name : {u"FUNCS.XML", u"BLANK.XML"}) {
    const std::string file = std::string(LR_SOURCE_DIR) + "/resources/xml/" +
                             lr::Utf16ToUtf8(name).value();
    // A missing source file skips its resource without failing, so a pass does not prove that both
    // resources are embedded.
    if (!std::filesystem::exists(file)) continue;
    HRSRC found = FindResourceW(lrres, name, u"XML");
    ASSERT_NE(found, nullptr) << file;
    const std::string bytes = ReadFile(file);
    // This has to stop the test on a mismatch: memcmp below reads bytes.size() bytes and would run
    // past a shorter resource.
    ASSERT_EQ(SizeofResource(lrres, found), bytes.size());
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(lrres, found)), bytes.data(), bytes.size()),
              0);
  }
  EXPECT_TRUE(FreeLibrary(lrres));
}

TEST_F(ResTest, TextsFallBackToTheLibrarysOwn) {
  // Nothing beside this copy: the library's own table answers, already while
  // the library starts.
  EXPECT_EQ(lr::res::LoadResourceLibrary(lib_, u"\\lrres.dll"), nullptr);
  // Null here means that the library's start-up found no resource library either, so the word
  // checked next comes from its own table.
  EXPECT_EQ(Call<HMODULE>(lib_, "lr_restest_resources"), nullptr);
  EXPECT_EQ(std::u16string(Call<const char16_t*>(lib_, "lr_restest_word")), u"Own True");
  EXPECT_EQ(lr::res::LoadStringFrom(nullptr, lib_, 101), u"Own True");
  EXPECT_EQ(lr::res::LoadStringFrom(nullptr, lib_, 109), u"Own not");
  // lrres has 103 ("fields") but the library's own table does not, so with a null resource library
  // the lookup ends in nullopt.
  EXPECT_EQ(lr::res::LoadStringFrom(nullptr, lib_, 103), std::nullopt);

  // Beside this copy, under a path of more than 260 characters, lrres is found.
  HMODULE with = LoadLibraryW(U16(folders_->WithLrres()).c_str());
  ASSERT_NE(with, nullptr);
  // Guards the point of the test: should the scratch path ever become shorter, the checks below
  // would no longer cover long paths.
  ASSERT_GT(lr::ModulePath(with).size(), 260u);
  EXPECT_EQ(std::u16string(Call<const char16_t*>(with, "lr_restest_word")), u"True");
  HMODULE lrres = lr::res::LoadResourceLibrary(with, u"\\lrres.dll");
  ASSERT_NE(lrres, nullptr);
  EXPECT_EQ(Call<HMODULE>(with, "lr_restest_resources"), lrres);
  // Another liblrres.so lives in the shared library folder, so the path is compared to show that
  // the copy beside this library was taken.
  EXPECT_EQ(lr::ModulePath(lrres), U16(folders_->WithLrres().parent_path() / "liblrres.so"));
  // Both tables hold 101, as "True" and "Own True"; the resource library wins when there is one.
  EXPECT_EQ(lr::res::LoadStringFrom(lrres, with, 101), u"True");
  EXPECT_EQ(lr::res::LoadStringFrom(lrres, with, 103), u"fields");
  EXPECT_EQ(lr::res::ResourceInstance(lrres, with), lrres);
  EXPECT_EQ(lr::res::ResourceInstance(nullptr, with), with);
  // Gives back only the load taken in this test; the one from the library's start-up is separate.
  EXPECT_TRUE(FreeLibrary(lrres));
  EXPECT_TRUE(FreeLibrary(with));
}

TEST_F(ResTest, ResourceLibraryNames) {
  HMODULE with = LoadLibraryW(U16(folders_->WithLrres()).c_str());
  ASSERT_NE(with, nullptr);
  // One leading separator of either kind, an extension in either case or none at all, and the
  // platform's own file name all lead to the same file.
  for (const char16_t* name : {u"lrres.dll", u"\\lrres.dll", u"/lrres.dll", u"lrres", u"lrres.DLL",
                               u"liblrres.so"}) {
    HMODULE lrres = lr::res::LoadResourceLibrary(with, name);
    EXPECT_NE(lrres, nullptr) << lr::Utf16ToUtf8Lossy(name);
    // EXPECT lets the loop go on to the next name after a failure, so only a load that succeeded
    // may be given back.
    if (lrres != nullptr) {
      EXPECT_TRUE(FreeLibrary(lrres));
    }
  }
  // Refused are names with nothing left once the separator or extension is gone, names with a
  // folder part, and a file that does not exist.
  for (const char16_t* name : {u"", u"\\", u".dll", u"..\\lrres.dll", u"with/lrres.dll",
                               u"nothere.dll"}) {
    EXPECT_EQ(lr::res::LoadResourceLibrary(with, name), nullptr) << lr::Utf16ToUtf8Lossy(name);
  }
  // The length is given because the literal would otherwise end at the embedded null and read as
  // "lrres", which is accepted above. All 10 units count: 5 letters, the null and 4 for ".dll".
  EXPECT_EQ(lr::res::LoadResourceLibrary(with, std::u16string_view(u"lrres\0.dll", 10)), nullptr);
  // No loaded module has this handle; the call must answer null instead of following the pointer.
  EXPECT_EQ(lr::res::LoadResourceLibrary(reinterpret_cast<HMODULE>(0x1000), u"lrres.dll"), nullptr);
  EXPECT_TRUE(FreeLibrary(with));
}

TEST_F(ResTest, ResourceLibraryLoadsAreCounted) {
  const auto lrresPath = folders_->Counted().parent_path() / "liblrres.so";
  HMODULE lib = LoadLibraryW(U16(folders_->Counted()).c_str());
  ASSERT_NE(lib, nullptr);
  // The library's start-up holds one load; these are two more.
  HMODULE first = lr::res::LoadResourceLibrary(lib, u"\\lrres.dll");
  HMODULE second = lr::res::LoadResourceLibrary(lib, u"lrres.dll");
  ASSERT_NE(first, nullptr);
  // Loading again adds to the count and returns the same handle, even when the name is spelled
  // differently.
  EXPECT_EQ(second, first);
  EXPECT_EQ(Call<HMODULE>(lib, "lr_restest_resources"), first);

  // Three loads are held at this point; the two frees leave the one from start-up, so lrres must
  // still be loaded and its handle usable.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(IsLoaded(lrresPath));
  EXPECT_EQ(lr::res::LoadString(second, 101), u"True");

  // Unloading the library gives back its own load from its destructor.
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_FALSE(IsLoaded(folders_->Counted()));
  EXPECT_FALSE(IsLoaded(lrresPath));
  // The table went with the library.
  EXPECT_EQ(lr::res::LoadString(second, 101), std::nullopt);
  // A handle whose module is gone is refused with FALSE, just as the string lookup above gives
  // nullopt.
  EXPECT_FALSE(FreeLibrary(second));
}

TEST_F(ResTest, StringsKeepEveryCharacter) {
  // The cases cover a character that takes two UTF-16 units, control characters and quotes, an
  // empty text that still counts as present, and a text of 600 characters.
  const std::pair<UINT, std::u16string> texts[] = {
      {200, u"Größe – 𝄞 done"},
      {201, u"tab\tnew\nline \"quoted\" back\\slash"},
      {202, u""},
      {300, std::u16string(600, u'x')},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(lr::res::LoadString(lib_, id), text) << id;
  // The program's own table is the null module's.
  EXPECT_EQ(lr::res::LoadString(nullptr, 1), u"the test program");
  // lib_ is loaded and has a text 101, yet the null module searches the program's table alone.
  EXPECT_EQ(lr::res::LoadString(nullptr, 101), std::nullopt);
}

TEST_F(ResTest, LoadStringWCopiesWhatFits) {
  const std::u16string text = u"Own False";  // 9 characters
  struct Case {
    int cchMax;
    int copied;
  };
  // cchMax counts the terminating null, so at most cchMax - 1 characters are copied: 4 gives the 3
  // of "Own", 9 loses the last letter, and 10 is the first size that holds all 9.
  for (Case c : {Case{1, 0}, Case{4, 3}, Case{9, 8}, Case{10, 9}, Case{64, 9}}) {
    SCOPED_TRACE(c.cchMax);
    // The buffer has one element more than LoadStringW is told about; its '#' must survive, which
    // shows that nothing is written past cchMax.
    std::vector<WCHAR> buf(c.cchMax + 1, u'#');
    EXPECT_EQ(LoadStringW(lib_, 102, buf.data(), c.cchMax), c.copied);
    EXPECT_EQ(std::u16string(buf.data()), text.substr(0, c.copied));
    EXPECT_EQ(buf[c.cchMax], u'#');
  }

  // With no room given, a pointer to the whole string.
  LPCWSTR direct = nullptr;
  // With a size of 0 the buffer argument is really the address of a pointer, which receives the
  // location of the text; the result is the text's length.
  EXPECT_EQ(LoadStringW(lib_, 102, reinterpret_cast<LPWSTR>(&direct), 0), 9);
  ASSERT_NE(direct, nullptr);
  // Building the string reads up to a null, so the stored text itself has to be terminated.
  EXPECT_EQ(std::u16string(direct), text);

  WCHAR buf[8] = u"#######";
  EXPECT_EQ(LoadStringW(lib_, 999, buf, 8), 0);
  // A missing id also empties the buffer, so the old '#' characters cannot be mistaken for a text.
  EXPECT_EQ(buf[0], u'\0');
  EXPECT_EQ(LoadStringW(lib_, 102, buf, -1), 0);
  EXPECT_EQ(LoadStringW(lib_, 102, nullptr, 8), 0);
  EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(0x1000), 102, buf, 8), 0);
}

TEST_F(ResTest, ResourcesFoundByNameAndNumber) {
  const std::string xml = ReadFile(std::string(LR_SOURCE_DIR) + "/tests/res/data/sample.xml");
  const std::string bmp = ReadFile(std::string(LR_SOURCE_DIR) + "/tests/res/data/tiny.bmp");
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    const std::string* bytes;  // null: not found
  };
  // Names and types match whatever their case, and "#101" means the number 101. A match must be
  // whole, so a missing letter or a trailing space fails. "#65637" is 65536 + 101 and would
  // wrongly find 101 if it were cut to 16 bits.
  const Case cases[] = {
      {u"Sample.Xml", u"XML", &xml},
      {u"SAMPLE.XML", u"xml", &xml},
      {u"sample.xml", u"Xml", &xml},
      {u"columnstate", RT_BITMAP, &bmp},
      {MAKEINTRESOURCE(101), RT_BITMAP, &bmp},
      {u"#101", RT_BITMAP, &bmp},
      {MAKEINTRESOURCE(7), MAKEINTRESOURCE(300), &xml},
      {u"#7", u"#300", &xml},
      {u"Sample.Xml", RT_BITMAP, nullptr},
      {u"COLUMNSTATE", u"BITMAP", nullptr},  // a named type is not the numbered one
      {u"Sample.Xm", u"XML", nullptr},
      {u"Sample.Xml ", u"XML", nullptr},
      {MAKEINTRESOURCE(102), RT_BITMAP, nullptr},
      {u"#0", RT_BITMAP, nullptr},
      {u"#1o1", RT_BITMAP, nullptr},
      {u"#65637", RT_BITMAP, nullptr},
      {u"", u"XML", nullptr},
      {nullptr, u"XML", nullptr},
      {u"Sample.Xml", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A numeric name is a small number stored in the pointer and must not be read as text; a null
    // name falls under this too and is shown as 0.
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<ULONG_PTR>(c.name))
                                        : lr::Utf16ToUtf8Lossy(c.name));
    HRSRC found = FindResourceW(lib_, c.name, c.type);
    if (c.bytes == nullptr) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(lib_, found), c.bytes->size());
    HGLOBAL data = LoadResource(lib_, found);
    ASSERT_NE(data, nullptr);
    // The size is passed explicitly because a bitmap may contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(data)), c.bytes->size()), *c.bytes);
    // FALSE is the normal answer, as on Windows: the data belongs to the module and there is
    // nothing to release.
    EXPECT_FALSE(FreeResource(data));
  }

  HRSRC empty = FindResourceW(lib_, u"empty", RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  // An empty resource has a handle and a data pointer. Size 0 alone does not tell it from a
  // failure, since a handle from another module gives 0 as well.
  EXPECT_EQ(SizeofResource(lib_, empty), 0u);
  EXPECT_NE(LoadResource(lib_, empty), nullptr);

  // A handle belongs to the module that gave it out.
  HRSRC sample = FindResourceW(lib_, u"Sample.Xml", u"XML");
  EXPECT_EQ(LoadResource(nullptr, sample), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, sample), 0u);
  EXPECT_EQ(LoadResource(lib_, nullptr), nullptr);
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x1000), u"Sample.Xml", u"XML"), nullptr);
}

}  // namespace

namespace {

// Version blocks as text: what a well-formed block gives, and the line and
// reason of each kind of fault.
TEST(VersionText, ReadsBothVersionsAndTheValuesInTheirOrder) {
  std::string error;
  // The input mixes a byte order mark, a comment, both kinds of line ending, a blank line and a
  // last line without an ending, none of which may disturb the result.
  auto info = lr::res::ParseVersionInfo(
      "\xEF\xBB\xBF# a block\n"
      "fileversion 1.2.3.65535\r\n"
      "value Company \"Corvane \\\"Ltd\\\"\"\n"
      "\n"
      "productversion 0.0.0.0\n"
      "value Empty \"\"\n"
      "value Name \"Grüße\"",
      &error);
  ASSERT_TRUE(info) << error;
  // The outer parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the array.
  EXPECT_EQ((std::array<WORD, 4>{1, 2, 3, 65535}), info->fileVersion);
  EXPECT_EQ((std::array<WORD, 4>{0, 0, 0, 0}), info->productVersion);
  ASSERT_EQ(3u, info->values.size());
  EXPECT_EQ(u"Company", info->values[0].first);
  // Lookup ignores case, although the list keeps the name as written, and the escaped quotation
  // marks come back as plain ones.
  EXPECT_EQ(u"Corvane \"Ltd\"", info->Value(u"company"));
  EXPECT_EQ(u"", info->Value(u"EMPTY"));
  EXPECT_EQ(u"Grüße", info->Value(u"Name"));
  EXPECT_EQ(std::nullopt, info->Value(u"Missing"));
  // A library without a block: none.
  EXPECT_EQ(std::nullopt, lr::res::LoadVersionInfo(RuntimeModule(), &error));
  EXPECT_EQ("no version resource", error);
}

TEST(VersionText, AFaultyBlockNamesItsLineAndReason) {
  const std::string both = "fileversion 1.0.0.1\nproductversion 1.0.0.1\n";
  struct Case {
    std::string text;
    // The whole message is compared. A fault in a statement starts with its line number, while a
    // missing version belongs to no line and has none.
    const char* error;
  } cases[] = {
      {"productversion 1.0.0.1\n", "the block gives no fileversion or no productversion"},
      {"fileversion 1.0.0.1\n", "the block gives no fileversion or no productversion"},
      {"fileversion 1.0.0\nproductversion 1.0.0.1", "line 1: fileversion takes four numbers from 0 to 65535 joined by dots"},
      {"fileversion 1.0.0.65536\n", "line 1: fileversion takes four numbers from 0 to 65535 joined by dots"},
      {"fileversion 1.0.0.1.2\n", "line 1: fileversion takes four numbers from 0 to 65535 joined by dots"},
      {"fileversion 1.-1.0.1\n", "line 1: fileversion takes four numbers from 0 to 65535 joined by dots"},
      {"fileversion \"1.0.0.1\"\n", "line 1: fileversion takes four numbers from 0 to 65535 joined by dots"},
      {both + "fileversion 1.0.0.1\n", "line 3: fileversion is given twice"},
      {both + "value A \"x\"\nvalue a \"y\"\n", "line 4: the value a is given twice"},
      {both + "value A x\n", "line 3: value takes a name and a quoted text"},
      {both + "value A \"x\" \"y\"\n", "line 3: value takes a name and a quoted text"},
      {both + "value A \"x\n", "line 3: a text has no closing quotation mark"},
      {both + "value A \"\\x\"\n", "line 3: unknown escape in a text"},
      {both + "value A \"\xFF\"\n", "line 3: a name or text is not UTF-8"},
      {both + "\"value\" A \"x\"\n", "line 3: a statement starts with a word"},
      {both + "version 1\n", "line 3: unknown statement 'version'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(std::nullopt, lr::res::ParseVersionInfo(c.text, &error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
  }
}

}  // namespace
