// The font object persists its whole description through IPersistStream,
// is made again by its class from a stream, refuses damaged data without
// changing, and a control's Font property goes through the property text
// as "bin.hex" and comes back as an equal font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/stream_bytes.h"
#include "../common/test_object.h"
#include "com/com.h"
#include "com/persist.h"
#include "ole/PropsXml.h"
#include "ole/propmap.h"
#include "ui/olefont.h"

namespace {

using lrtest::Bytes;

// Sizes are CY values in units of 1/10000 point, so 120000 asks for 12 points. FONTDESC takes a
// non-const name, hence the cast. EXPECT is used because a function that returns a value cannot
// hold an ASSERT; a failed creation therefore comes back as a null pointer.
CComPtr<IFont> NewFont(const char16_t* name, LONGLONG size, SHORT weight, bool italic, bool underline, bool strike,
                       SHORT charset) {
  FONTDESC d;
  d.lpstrName = const_cast<LPOLESTR>(name);
  d.cySize.int64 = size;
  d.sWeight = weight;
  d.sCharset = charset;
  d.fItalic = italic;
  d.fUnderline = underline;
  d.fStrikethrough = strike;
  CComPtr<IFont> f;
  EXPECT_EQ(OleCreateFontIndirect(&d, IID_IFont, reinterpret_cast<void**>(&f)), S_OK);
  return f;
}

// OleSaveToStream writes the 16-byte class identifier first and then lets the object save itself,
// so the returned bytes are the identifier followed by the description.
Bytes Saved(IUnknown* font) {
  CComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(OleSaveToStream(CComQIPtr<IPersistStream>(font), s), S_OK);
  return lrtest::StreamBytes(s);
}

TEST(FontPersistence, EveryPartOfTheDescriptionRoundTripsThroughTheFontClass) {
  struct Case {
    const char16_t* name;
    LONGLONG size;
    SHORT weight;
    bool italic, underline, strike;
    SHORT charset;
  } cases[] = {
      {u"Courier New", 120000, 700, true, false, true, 2},
      {u"MS Sans Serif", 80000, 400, false, true, false, 0},
      {u"\u00c9crit \u65e5\u672c", 10000, 1000, true, true, true, -1},
  };
  // The third case stresses the edges: a name outside ASCII, a size of one point, the weight 1000
  // and a negative character set.
  for (const Case& c : cases) {
    CComPtr<IFont> font = NewFont(c.name, c.size, c.weight, c.italic, c.underline, c.strike, c.charset);
    Bytes bytes = Saved(font);
    ASSERT_GE(bytes.size(), 16u);
    CLSID clsid{};
    CComPtr<IStream> s = lrtest::StreamOf(bytes);
    CComPtr<IFont> back;
    // Nothing here names the class to create: OleLoadFromStream reads it from the first 16 bytes,
    // makes the object and hands it the rest.
    ASSERT_EQ(OleLoadFromStream(s, IID_IFont, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(font->IsEqual(back), S_OK);
    CComQIPtr<IPersistStream> ps(back);
    ASSERT_EQ(ps->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_StdFont);
    ULARGE_INTEGER max{};
    ASSERT_EQ(ps->GetSizeMax(&max), S_OK);
    // GetSizeMax speaks for the description alone, so the class identifier's 16 bytes come off.
    // The test asks for the exact size, not just an upper bound.
    EXPECT_EQ(max.QuadPart, bytes.size() - 16);
  }
}

TEST(FontPersistence, DirtyAfterAChangeAndCleanAfterASaveThatClearsIt) {
  CComPtr<IFont> font = NewFont(u"Arial", 90000, 400, false, false, false, 0);
  CComQIPtr<IPersistStream> ps(font);
  EXPECT_EQ(ps->IsDirty(), S_FALSE);
  ASSERT_EQ(font->put_Bold(TRUE), S_OK);
  EXPECT_EQ(ps->IsDirty(), S_OK);
  CComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  // With FALSE the font is written but stays dirty, as for a "save a copy"; the TRUE passed below
  // is what resets the state.
  ASSERT_EQ(ps->Save(s, FALSE), S_OK);
  EXPECT_EQ(ps->IsDirty(), S_OK);
  ASSERT_EQ(ps->Save(s, TRUE), S_OK);
  EXPECT_EQ(ps->IsDirty(), S_FALSE);
}

// Damaged description data: the load fails and the font keeps what it was.
TEST(FontPersistence, DamagedDataFailsTheLoadAndLeavesTheFontAsItWas) {
  CComPtr<IFont> model = NewFont(u"Tahoma", 100000, 700, true, false, false, 1);
  Bytes good = Saved(model);
  // Load is called directly on an existing font here, so the class identifier that
  // OleLoadFromStream would have consumed must be cut away first.
  Bytes data(good.begin() + 16, good.end());  // the description alone
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Each call edits a fresh copy, so damage does not add up between cases. By the edits below, the
  // weight sits in bytes 3-4, flags in 5, the size in 6-9, a reserved byte in 10, the name length
  // in 11 and the name from 12.
  auto with = [&](size_t at, BYTE v) {
    Bytes b = data;
    b[at] = v;
    return b;
  };
  cases.push_back({"empty", {}});
  cases.push_back({"short header", Bytes(data.begin(), data.begin() + 7)});
  cases.push_back({"name cut short", Bytes(data.begin(), data.end() - 1)});
  cases.push_back({"other version", with(0, 2)});
  cases.push_back({"weight 0", [&] { Bytes b = with(3, 0); b[4] = 0; return b; }()});
  // Low byte first: 0xD0 and 0x07 make 0x07D0, which is 2000.
  cases.push_back({"weight 2000", [&] { Bytes b = with(3, 0xD0); b[4] = 0x07; return b; }()});
  cases.push_back({"unknown flags", with(5, 0x09)});
  cases.push_back({"size 0", [&] { Bytes b = data; b[6] = b[7] = b[8] = b[9] = 0; return b; }()});
  cases.push_back({"size past 2^31", with(9, 0x80)});
  cases.push_back({"reserved byte set", with(10, 1)});
  // Keeping 12 bytes leaves the header whole, so the zero name length is what has to be refused,
  // not a short read.
  cases.push_back({"no name", [&] { Bytes b(data.begin(), data.begin() + 12); b[11] = 0; return b; }()});
  cases.push_back({"longer name than data", with(11, 200)});
  cases.push_back({"zero in the name", [&] { Bytes b = data; b[12] = b[13] = 0; return b; }()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IFont> font = NewFont(u"Keep", 80000, 400, false, false, false, 0);
    CComPtr<IFont> before;
    // The clone is a separate object, so a load that changed some fields before failing would show
    // up in the comparison.
    font->Clone(&before);
    CComPtr<IStream> s = lrtest::StreamOf(c.bytes);
    EXPECT_TRUE(FAILED(CComQIPtr<IPersistStream>(font)->Load(s)));
    EXPECT_EQ(font->IsEqual(before), S_OK);
  }
  // The untouched data loads.
  CComPtr<IFont> font = NewFont(u"Keep", 80000, 400, false, false, false, 0);
  ASSERT_EQ(CComQIPtr<IPersistStream>(font)->Load(lrtest::StreamOf(data)), S_OK);
  EXPECT_EQ(font->IsEqual(model), S_OK);
}

// A control with a Font property, persisted by the core's routines.
constexpr DISPID kFont = 1;
// The private destructor keeps instances off the stack; they end through Release.
class FontHolder final : public TestObject<IDispatch, IDispatch, &IID_IDispatch> {
 public:
  BEGIN_PROP_MAP(FontHolder)
    PROP_ENTRY("Font", kFont, CLSID_NULL)
  END_PROP_MAP()

  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (id != kFont) return DISP_E_MEMBERNOTFOUND;
    if (flags & DISPATCH_PROPERTYGET) {
      VariantInit(result);
      result->vt = VT_DISPATCH;
      result->pdispVal = font;
      // The VARIANT handed out owns a reference that the caller's VariantClear gives back, so one
      // is added here. A null font is a valid answer.
      if (font) font->AddRef();
      return S_OK;
    }
    if (params == nullptr || params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    // The smart pointer takes its own reference and releases the font held before.
    font = params->rgvarg[0].pdispVal;
    return S_OK;
  }

  CComPtr<IDispatch> font;

 private:
  ~FontHolder() override = default;
};

TEST(FontPersistence, AFontPropertyPersistsAsBinHexAndLoadsBackAsAnEqualFont) {
  auto* a = new FontHolder;
  CComPtr<IFont> font = NewFont(u"Courier New", 110000, 700, false, true, false, 0);
  a->font = CComQIPtr<IDispatch>(font);
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(SavePropsToXml(s, TRUE, FontHolder::GetPropertyMap(), a, a), S_OK);
  Bytes saved = lrtest::StreamBytes(s);
  std::u16string text;
  // Skips the 4-byte length prefix and joins two bytes, low one first, into each UTF-16 unit. In
  // the hex below, type 9 likewise appears as 0900 and the identifier's first group 0BE35203 as
  // 0352E30B.
  for (size_t i = 4; i + 1 < saved.size(); i += 2) text += char16_t(saved[i] | (saved[i + 1] << 8));
  // VT_DISPATCH, then the font class {0BE35203-8F91-11CE-9DE3-00AA004BB851}.
  EXPECT_NE(text.find(u"<Font dataType=\"bin.hex\">09000352E30B918FCE119DE300AA004BB851"), std::u16string::npos)
      << std::string(text.begin(), text.end());

  auto* b = new FontHolder;
  ASSERT_EQ(LoadPropsFromXml(lrtest::StreamOf(saved), FontHolder::GetPropertyMap(), b, b), S_OK);
  CComQIPtr<IFont> loaded(b->font);
  ASSERT_TRUE(loaded);
  // Equality must come from the loaded description, not from getting the same object back.
  EXPECT_NE(loaded.p, font.p);
  EXPECT_EQ(font->IsEqual(loaded), S_OK);
  // What it wrote, it reads back and writes again the same.
  CComPtr<IStream> again;
  CreateStreamOnHGlobal(nullptr, TRUE, &again);
  ASSERT_EQ(SavePropsToXml(again, TRUE, FontHolder::GetPropertyMap(), b, b), S_OK);
  EXPECT_EQ(lrtest::StreamBytes(again), saved);
  a->Release();
  b->Release();
}

}  // namespace
