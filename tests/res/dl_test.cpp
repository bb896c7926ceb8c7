// Loaded libraries: handles, paths, exports and load counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "com/dl.h"
#include "folders.h"


namespace {

using restest::Folders;
using restest::U16;

// Libraries that the loader brought in as dependencies of the test.
HMODULE ComModule() { return lr::ModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryW)); }
// getpid belongs to the C library, so its address leads to that library's module and not to the
// test program's.
HMODULE LibcModule() { return lr::ModuleFromAddress(reinterpret_cast<const void*>(&getpid)); }

// Each test starts with one load of the copy that has no resource library beside it, and TearDown
// gives that load back. A test that loads the same path again must free its own load. The scratch
// folders are built once for the whole suite.
class DlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folders_ = std::make_unique<Folders>("dl"); }
  // Resetting here deletes the scratch folders at the end of the suite instead of leaving that to
  // static destruction.
  static void TearDownTestSuite() { folders_.reset(); }
  void SetUp() override {
    lib_ = LoadLibraryW(U16(folders_->Without()).c_str());
    // A fatal failure here skips the test body, but TearDown still runs, with lib_ null.
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override { EXPECT_TRUE(FreeLibrary(lib_)); }

  static std::unique_ptr<Folders> folders_;
  HMODULE lib_ = nullptr;
};
std::unique_ptr<Folders> DlTest::folders_;

TEST_F(DlTest, HandleIsTheModuleOfEveryAddressInTheLibrary) {
  auto thisModule = reinterpret_cast<HMODULE (*)()>(GetProcAddress(lib_, "lr_restest_this_module"));
  auto function = reinterpret_cast<int (*)()>(GetProcAddress(lib_, "lr_restest_function"));
  auto data = static_cast<const int*>(GetProcAddress(lib_, "lr_restest_data"));
  ASSERT_NE(thisModule, nullptr);
  ASSERT_NE(function, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(function(), 42);
  EXPECT_EQ(*data, 7);
  // The library finds the same handle for itself that the loader returned.
  EXPECT_EQ(thisModule(), lib_);
  // Code and data addresses both lead back to the handle that loaded the library.
  EXPECT_EQ(lr::ModuleFromAddress(reinterpret_cast<const void*>(function)), lib_);
  EXPECT_EQ(lr::ModuleFromAddress(data), lib_);

  // The macro takes the module it is compiled into, so here it gives the program's handle, while
  // the same macro inside the test library gives lib_.
  HMODULE program = LR_THIS_MODULE();
  EXPECT_NE(program, nullptr);
  EXPECT_NE(program, lib_);
  EXPECT_EQ(lr::ModuleFromAddress(nullptr), nullptr);
}

TEST_F(DlTest, ExportsAreTheModulesOwn) {
  EXPECT_EQ(GetProcAddress(lib_, "no_such_symbol"), nullptr);
  // Defined in a library the test library depends on, not in it.
  EXPECT_EQ(GetProcAddress(lib_, "getpid"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "lr_restest_function"), nullptr);

  // A library the loader brought in by itself answers through its handle.
  EXPECT_EQ(lr::ModulePath(ComModule()), U16(std::string(LR_LIB_DIR) + "/liblrcom.so"));
  HMODULE libc = LibcModule();
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(libc, ComModule());
  EXPECT_EQ(GetProcAddress(libc, "getpid"), reinterpret_cast<void*>(&getpid));
  EXPECT_EQ(GetProcAddress(libc, "lr_restest_function"), nullptr);
}

TEST_F(DlTest, ModulePathHasNoLengthLimit) {
  std::u16string path = lr::ModulePath(lib_);
  EXPECT_EQ(path, U16(folders_->Without()));
  // Folders adds 40-character components until the path passes 300, so a fixed buffer of 260 could
  // not hold this one.
  EXPECT_GT(path.size(), 300u);
  // A made-up handle gives an empty path, while null stands for the running program.
  EXPECT_EQ(lr::ModulePath(reinterpret_cast<HMODULE>(0x1000)), u"");
  EXPECT_EQ(lr::ModulePath(nullptr), U16(std::filesystem::read_symlink("/proc/self/exe")));
}

TEST_F(DlTest, GetModuleFileNameCutsToTheBuffer) {
  const std::u16string path = U16(folders_->Without());
  const DWORD n = static_cast<DWORD>(path.size());
  struct Case {
    DWORD size;
    DWORD expected;  // characters written
  };
  // The size counts the terminator: 10 leaves room for 9 characters, n loses the last one, and n +
  // 1 is the first size that holds the whole path.
  for (Case c : {Case{1, 0}, Case{2, 1}, Case{10, 9}, Case{n, n - 1}, Case{n + 1, n},
                 Case{n + 50, n}}) {
    SCOPED_TRACE(c.size);
    // The buffer has one element more than the call is told about, so a write past the end would
    // overwrite the last '#'.
    std::vector<WCHAR> buf(c.size + 1, u'#');
    DWORD written = GetModuleFileNameW(lib_, buf.data(), c.size);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(std::u16string(buf.data(), written), path.substr(0, c.expected));
    EXPECT_EQ(buf[written], u'\0');
    EXPECT_EQ(buf[c.size], u'#');  // nothing past the buffer
  }
  WCHAR one = u'#';
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(GetModuleFileNameW(lib_, &one, 0), 0u);
  EXPECT_EQ(one, u'#');
  WCHAR buf[16];
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), buf, 16), 0u);
  EXPECT_EQ(buf[0], u'\0');
}

TEST_F(DlTest, LoadsAreCounted) {
  const auto path = folders_->Without();
  // A second load of one path gives the same handle and raises its count to two, so one
  // FreeLibrary must not unload it.
  HMODULE again = LoadLibraryW(U16(path).c_str());
  EXPECT_EQ(again, lib_);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(restest::IsLoaded(path));  // the fixture's load remains
}

TEST(DlLoad, FailuresGiveNoHandle) {
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryW(u""), nullptr);
  EXPECT_EQ(LoadLibraryW(u"/nonexistent/libnothing.so"), nullptr);
  const auto notALibrary = U16(std::string(LR_SOURCE_DIR) + "/tests/res/data/sample.xml");
  EXPECT_EQ(LoadLibraryW(notALibrary.c_str()), nullptr);
  // A high surrogate followed by an ordinary letter is not valid UTF-16, so this path has no UTF-8
  // form to hand to the loader.
  const char16_t lone[] = {u'/', 0xD800, u'x', 0};
  EXPECT_EQ(LoadLibraryW(lone), nullptr);

  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1000)));
  // Libraries that the loader brought in were never counted here.
  EXPECT_FALSE(FreeLibrary(ComModule()));
}

}  // namespace
