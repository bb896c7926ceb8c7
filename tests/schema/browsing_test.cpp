// Property browsing of the Schema control, as a host's property browser
// uses it: the display texts of every property, the predefined texts and
// cookies of the four output settings that have them, the value a chosen
// text puts into the property, and one trace line per call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/core_library.h"
#include "../common/trace_capture.h"
#include "com/com.h"
#include "com/create.h"
#include "com/ole.h"
#include "com/strconv.h"
#include "lr_i.h"

namespace {

std::string U8(BSTR b) { return b ? lr::Utf16ToUtf8Lossy(std::u16string(b, SysStringLen(b))) : "(null)"; }
std::string Text(LPCOLESTR s) { return lr::Utf16ToUtf8Lossy(std::u16string(s)); }

class Browsing : public ::testing::Test, protected lrtest::CoreLibrary {
 protected:
  void SetUp() override {
    Open("browsing_");
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, schema.CoCreateInstance(u"Lr.Schema"));
    ASSERT_EQ(S_OK, schema->QueryInterface(IID_IPerPropertyBrowsing, reinterpret_cast<void**>(&browsing)));
  }
  void TearDown() override {
    browsing.Release();
    schema.Release();
    Close();
  }
  // The predefined strings of a DISPID as "cookie text" items joined by "|".
  std::string Strings(DISPID dispid, HRESULT* hr) {
    CALPOLESTR strings{99, nullptr};
    CADWORD cookies{99, nullptr};
    *hr = browsing->GetPredefinedStrings(dispid, &strings, &cookies);
    std::string out;
    EXPECT_EQ(strings.cElems, cookies.cElems);
    for (ULONG i = 0; i < strings.cElems; ++i) {
      if (i) out += "|";
      out += std::to_string(cookies.pElems[i]) + " " + Text(strings.pElems[i]);
      CoTaskMemFree(strings.pElems[i]);
    }
    CoTaskMemFree(strings.pElems);
    CoTaskMemFree(cookies.pElems);
    return out;
  }
  std::string Display(DISPID dispid, HRESULT* hr) {
    CComBSTR text;
    *hr = browsing->GetDisplayString(dispid, &text);
    return U8(text);
  }

  CComPtr<ISchema> schema;
  CComPtr<IPerPropertyBrowsing> browsing;
};

TEST_F(Browsing, TheFourSettingsOfferTheirTextsAndEveryOtherPropertyNone) {
  struct Case {
    DISPID dispid;
    HRESULT hr;
    const char* strings;
  } cases[] = {
      {28, S_OK, "0 True|1 1|2 -1"},
      {29, S_OK, "0 False|1 0"},
      {24, S_OK, "0 MM/dd/yy|1 MM/dd/yyyy|2 MM/dd/yy hh:mm:ss|3 dd/MM/yy|4 dd/MM/yyyy|5 dd/MM/yy hh:mm:ss"},
      {25, S_OK,
       "0 #MM/dd/yy#|1 #MM/dd/yyyy#|2 #MM/dd/yy hh:mm:ss#|3 #dd/MM/yy#|4 #dd/MM/yyyy#|5 #dd/MM/yy hh:mm:ss#|"
       "6 ''''MM/dd/yy''''|7 ''''MM/dd/yyyy''''|8 ''''MM/dd/yy hh:mm:ss''''|9 ''''dd/MM/yy''''|"
       "10 ''''dd/MM/yyyy''''|11 ''''dd/MM/yy hh:mm:ss''''"},
      {21, E_NOTIMPL, ""},
      {26, E_NOTIMPL, ""},
      {18, E_NOTIMPL, ""},
      {0, E_NOTIMPL, ""},
      {-5, E_NOTIMPL, ""},
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    EXPECT_EQ(Strings(c.dispid, &hr), c.strings) << c.dispid;
    EXPECT_EQ(hr, c.hr) << c.dispid;
  }
  EXPECT_EQ(E_POINTER, browsing->GetPredefinedStrings(28, nullptr, nullptr));
}

TEST_F(Browsing, AChosenCookieGivesItsTextWhichTheBrowserPutsIntoTheProperty) {
  struct Case {
    DISPID dispid;
    DWORD cookie;
    VARTYPE vt;
    const char* text;
  } cases[] = {
      {28, 2, VT_BSTR, "-1"},         {28, 0, VT_BSTR, "True"},
      {29, 1, VT_BSTR, "0"},          {25, 6, VT_BSTR, "''''MM/dd/yy''''"},
      {24, 5, VT_BSTR, "dd/MM/yy hh:mm:ss"},
      {28, 3, VT_EMPTY, ""},          {21, 0, VT_EMPTY, ""},
      {26, 1, VT_EMPTY, ""},
  };
  for (const Case& c : cases) {
    VARIANT v;
    v.vt = VT_I4;  // an out parameter: whatever it held is not read
    v.lVal = 77;
    EXPECT_EQ(S_OK, browsing->GetPredefinedValue(c.dispid, c.cookie, &v)) << c.dispid;
    EXPECT_EQ(v.vt, c.vt) << c.dispid << "/" << c.cookie;
    if (v.vt == VT_BSTR) {
      EXPECT_EQ(U8(v.bstrVal), c.text);
    }
    VariantClear(&v);
  }
  // What a browser does with the choice "-1" for ConstBoolTrue.
  CComVariant chosen;
  ASSERT_EQ(S_OK, browsing->GetPredefinedValue(28, 2, &chosen));
  CComQIPtr<IDispatch> disp(schema.p);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&chosen, &put, 1, 1};
  ASSERT_EQ(S_OK, disp->Invoke(28, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
  CComBSTR now;
  ASSERT_EQ(S_OK, schema->get_ConstBoolTrue(&now));
  EXPECT_EQ(U8(now), "-1");
  // An out parameter is written, never freed: the text it held goes first.
  chosen.Clear();
  ASSERT_EQ(S_OK, browsing->GetPredefinedValue(28, 0, &chosen));
  ASSERT_EQ(S_OK, disp->Invoke(28, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
  now.Empty();
  ASSERT_EQ(S_OK, schema->get_ConstBoolTrue(&now));
  EXPECT_EQ(U8(now), "True");
}

TEST_F(Browsing, EveryPropertyIsShownAsItsValueAndNoneIsTiedToAPage) {
  ASSERT_EQ(S_OK, schema->put_JoinType(JoinType_OldStyle));
  ASSERT_EQ(S_OK, schema->put_ConstDateTimeFormat(CComBSTR(u"dd.MM.yyyy — ü")));
  struct Case {
    DISPID dispid;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {26, S_OK, "2"},                  // a number, not its name
      {18, S_OK, "1"},                  {21, S_OK, "!"},
      {28, S_OK, "-1"},                 {29, S_OK, "0"},
      {24, S_OK, "dd.MM.yyyy — ü"},     {23, S_OK, "0"},  // a boolean as the variant conversion writes it
      {30, S_OK, "-1"},
      {9999, S_FALSE, "(null)"},        // no such property: the browser uses its own
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    EXPECT_EQ(Display(c.dispid, &hr), c.text) << c.dispid;
    EXPECT_EQ(hr, c.hr) << c.dispid;
  }
  for (DISPID d : {18, 21, 26, 28, 0, 9999}) {
    CLSID page = CLSID_Schema;
    EXPECT_EQ(E_NOTIMPL, browsing->MapPropertyToPage(d, &page));
    EXPECT_EQ(page, CLSID_NULL);
  }
}

// The four calls, each made once; what they wrote to standard error.
std::string TraceOfTheFourCalls(IPerPropertyBrowsing* browsing, bool on, std::string* expectedStrings) {
  lrtest::TraceCapture capture(on);
  CComBSTR text;
  browsing->GetDisplayString(26, &text);
  CLSID page{};
  browsing->MapPropertyToPage(21, &page);
  CALPOLESTR strings{};
  CADWORD cookies{};
  browsing->GetPredefinedStrings(29, &strings, &cookies);
  char line[64];
  std::snprintf(line, sizeof line, "IPPB::GetPredefinedStrings(29, 0x%08x)\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&strings)));
  *expectedStrings = line;
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  CComVariant v;
  browsing->GetPredefinedValue(25, 6, &v);
  return capture.Text();
}

// With the trace switch on, each call writes its line; off, none.
TEST_F(Browsing, EachCallWritesOneTraceLine) {
  std::string expectedStrings;
  std::string out = TraceOfTheFourCalls(browsing, true, &expectedStrings);
  EXPECT_EQ(out, std::string("IPPB::GetDisplayString(26)\nIPPB::MapPropertyToPage(21)\n") + expectedStrings +
                     "IPPB::GetPredefinedValue(25, 6)\n");
  EXPECT_EQ("", TraceOfTheFourCalls(browsing, false, &expectedStrings));
}

}  // namespace

namespace {

// The two pages the control names are registered with the library, under
// their ProgIDs, and made by the library's class factory.
TEST_F(Browsing, TheControlsPagesAreRegisteredUnderTheirProgIds) {
  struct Case {
    const char16_t* progId;
    CLSID clsid;
  } cases[] = {{u"Lr.SchemaProp", CLSID_SchemaProp},
               {u"Lr.SchemaProp.1", CLSID_SchemaProp},
               {u"Lr.SchemaProp2", CLSID_SchemaProp2},
               {u"Lr.SchemaProp2.1", CLSID_SchemaProp2}};
  for (const Case& c : cases) {
    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(c.progId, &clsid)) << Text(c.progId);
    EXPECT_EQ(clsid, c.clsid) << Text(c.progId);
    CComPtr<IPropertyPage> page;
    EXPECT_EQ(S_OK, page.CoCreateInstance(c.clsid)) << Text(c.progId);
    ASSERT_TRUE(page);
    PROPPAGEINFO info{sizeof(PROPPAGEINFO), nullptr, {0, 0}, nullptr, nullptr, 0};
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    EXPECT_EQ(Text(info.pszTitle), c.clsid == CLSID_SchemaProp ? "Lorimer ops" : "SQL");
    EXPECT_EQ(info.pszHelpFile, nullptr);
    CoTaskMemFree(info.pszTitle);
  }
}

}  // namespace
