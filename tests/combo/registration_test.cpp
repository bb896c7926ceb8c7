// The property pages of the core and of the composite control as the
// registry store holds them once the libraries registered themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../controls/ControlsFixture.h"
#include "com/registry.h"

namespace {

using namespace ctltest;
namespace reg = lr::registry;

// Checks the registry entries of three property pages, two served by liblr.so and one by
// liblruicmb.so. The fixture opens the second library on top of what the base fixture sets up, and
// the test then compares the store with a table of expected keys and values. After that it follows
// each page to its server's path, creates the composite page through its ProgID, and closes the
// library to see that page's keys disappear. The order matters: closing comes last because the
// earlier checks need the keys.
class PageRegistration : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this test
    // the library would be opened on a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(combo.Open(std::string(LR_LIB_DIR) + "/liblruicmb.so"));
  }
  // Runs after the test body's own Close too, so Close has to bear a second call; when an
  // assertion ends the body early, this is the only one.
  void TearDown() override {
    combo.Close();
    ControlsTest::TearDown();
  }
  Library combo;
};

constexpr char16_t kSchemaProp[] = u"CLSID\\{FB0FF9D2-D881-41AF-A3A3-9F742001CC86}";
constexpr char16_t kSchemaProp2[] = u"CLSID\\{4F74B12B-D9E2-4750-9B32-99EF9E3D5A6C}";
constexpr char16_t kUICmbProp[] = u"CLSID\\{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}";

TEST_F(PageRegistration, EachPageHasItsProgIdsDescriptionServerAndAnEmptyProgrammableKey) {
  struct Row {
    std::u16string key;
    const char16_t* name;   // the value's name (empty: the default value)
    const char16_t* value;  // null: the key is there and holds nothing
  };
  const std::vector<Row> rows = {
      {u"Lr.SchemaProp.1", u"", u"SchemaProp Class"},
      {u"Lr.SchemaProp.1\\CLSID", u"", u"{FB0FF9D2-D881-41AF-A3A3-9F742001CC86}"},
      {u"Lr.SchemaProp", u"", u"SchemaProp Class"},
      {u"Lr.SchemaProp\\CurVer", u"", u"Lr.SchemaProp.1"},
      {std::u16string(kSchemaProp), u"", u"SchemaProp Class"},
      {std::u16string(kSchemaProp) + u"\\Programmable", u"", nullptr},
      {std::u16string(kSchemaProp) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {u"Lr.SchemaProp2.1", u"", u"SchemaProp2 Class"},
      {u"Lr.SchemaProp2\\CurVer", u"", u"Lr.SchemaProp2.1"},
      {u"Lr.SchemaProp2\\CLSID", u"", u"{4F74B12B-D9E2-4750-9B32-99EF9E3D5A6C}"},
      {std::u16string(kSchemaProp2), u"", u"SchemaProp2 Class"},
      {std::u16string(kSchemaProp2) + u"\\Programmable", u"", nullptr},
      {std::u16string(kSchemaProp2) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {u"Lruicmb.UICmbProp.1", u"", u"Corvane SQL Lorimer LrUICmbProp Class"},
      {u"Lruicmb.UICmbProp.1\\CLSID", u"", u"{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}"},
      {u"Lruicmb.UICmbProp", u"", u"Corvane SQL Lorimer LrUICmbProp Class"},
      {u"Lruicmb.UICmbProp\\CLSID", u"", u"{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}"},
      {u"Lruicmb.UICmbProp\\CurVer", u"", u"Lruicmb.UICmbProp.1"},
      {std::u16string(kUICmbProp), u"", u"Corvane SQL Lorimer LrUICmbProp Class"},
      {std::u16string(kUICmbProp) + u"\\Programmable", u"", nullptr},
      {std::u16string(kUICmbProp) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.key));
    ASSERT_TRUE(reg::KeyExists(r.key));
    // With a null value the row's name is not read: the key must exist with neither subkeys nor
    // values.
    if (r.value) {
      std::u16string v;
      EXPECT_EQ(S_OK, reg::GetValue(r.key, r.name, &v));
      EXPECT_EQ(std::u16string(r.value), v);
    } else {
      std::vector<std::u16string> keys;
      std::vector<std::pair<std::u16string, std::u16string>> values;
      EXPECT_EQ(S_OK, reg::EnumKeys(r.key, &keys));
      EXPECT_EQ(S_OK, reg::EnumValues(r.key, &values));
      EXPECT_TRUE(keys.empty());
      EXPECT_TRUE(values.empty());
    }
  }
  // Each page's server is the library that holds it; a page is no control.
  const std::pair<const char16_t*, const char16_t*> servers[] = {
      {kSchemaProp, u"/liblr.so"}, {kSchemaProp2, u"/liblr.so"}, {kUICmbProp, u"/liblruicmb.so"}};
  for (const auto& [key, library] : servers) {
    SCOPED_TRACE(U8(key));
    std::u16string path;
    ASSERT_EQ(S_OK, reg::GetValue(std::u16string(key) + u"\\InprocServer32", u"", &path));
    // Only the end of the path is compared, as the directory depends on the build. The leading
    // slash makes the whole file name count: "/liblruicmb.so" does not end with "/liblr.so".
    EXPECT_TRUE(path.ends_with(library)) << U8(path);
    for (const char16_t* sub : {u"TypeLib", u"Control", u"MiscStatus", u"Insertable"})
      EXPECT_FALSE(reg::KeyExists(std::u16string(key) + u"\\" + sub)) << U8(sub);
  }
  // The composite page is made by its ProgID; unregistering takes its keys.
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(u"Lruicmb.UICmbProp", &clsid));
  CComPtr<IPropertyPage> page;
  EXPECT_EQ(S_OK, page.CoCreateInstance(clsid));
  // The page's code lives in the library, so the reference goes before Close. Release also clears
  // the pointer, which leaves the destructor nothing to call at the end of the scope.
  page.Release();
  combo.Close();
  for (const char16_t* key : {u"Lruicmb.UICmbProp", u"Lruicmb.UICmbProp.1", kUICmbProp})
    EXPECT_FALSE(reg::KeyExists(key)) << U8(key);
}

}  // namespace
