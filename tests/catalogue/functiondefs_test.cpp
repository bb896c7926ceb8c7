// The function definitions as a read-only view.
#include "SchemaFixture.h"

using namespace lrtest;

namespace {

// Every test starts with the catalogue freshly loaded and defs holding its definitions collection.
// A failed ASSERT in SetUp keeps the test body from running on a null defs.
class FunctionDefs : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    ASSERT_EQ(S_OK, LoadFile(std::string(LR_CATALOGUE_DATA) + "/catalogue.xml"));
    ASSERT_EQ(S_OK, schema->get_FunctionDefs(&defs));
  }
  // A failed lookup records a failure and yields empty text, so a null item is not dereferenced
  // and the caller's comparison fails as well.
  std::u16string NameAt(const VARIANT& v) {
    CComPtr<IFunctionDef> d;
    EXPECT_EQ(S_OK, defs->get_Item(v, &d));
    if (!d) return u"";
    CComBSTR n;
    EXPECT_EQ(S_OK, d->get_Name(&n));
    return Str(n);
  }
  CComPtr<IFunctionDefs> defs;
};

}  // namespace

TEST_F(FunctionDefs, ItemByPositionAndByName) {
  LONG count = 0;
  ASSERT_EQ(S_OK, defs->get_Count(&count));
  EXPECT_EQ(4, count);
  EXPECT_EQ(u"and", NameAt(CComVariant(1)));
  // The integer type of a position does not matter: int 1, BYTE 3 and short 2 are all accepted.
  EXPECT_EQ(u"equality", NameAt(CComVariant(static_cast<BYTE>(3))));
  EXPECT_EQ(u"or", NameAt(CComVariant(u"or")));
  // The text "1" is a name, not a position.
  EXPECT_EQ(u"1", NameAt(CComVariant(u"1")));

  CComPtr<IFunctionDef> byPos, byName;
  ASSERT_EQ(S_OK, defs->get_Item(CComVariant(static_cast<short>(2)), &byPos));
  ASSERT_EQ(S_OK, defs->get_Item(CComVariant(u"or"), &byName));
  // Compares COM identity through IUnknown: both lookups must hand out the same object, not two
  // wrappers around one element.
  EXPECT_TRUE(CComPtr<IUnknown>(byPos.p).IsEqualObject(byName));

  struct Failure {
    CComVariant arg;
    // Positions run from 1, so with four items both 0 and 5 fall just outside. 2.0 is refused for
    // its type although its value is whole.
    HRESULT hr;
  } failures[] = {{CComVariant(0), E_POINTER},
                  {CComVariant(5), E_POINTER},
                  {CComVariant(u"nope"), E_FAIL},
                  {CComVariant(2.0), E_INVALIDARG}};
  for (Failure& f : failures) {
    CComPtr<IFunctionDef> d;
    EXPECT_EQ(f.hr, defs->get_Item(f.arg, &d));
    EXPECT_FALSE(d);
  }
}

TEST_F(FunctionDefs, AttributesReadPutsChangeNothing) {
  CComPtr<IFunctionDef> eq;
  ASSERT_EQ(S_OK, defs->get_Item(CComVariant(u"equality"), &eq));
  CComBSTR before;
  ASSERT_EQ(S_OK, eq->get_xml(&before));

  using Getter = HRESULT (IFunctionDef::*)(BSTR*);
  struct Case {
    Getter get;
    const char16_t* value;
  } cases[] = {
      {&IFunctionDef::get_Name, u"equality"},
      {&IFunctionDef::get_Kind, u"operator"},
      {&IFunctionDef::get_TemplateSQL, u"{1} = {2}"},
      {&IFunctionDef::get_TemplateDisplay, u"{1} {func} {2}"},
      {&IFunctionDef::get_DisplayName, u"equals"},
  };
  for (const Case& c : cases) {
    CComBSTR v;
    EXPECT_EQ(S_OK, (eq.p->*c.get)(&v));
    EXPECT_EQ(c.value, Str(v));
    EXPECT_EQ(E_POINTER, (eq.p->*c.get)(nullptr));
  }
  // returnType is present but not read.
  CComBSTR held(u"x");
  // held stays the owner of "x" and frees it, so overwriting rt with null leaks nothing.
  BSTR rt = held;  // an out parameter is written, never freed
  EXPECT_EQ(S_OK, eq->get_ReturnType(&rt));
  EXPECT_EQ(nullptr, rt);

  CComBSTR text(u"changed");
  // The setters report success yet store nothing; only comparing the XML from before and after
  // shows that.
  EXPECT_EQ(S_OK, eq->put_Name(text));
  EXPECT_EQ(S_OK, eq->put_ReturnType(text));
  EXPECT_EQ(S_OK, eq->put_Kind(text));
  EXPECT_EQ(S_OK, eq->put_TemplateSQL(text));
  EXPECT_EQ(S_OK, eq->put_TemplateDisplay(text));
  EXPECT_EQ(S_OK, eq->put_DisplayName(text));
  CComBSTR after;
  ASSERT_EQ(S_OK, eq->get_xml(&after));
  EXPECT_EQ(Str(before), Str(after));

  // Preset to true, so the false below must have been written by the call. The refusal is in the
  // flag, while the HRESULT stays S_OK.
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_OK, defs->load(CComVariant(u"x.xml"), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  result = VARIANT_TRUE;
  EXPECT_EQ(S_OK, defs->save(CComVariant(u"x.xml"), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
}
