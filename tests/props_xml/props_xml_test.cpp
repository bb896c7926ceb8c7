// Control properties as XML: the text SavePropsToXml writes and
// LoadPropsFromXml reads for a property map of data members and dispatch
// properties, object values as "bin.hex" (only the font class), the
// hexadecimal coding, length prefixes, the property-browsing routines, and
// the Schema control's persisted state loaded from bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/stream_bytes.h"
#include "../common/test_factory.h"
#include "../common/trace_capture.h"
#include "com/com.h"
#include "ole/PropsXml.h"
#include "lr_i.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

using lrtest::Bytes;
using lrtest::StreamBytes;
using lrtest::StreamOf;

// Uses the stored length, so embedded zeros survive. A null BSTR becomes an empty string, which
// means comparisons through this helper cannot tell null from empty.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Writes the text in the persisted form, with length prefix and terminator. Writing leaves the
// position at the end, so the stream is rewound for the load that follows.
CComPtr<IStream> TextStream(const std::u16string& text) {
  CComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(WritePersistedString(s, CComBSTR(text)), S_OK);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

// Rewinds first, so it works right after a save or a load; afterwards the position is behind the
// text, and a further load needs its own rewind.
std::u16string TextOf(IStream* s) {
  CComBSTR text;
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadPersistedString(s, &text), S_OK);
  return Str(text);
}

// ---------------------------------------------------------------------------
// A font stand-in of the font class, and a class no stream may make.
// ---------------------------------------------------------------------------
std::atomic<int> g_foreignMade{0};

// Both bases derive from IUnknown, so a plain conversion to IUnknown would be ambiguous; that is
// why the casts go through IDispatch. The count starts at 1, and whoever creates the object owns
// that reference.
class FakeFont final : public IDispatch, public IPersistStream {
 public:
  std::u16string name = u"Arial";
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // IUnknown is answered with the IDispatch base, whichever interface is asked, as COM identity
    // needs one fixed pointer per object.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IFontDisp)
      *ppv = static_cast<IDispatch*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist)
      *ppv = static_cast<IPersistStream*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied before the delete, because the member is gone once the object is.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // Answers from a field, so a test can make the same type pose as another class by assigning
  // clsid.
  STDMETHODIMP GetClassID(CLSID* c) override {
    *c = clsid;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* s) override {
    CComBSTR b;
    HRESULT hr = b.ReadFromStream(s);
    // The name changes just when the whole string was read; a failed load leaves the old one.
    if (SUCCEEDED(hr)) name = Str(b);
    return hr;
  }
  STDMETHODIMP Save(IStream* s, BOOL) override { return CComBSTR(name).WriteToStream(s); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  CLSID clsid = kPersistedFontClsid;
  std::atomic<ULONG> refs{1};

 private:
  ~FakeFont() = default;
};

const CLSID kForeignClsid = MakeGuid(0xBAD0C1A5, 0x1234, 0x4321, 0x80, 0, 0, 0, 0, 0, 0, 0x99);

// ---------------------------------------------------------------------------
// A control: data members of every width and dispatch properties kept by a
// dispatch object by DISPID.
// ---------------------------------------------------------------------------
constexpr DISPID kCaption = 3;
constexpr DISPID kCount = 4;
constexpr DISPID kFont = 5;
const CLSID kPage = MakeGuid(0x12345678, 0x1, 0x2, 1, 2, 3, 4, 5, 6, 7, 8);

// The data members are reached through the object's address, while Caption, Count and Font live in
// a map behind a dispatch sink. Together they exercise both kinds of property map entry.
struct Control {
  ULONG cx = 1000;
  ULONG cy = 900;
  VARIANT_BOOL flag = VARIANT_FALSE;
  BYTE ui1 = 1;
  CHAR i1 = -1;
  USHORT ui2 = 2;
  SHORT i2 = -2;
  LONG i4 = -4;
  INT i = 5;
  UINT u = 6;
  double r8 = 1.5;  // a type the routines do not store

  // Entries count from 0: the eleven data members are 0 to 10, which makes Caption entry 11, the
  // number the trace test expects. The page entry describes no value and gets no element in the
  // XML.
  BEGIN_PROP_MAP(Control)
    PROP_DATA_ENTRY("_cx", cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", cy, VT_UI4)
    PROP_DATA_ENTRY("Flag", flag, VT_BOOL)
    PROP_DATA_ENTRY("UI1", ui1, VT_UI1)
    PROP_DATA_ENTRY("I1", i1, VT_I1)
    PROP_DATA_ENTRY("UI2", ui2, VT_UI2)
    PROP_DATA_ENTRY("I2", i2, VT_I2)
    PROP_DATA_ENTRY("I4", i4, VT_I4)
    PROP_DATA_ENTRY("Int", i, VT_INT)
    PROP_DATA_ENTRY("UInt", u, VT_UINT)
    PROP_DATA_ENTRY("R8", r8, VT_R8)
    PROP_ENTRY("Caption", kCaption, CLSID_NULL)
    PROP_PAGE(kPage)
    PROP_ENTRY("Count", kCount, CLSID_NULL)
    PROP_ENTRY("Font", kFont, CLSID_NULL)
  END_PROP_MAP()

  std::map<DISPID, CComVariant> props;
  // Records the DISPID of each attempted put, in order, so a test can prove that a property was
  // not touched.
  std::vector<DISPID> puts;
  CComPtr<IDispatch> disp;

  // The sink captures this, so a Control must not be copied or moved, and disp must not be used
  // after the Control is gone.
  Control() {
    props[kCaption] = CComVariant(u"Hello <&> \"world\"");
    props[kCount] = CComVariant(42);
    props[kFont] = CComVariant(static_cast<IDispatch*>(nullptr));
    EXPECT_EQ(lr::CreateDispSink(
                  IID_IDispatch,
                  [this](DISPID id, DISPPARAMS* params, VARIANT* result) -> HRESULT {
                    auto it = props.find(id);
                    if (it == props.end()) return DISP_E_MEMBERNOTFOUND;
                    // One argument means a put; anything else is treated as a get. The invoke
                    // flags do not reach this callback.
                    if (params && params->cArgs == 1) {
                      // Recorded before the conversion, so puts that then fail are listed too.
                      puts.push_back(id);
                      CComVariant v;
                      // Copies the value behind a by-reference variant, so nothing stored points
                      // into the caller's memory.
                      HRESULT hr = VariantCopyInd(&v, &params->rgvarg[0]);
                      if (FAILED(hr)) return hr;
                      // Values read from XML can arrive as text. "11" becomes the number 11, while
                      // "many" cannot be converted and fails the put, which the failure and trace
                      // tests rely on.
                      if (id == kCount) {
                        hr = v.ChangeType(VT_I4);
                        if (FAILED(hr)) return hr;
                      }
                      if (id == kFont && v.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
                      it->second = v;
                      return S_OK;
                    }
                    // VariantCopy gives the caller its own string or object reference. A caller
                    // that passes no result still gets success.
                    return result ? VariantCopy(result, &it->second) : S_OK;
                  },
                  &disp),
              S_OK);
  }
  HRESULT Save(IStream* s) { return SavePropsToXml(s, TRUE, GetPropertyMap(), this, disp); }
  HRESULT Load(IStream* s) { return LoadPropsFromXml(s, GetPropertyMap(), this, disp); }
  // The downcast holds because the objects these tests put in Font are FakeFonts. A Font that is
  // not a dispatch value, or is null, reads as "(none)".
  std::u16string FontName() {
    CComVariant& v = props[kFont];
    if (v.vt != VT_DISPATCH || !v.pdispVal) return u"(none)";
    CComQIPtr<IPersistStream> ps(v.pdispVal);
    return static_cast<FakeFont*>(static_cast<IPersistStream*>(ps.p))->name;
  }
};

class PropsXml : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory lambda returns an object whose first reference passes to the caller.
    ASSERT_EQ(TestClassFactory::Register(kPersistedFontClsid,
                                         []() -> IUnknown* { return static_cast<IDispatch*>(new FakeFont); }),
              S_OK);
    ASSERT_EQ(TestClassFactory::Register(kForeignClsid,
                                         []() -> IUnknown* {
                                           ++g_foreignMade;
                                           auto* f = new FakeFont;
                                           f->clsid = kForeignClsid;
                                           return static_cast<IDispatch*>(f);
                                         }),
              S_OK);
    // The counter is global and outlives a test, so it starts from zero for each one.
    g_foreignMade = 0;
  }
  void TearDown() override {
    // Registrations are process-wide; left in place, they would leak into the next test. One test
    // revokes the font class itself, so this call may find it already gone.
    lr::RevokeBuiltinClass(kPersistedFontClsid);
    lr::RevokeBuiltinClass(kForeignClsid);
  }

  static CComPtr<IDispatch> NewFont(const std::u16string& name) {
    auto* f = new FakeFont;
    f->name = name;
    CComPtr<IDispatch> d;
    // Attach takes over the reference the object was created with. A plain assignment would add a
    // second one and the font would never be freed.
    d.Attach(static_cast<IDispatch*>(f));
    return d;
  }
};

}  // namespace

// Converts through VariantChangeType, so the expected text of Flag follows that function's own
// spelling of a boolean instead of a fixed word.
std::u16string AsText(const VARIANT& v) {
  CComVariant t;
  EXPECT_EQ(VariantChangeType(&t, &v, 0, VT_BSTR), S_OK);
  return Str(t.bstrVal);
}

TEST_F(PropsXml, WritesOneDataElementWithAChildPerDescribedEntryInMapOrder) {
  Control c;
  CComPtr<IStream> s;
  ASSERT_TRUE(CreateMemoryStream(&s));
  ASSERT_EQ(c.Save(s), S_OK);
  // The prefix counts the characters and their terminating zero, twice.
  const Bytes b = StreamBytes(s);
  const std::u16string text = TextOf(s);
  ASSERT_GE(b.size(), 4u);
  // Low byte first. A text of 2 characters, for example, has the prefix 2 * (2 + 1) = 6 and takes
  // 4 + 6 = 10 bytes in the stream.
  EXPECT_EQ(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24), static_cast<int>(2 * (text.size() + 1)));
  EXPECT_EQ(b.size(), 4 + 2 * (text.size() + 1));
  EXPECT_EQ(b[b.size() - 1], 0);
  EXPECT_EQ(b[b.size() - 2], 0);
  CComVariant f(false);
  // Three things to keep when editing this string: quotes stay as they are in element text while
  // <, > and & are escaped, the unsupported R8 and the null Font give empty elements, and the
  // property page gives none.
  const std::u16string expected = u"<data><_cx>1000</_cx><_cy>900</_cy><Flag>" + AsText(f) +
                                  u"</Flag><UI1>1</UI1><I1>-1</I1><UI2>2</UI2><I2>-2</I2><I4>-4</I4><Int>5</Int>"
                                  u"<UInt>6</UInt><R8/><Caption>Hello &lt;&amp;&gt; \"world\"</Caption>"
                                  u"<Count>42</Count><Font/></data>";
  EXPECT_EQ(text, expected);
}

TEST_F(PropsXml, EveryStoredWidthAndTheDispatchPropertiesRoundTrip) {
  Control a;
  // The members sit at the ends of their ranges, so a conversion through a narrower or signed type
  // would show. 0xFFFFFFFF and 4000000000, for instance, do not fit a signed 32-bit integer.
  a.cx = 0xFFFFFFFF;
  a.cy = 0;
  a.flag = VARIANT_TRUE;
  a.ui1 = 255;
  a.i1 = -128;
  a.ui2 = 65535;
  a.i2 = -32768;
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  a.i4 = -2147483647 - 1;
  a.i = 2147483647;
  a.u = 4000000000u;
  a.r8 = 9.25;
  // The last character before the space lies outside the basic plane and takes two UTF-16 units,
  // so surrogate pairs are covered as well.
  a.props[kCaption] = CComVariant(u"\u00e9\u4e2d\U0001F600 'x'");
  a.props[kCount] = CComVariant(-7);
  a.props[kFont] = CComVariant(NewFont(u"Courier New").p);
  CComPtr<IStream> s;
  ASSERT_TRUE(CreateMemoryStream(&s));
  ASSERT_EQ(a.Save(s), S_OK);
  LARGE_INTEGER zero{};
  // The load reads from the current position, which the save left at the end.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);

  Control b;
  ASSERT_EQ(b.Load(s), S_OK);
  EXPECT_EQ(b.cx, a.cx);
  EXPECT_EQ(b.cy, a.cy);
  EXPECT_EQ(b.flag, VARIANT_TRUE);
  EXPECT_EQ(b.ui1, a.ui1);
  EXPECT_EQ(b.i1, a.i1);
  EXPECT_EQ(b.ui2, a.ui2);
  EXPECT_EQ(b.i2, a.i2);
  EXPECT_EQ(b.i4, a.i4);
  EXPECT_EQ(b.i, a.i);
  EXPECT_EQ(b.u, a.u);
  EXPECT_EQ(b.r8, 1.5);  // not stored: left alone
  EXPECT_EQ(Str(b.props[kCaption].bstrVal), Str(a.props[kCaption].bstrVal));
  CComVariant count = b.props[kCount];
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, -7);
  EXPECT_EQ(b.FontName(), u"Courier New");

  // The font travels as its variant stream in upper-case hexadecimal.
  std::u16string text = TextOf(s);
  // The opening tag is 25 characters long, so at + 25 below is the first hex digit. 0900 is the
  // 16-bit variant type 9, low byte first.
  size_t at = text.find(u"<Font dataType=\"bin.hex\">0900");
  ASSERT_NE(at, std::u16string::npos) << *lr::Utf16ToUtf8(text);
  // VT_DISPATCH, then the class identifier's first bytes.
  EXPECT_EQ(text.substr(at + 25, 12), u"09000352E30B");
}

TEST_F(PropsXml, ElementsAreFoundByNameAndMissingOnesKeepTheirValues) {
  Control c;
  // The elements are deliberately out of map order and include an unknown one, which must be
  // ignored.
  ASSERT_EQ(c.Load(TextStream(u"<data><Extra>1</Extra><Count>11</Count><_cy>5</_cy><_cx>6</_cx>"
                              u"<I2>-300</I2><I4>70000</I4></data>")),
            S_OK);
  EXPECT_EQ(c.cx, 6u);
  EXPECT_EQ(c.cy, 5u);
  EXPECT_EQ(c.i2, -300);
  EXPECT_EQ(c.i4, 70000);
  EXPECT_EQ(c.ui1, 1);
  EXPECT_EQ(c.props[kCount].lVal, 11);
  EXPECT_EQ(Str(c.props[kCaption].bstrVal), u"Hello <&> \"world\"");
  // Missing elements must cause no put at all; a put of the old or an empty value would appear in
  // this list.
  EXPECT_EQ(c.puts, std::vector<DISPID>{kCount});
}

TEST_F(PropsXml, AFailingEntryStopsTheLoadAndKeepsWhatCameBefore) {
  struct Case {
    const char* what;
    std::u16string text;
    HRESULT hr;
  };
  const Case cases[] = {
      {"not XML", u"<data><_cx>5</_cx>", E_FAIL},
      {"not text at all", u"", E_FAIL},
      {"32-bit member not a number", u"<data><_cx>7</_cx><_cy>wide</_cy><UI1>9</UI1></data>", DISP_E_TYPEMISMATCH},
      {"8-bit member out of range", u"<data><_cx>7</_cx><UI1>300</UI1></data>", DISP_E_OVERFLOW},
      {"a put that fails", u"<data><Count>many</Count><_cx>7</_cx></data>", E_FAIL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Control c;
    EXPECT_EQ(c.Load(TextStream(k.text)), k.hr);
    // Text that does not parse changes nothing, so cx stays 1000. In the Count case the result is
    // E_FAIL too, yet cx is 7: entries are handled in map order, so _cx is stored before Count
    // fails, although Count comes first in the text.
    EXPECT_EQ(c.cx, k.hr == E_FAIL && k.text.find(u"Count") == std::u16string::npos ? 1000u : 7u);
    // In the "wide" case the load stops at _cy, so cy keeps 900 and the valid UI1 value 9 behind
    // it is not applied.
    EXPECT_EQ(c.cy, 900u);
    EXPECT_EQ(c.ui1, 1);
    EXPECT_EQ(c.u, 6u);
  }
}

TEST_F(PropsXml, ObjectValuesOnlyOfTheFontClassAndOnlyFromSoundHex) {
  Control source;
  source.props[kFont] = CComVariant(NewFont(u"Tahoma").p);
  CComPtr<IStream> s;
  ASSERT_TRUE(CreateMemoryStream(&s));
  ASSERT_EQ(source.Save(s), S_OK);
  const std::u16string text = TextOf(s);
  // The marker searched for is 9 characters long, so open is the first hex digit.
  const size_t open = text.find(u"bin.hex\">") + 9;
  const size_t close = text.find(u"</Font>");
  const std::u16string hex = text.substr(open, close - open);
  // Replaces the hex alone and keeps the rest of the document, so any difference in the result
  // comes from the object value.
  auto withHex = [&](const std::u16string& h) { return text.substr(0, open) + h + text.substr(close); };
  std::u16string lower = hex;
  for (auto& ch : lower)
    if (ch >= u'A' && ch <= u'F') ch = static_cast<char16_t>(ch - u'A' + u'a');
  // The class identifier's first byte starts at hex offset 4.
  std::u16string foreign = hex;
  foreign.replace(4, 32, u"A5C1D0BA34122143800000000000000099");
  foreign.erase(36, 2);

  struct Case {
    const char* what;
    std::u16string text;
    std::u16string font;  // what the property holds after the load
  };
  const Case cases[] = {
      {"upper-case hex", text, u"Tahoma"},
      {"lower-case hex", withHex(lower), u"Tahoma"},
      {"odd length ignores its last digit", withHex(hex + u"F"), u"Tahoma"},
      {"not hexadecimal", withHex(hex.substr(0, 10) + u"G" + hex.substr(11)), u"Keep"},
      {"spaces in the hex", withHex(u" " + hex.substr(1)), u"Keep"},
      {"empty hex", withHex(u""), u"Keep"},
      {"type only", withHex(u"0900"), u"Keep"},
      {"a foreign class", withHex(foreign), u"Keep"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Control c;
    c.props[kFont] = CComVariant(NewFont(u"Keep").p);
    // An object value that cannot be used does not fail the load, unlike a bad number: the
    // property is skipped, and the entries around it keep working.
    EXPECT_EQ(c.Load(TextStream(k.text)), S_OK);
    EXPECT_EQ(c.FontName(), k.font);
    EXPECT_EQ(c.props[kCount].lVal, 42);
  }
  EXPECT_EQ(g_foreignMade, 0);

  // A font class that cannot be made loads as no font.
  lr::RevokeBuiltinClass(kPersistedFontClsid);
  Control c;
  c.props[kFont] = CComVariant(NewFont(u"Keep").p);
  EXPECT_EQ(c.Load(TextStream(text)), S_OK);
  // This differs from the refused values above, where "Keep" survived. The class is acceptable but
  // cannot be created, so a null object is put and replaces the old font, with the type still
  // VT_DISPATCH.
  EXPECT_EQ(c.FontName(), u"(none)");
  EXPECT_EQ(c.props[kFont].vt, VT_DISPATCH);
}

TEST_F(PropsXml, NoObjectIsWrittenEmptyAndLoadsWithoutChangingTheProperty) {
  Control source;
  // No object, and an object of another class: both write an empty element.
  auto* other = new FakeFont;
  other->clsid = kForeignClsid;
  CComPtr<IDispatch> otherDisp;
  otherDisp.Attach(static_cast<IDispatch*>(other));
  // The cast gives the null pointer the same type as the second element, which the braced list
  // needs to deduce its type.
  for (IDispatch* value : {static_cast<IDispatch*>(nullptr), otherDisp.p}) {
    source.props[kFont] = CComVariant(value);
    CComPtr<IStream> s;
    ASSERT_TRUE(CreateMemoryStream(&s));
    ASSERT_EQ(source.Save(s), S_OK);
    const std::u16string text = TextOf(s);
    EXPECT_NE(text.find(u"<Font/>"), std::u16string::npos);
    EXPECT_EQ(text.find(u"dataType"), std::u16string::npos);
    Control c;
    c.props[kFont] = CComVariant(NewFont(u"Keep").p);
    // An empty element carries no object, so no put happens. Loading it therefore does not clear a
    // font that is already there.
    EXPECT_EQ(c.Load(TextStream(text)), S_OK);
    EXPECT_EQ(c.FontName(), u"Keep");
  }
}

// What the routines trace while the trace switch is on: a property they
// cannot read or put, an object property that holds nothing, and a control
// without the dispatch interface of an entry; off, they write nothing.
TEST_F(PropsXml, TheirTracesNameTheEntryThatFailedOrWasSkipped) {
  struct Case {
    const char* what;
    std::function<void(Control&)> act;
    const char* traced;
  };
  const Case cases[] = {
      {"a put that fails", [](Control& c) { EXPECT_EQ(E_FAIL, c.Load(TextStream(u"<data><Count>many</Count></data>"))); },
       "Invoked failed on DISPID 4\n"},
      {"a get that fails",
       [](Control& c) {
         // Without its value the sink answers DISP_E_MEMBERNOTFOUND for Caption, so the get made
         // during the save fails.
         c.props.erase(kCaption);
         CComPtr<IStream> s;
         ASSERT_TRUE(CreateMemoryStream(&s));
         EXPECT_EQ(E_FAIL, c.Save(s));
       },
       "Invoked failed on DISPID 3\n"},
      {"no object in an object property",
       [](Control& c) {
         CComPtr<IStream> s;
         ASSERT_TRUE(CreateMemoryStream(&s));
         EXPECT_EQ(S_OK, c.Save(s));
       },
       "Warning skipping empty IUnknown in Save\n"},
      {"no dispatch interface (Caption is entry 11)",
       [](Control& c) {
         CComPtr<IStream> s;
         ASSERT_TRUE(CreateMemoryStream(&s));
         // The null dispatch pointer does no harm to entries 0 to 10, which are read from the
         // object's address; Caption is the first entry that needs it.
         EXPECT_EQ(E_FAIL, SavePropsToXml(s, TRUE, Control::GetPropertyMap(), &c, nullptr));
       },
       "Failed to get a dispatch pointer for property #11\n"},
  };
  for (const Case& k : cases) {
    for (bool on : {true, false}) {
      // Built before the capture begins, so nothing its construction might trace can get into the
      // compared text.
      Control c;
      lrtest::TraceCapture capture(on);
      k.act(c);
      // Compares the whole captured text, so an additional trace line fails the test just as a
      // missing one does.
      EXPECT_EQ(on ? k.traced : "", capture.Text()) << k.what << (on ? " on" : " off");
    }
  }
}

TEST_F(PropsXml, HexTextAndMemoryStreams) {
  IStream* slot = nullptr;
  EXPECT_FALSE(CreateMemoryStream(nullptr));
  ASSERT_TRUE(CreateMemoryStream(&slot));
  STATSTG st{};
  ASSERT_EQ(slot->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 0u);
  // A second call releases what the slot held.
  ASSERT_TRUE(CreateMemoryStream(&slot));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<BYTE>(i);
  ULONG done = 0;
  // Leaves the position at 256. The conversion below must still cover the stream from its start,
  // and it leaves the position at 0.
  ASSERT_EQ(slot->Write(all.data(), 256, &done), S_OK);
  CComBSTR hex(u"old text");
  // The old text must be replaced, not extended: 256 bytes give exactly 512 digits.
  ASSERT_TRUE(IStreamToHexStr(slot, &hex));
  EXPECT_EQ(hex.Length(), 512u);
  EXPECT_EQ(Str(hex).substr(0, 8), u"00010203");
  EXPECT_EQ(Str(hex).substr(504), u"FCFDFEFF");
  ULARGE_INTEGER pos{};
  LARGE_INTEGER zero{};
  slot->Seek(zero, STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 0u);

  ASSERT_TRUE(HexStrToIStream(&slot, hex));
  EXPECT_EQ(StreamBytes(slot), all);
  // Both letter cases are accepted. Five digits make two bytes, 0A and FF, and the unpaired 7 is
  // dropped.
  ASSERT_TRUE(HexStrToIStream(&slot, CComBSTR(u"0aFf7")));
  EXPECT_EQ(StreamBytes(slot), (Bytes{0x0A, 0xFF}));
  // A null string counts as no digits: the call succeeds with an empty stream.
  ASSERT_TRUE(HexStrToIStream(&slot, nullptr));
  EXPECT_TRUE(StreamBytes(slot).empty());
  // A lenient number parser could take the space or the sign, and the last string holds
  // Arabic-Indic digits, which are digits in Unicode but not hexadecimal ones.
  for (const char16_t* bad : {u"0G", u"zz", u"1 ", u"-1", u"\u0660\u0661"}) {
    EXPECT_FALSE(HexStrToIStream(&slot, CComBSTR(bad))) << *lr::Utf16ToUtf8(bad);
    // After a failure the slot is null, so the stream it held before is not left behind for a
    // caller to mistake for the result.
    EXPECT_EQ(slot, nullptr);
  }
  EXPECT_FALSE(HexStrToIStream(nullptr, CComBSTR(u"00")));
}

TEST_F(PropsXml, LengthPrefixesAreCheckedBeforeAnythingIsAllocated) {
  // The payload repeats 'a', 0, which reads as the UTF-16 letter a. It has no real terminator:
  // with a count of 6 the three units are "aaa", and the reader drops the last one by position,
  // giving "aa".
  auto withPrefix = [](ULONG n, size_t payload) {
    Bytes b{BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
    for (size_t i = 0; i < payload; ++i) b.push_back(i % 2 ? 0 : 'a');
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    HRESULT hr;
    std::u16string text;
  };
  const Case cases[] = {
      {"null text", withPrefix(0, 0), S_OK, u""},
      {"empty text", withPrefix(2, 2), S_OK, u""},
      {"two characters", withPrefix(6, 6), S_OK, u"aa"},
      {"no prefix", {}, E_FAIL, u""},
      {"short prefix", Bytes{4, 0}, E_FAIL, u""},
      {"odd count", withPrefix(5, 5), E_FAIL, u""},
      {"one byte", withPrefix(1, 1), E_FAIL, u""},
      {"more than the stream holds", withPrefix(8, 6), E_FAIL, u""},
      {"huge count", withPrefix(0xFFFFFFFE, 6), E_FAIL, u""},
      {"above the bound", withPrefix(kMaxPersistedStringBytes + 2, 6), E_FAIL, u""},
  };
  // The failing counts break different rules: 5 and 1 are odd, 8 promises more than the 6 bytes
  // present, and 0xFFFFFFFE is even, so parity alone would let it through.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CComBSTR text;
    EXPECT_EQ(ReadPersistedString(StreamOf(k.bytes), &text), k.hr);
    if (SUCCEEDED(k.hr)) {
      EXPECT_EQ(Str(text), k.text);
    }
  }
}

// ---------------------------------------------------------------------------
// Property browsing
// ---------------------------------------------------------------------------
namespace {
// A null text ends a list, not the cookie, since 0 is also a valid cookie. The text "-1" belongs
// to cookie 2, which lets the tests tell a text from a cookie.
const PerPropertyItem kBoolItems[] = {{0, u"True"}, {1, u"1"}, {2, u"-1"}, {0, nullptr}};
const PerPropertyItem kJoinItems[] = {{0, u"inner"}, {1, u"left outer"}, {0, nullptr}};
// A property with an empty list is not the same as one absent from the table: the first yields
// success with no strings, the second E_NOTIMPL.
const PerPropertyItem kNoItems[] = {{0, nullptr}};
const PerPropertyTable kTable[] = {{28, kBoolItems}, {26, kJoinItems}, {7, kNoItems}, {0, nullptr}};
}  // namespace

TEST_F(PropsXml, PropertyBrowsingOverATable) {
  CComPtr<IDispatch> control;
  // Property 21 has a value but no table entry, and 99 has neither, so the lookups can fail in
  // separate places.
  std::map<DISPID, CComVariant> values{{26, CComVariant(1)}, {28, CComVariant(u"-1")}, {21, CComVariant(u"!")}};
  ASSERT_EQ(lr::CreateDispSink(
                IID_IDispatch,
                [&](DISPID id, DISPPARAMS*, VARIANT* result) -> HRESULT {
                  auto it = values.find(id);
                  if (it == values.end()) return DISP_E_MEMBERNOTFOUND;
                  return VariantCopy(result, &it->second);
                },
                &control),
            S_OK);
  CComBSTR text;
  // With true the control's value is returned as text and the table is not needed, which is why
  // property 21 works this way as well. With false the value is looked up as a cookie: 1 in the
  // list of property 26 gives "1 - left outer".
  EXPECT_EQ(GetPerPropertyDisplayString(kTable, control, 26, &text, true), S_OK);
  EXPECT_EQ(Str(text), u"1");
  text.Empty();
  EXPECT_EQ(GetPerPropertyDisplayString(kTable, control, 21, &text, true), S_OK);
  EXPECT_EQ(Str(text), u"!");
  text.Empty();
  EXPECT_EQ(GetPerPropertyDisplayString(kTable, control, 99, &text, true), S_FALSE);
  EXPECT_EQ(GetPerPropertyDisplayString(kTable, control, 26, &text, false), S_OK);
  EXPECT_EQ(Str(text), u"1 - left outer");
  text.Empty();
  EXPECT_EQ(GetPerPropertyDisplayString(kTable, control, 21, &text, false), E_NOTIMPL);
  EXPECT_EQ(GetPerPropertyDisplayString(kTable, control, 28, &text, false), E_NOTIMPL);  // "-1" is no cookie

  CALPOLESTR strings{};
  CADWORD cookies{};
  EXPECT_EQ(GetPerPropertyStrings(kTable, 28, nullptr, &cookies, false), E_POINTER);
  ASSERT_EQ(GetPerPropertyStrings(kTable, 28, &strings, &cookies, false), S_OK);
  // The terminating entry is not counted.
  ASSERT_EQ(strings.cElems, 3u);
  EXPECT_EQ(std::u16string(strings.pElems[2]), u"-1");
  EXPECT_EQ(cookies.pElems[2], 2u);
  // The caller owns the result: each string is freed first, then the two arrays, since freeing the
  // array first would lose the string pointers.
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  // Here it is true that adds the cookie in front of the text, the other way round from the
  // display string call.
  ASSERT_EQ(GetPerPropertyStrings(kTable, 26, &strings, &cookies, true), S_OK);
  ASSERT_EQ(strings.cElems, 2u);
  EXPECT_EQ(std::u16string(strings.pElems[1]), u"1 - left outer");
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  // The structures still hold the freed pointers of the previous call; the checks below require a
  // failing call to reset them, so that a caller cannot free them twice.
  EXPECT_EQ(GetPerPropertyStrings(kTable, 21, &strings, &cookies, false), E_NOTIMPL);
  EXPECT_EQ(strings.cElems, 0u);
  EXPECT_EQ(strings.pElems, nullptr);
  EXPECT_EQ(cookies.cElems, 0u);
  EXPECT_EQ(GetPerPropertyStrings(kTable, 7, &strings, &cookies, false), S_OK);
  EXPECT_EQ(strings.cElems, 0u);

  CComVariant v;
  EXPECT_EQ(GetPerPropertyValue(kTable, 28, 2, &v, false), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Str(v.bstrVal), u"-1");
  v.Clear();
  // An unknown cookie, or a property missing from the table, is no error: the call succeeds and
  // the variant stays empty. Callers must look at the type, not just the result.
  EXPECT_EQ(GetPerPropertyValue(kTable, 28, 9, &v, false), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(GetPerPropertyValue(kTable, 21, 0, &v, false), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  // With true the cookie itself comes back as a 32-bit integer instead of the item's text.
  EXPECT_EQ(GetPerPropertyValue(kTable, 26, 1, &v, true), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 1);
}

// ---------------------------------------------------------------------------
// The Schema control's persisted state from bytes (the door a fuzz target
// opens)
// ---------------------------------------------------------------------------
TEST_F(PropsXml, TheSchemaControlLoadsPersistedBytesAndSurvivesDamagedOnes) {
  CComPtr<IPersistStreamInit> control;
  ASSERT_EQ(CSchema::CreateInstance(&control), S_OK);
  ASSERT_EQ(control->InitNew(), S_OK);
  CComPtr<IStream> s;
  ASSERT_TRUE(CreateMemoryStream(&s));
  ASSERT_EQ(control->Save(s, TRUE), S_OK);
  const Bytes good = StreamBytes(s);

  CComPtr<IPersistStreamInit> loaded;
  EXPECT_EQ(CSchema::LoadPersisted(good.data(), good.size(), &loaded), S_OK);
  ASSERT_TRUE(loaded);
  loaded.Release();
  EXPECT_TRUE(FAILED(CSchema::LoadPersisted(nullptr, 0, &loaded)));
  EXPECT_TRUE(loaded);  // handed out for a look even when the load failed
  // The pointer is set even after a failed load, so it has to be released before it is reused.
  loaded.Release();
  EXPECT_EQ(CSchema::LoadPersisted(good.data(), good.size(), nullptr), E_POINTER);

  // Damaged copies: nothing crashes, every call answers.
  std::mt19937 rng(15);
  for (int round = 0; round < 200; ++round) {
    Bytes b = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    // An edit overwrites a byte, cuts the data off at a position or inserts a byte. Cuts and
    // inserts also shift or remove whatever follows, so length prefixes stop matching their data.
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<BYTE>(rng()); break;
        case 1: b.resize(at); break;
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<BYTE>(rng())); break;
      }
      // A cut at position 0 empties the buffer, and the next edit would then compute a remainder
      // by zero.
      if (b.empty()) b.push_back(0);
    }
    CComPtr<IPersistStreamInit> p;
    // The result is ignored on purpose, because some edits leave loadable data. What must hold is
    // that an object is handed out and can still be saved.
    CSchema::LoadPersisted(b.data(), b.size(), &p);
    ASSERT_TRUE(p);
    CComPtr<IStream> out;
    ASSERT_TRUE(CreateMemoryStream(&out));
    EXPECT_EQ(p->Save(out, TRUE), S_OK);
  }
}

// A data member whose size is not its type's width is neither read nor
// written: the routines never touch bytes beside it.
namespace {
// The two SHORTs are adjacent. A 4-byte store of -1 at narrow would also turn guard into -1, and a
// 4-byte read would mix guard's 77 into the written number.
struct Mismatched {
  SHORT narrow = 3;   // named VT_I4 in the map
  SHORT guard = 77;   // the bytes after it
  BEGIN_PROP_MAP(Mismatched)
    PROP_DATA_ENTRY("Narrow", narrow, VT_I4)
  END_PROP_MAP()
};
}  // namespace

TEST_F(PropsXml, AMemberNarrowerThanItsTypeIsLeftAlone) {
  Mismatched m;
  CComPtr<IStream> s;
  ASSERT_TRUE(CreateMemoryStream(&s));
  // A null dispatch pointer is enough, as the map holds a single data entry.
  ASSERT_EQ(SavePropsToXml(s, TRUE, Mismatched::GetPropertyMap(), &m, nullptr), S_OK);
  EXPECT_EQ(TextOf(s), u"<data><Narrow/></data>");
  // The element is present and its text is a valid number, so the size mismatch is the reason the
  // value is not stored; the load still succeeds.
  ASSERT_EQ(LoadPropsFromXml(TextStream(u"<data><Narrow>-1</Narrow></data>"), Mismatched::GetPropertyMap(), &m,
                             nullptr),
            S_OK);
  EXPECT_EQ(m.narrow, 3);
  EXPECT_EQ(m.guard, 77);
}
