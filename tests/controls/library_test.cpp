// The controls library itself: its registration, its lifetime while a
// control lives, its own texts and pictures without the resource library,
// and the common pattern on a form: binding by name, the Schema control
// names for the property browser, one advise per binding, the properties
// with their defaults, browsing and persistence through the form file.
#include <fstream>

#include "ControlsFixture.h"
#include "com/registry.h"
#include "ole/control.h"
#include "common/AdoTypeClasses.h"
#include "ole/PropsXml.h"
#include "res/res.h"

namespace ctltest {
namespace {

using lr::ole::ControlPlace;

// The checks read the store that registration has filled, then create each control, and unregister
// last, because nothing could be looked up or created by ProgID once the keys are gone.
TEST_F(ControlsTest, RegistrationWritesBothProgIdsAndNoEditorKeys) {
  namespace reg = lr::registry;
  struct Control {
    const char16_t* name;
    const char16_t* clsid;
    const char16_t* description;
    const char16_t* bitmap;
    // Held as a pointer, so that one loop can ask each control for its own interface; it is
    // dereferenced at the QueryInterface call below.
    const IID* iid;
  };
  const Control kControls[] = {
      {u"DBTree", u"{83130964-10C0-4BD5-854D-82F50AEB04AA}", u"Corvane SQL Lorimer UI DBTree Class", u", 101", &IID_IDBTree},
      {u"FList", u"{87C7F57D-3539-42A4-9E3D-C8AAAE7D0FBE}", u"Corvane SQL Lorimer UI FieldList Class", u", 103", &IID_IFList},
      {u"FTree", u"{65CA85DB-6591-4119-A1FD-6D258915F43A}", u"Corvane SQL Lorimer UI FilterTree Class", u", 107", &IID_IFTree},
  };
  for (const Control& c : kControls) {
    SCOPED_TRACE(U8(c.name));
    const std::u16string progId = std::u16string(u"Lr.") + c.name;
    const std::u16string versioned = progId + u".1";
    const std::u16string key = std::u16string(u"CLSID\\") + c.clsid;
    std::u16string v;
    // The plain ProgID and the one ending in ".1" carry the same description and class. CurVer is
    // read from the plain one alone, where it leads to the versioned name: Lr.DBTree gives
    // Lr.DBTree.1.
    for (const std::u16string& id : {progId, versioned}) {
      ASSERT_EQ(S_OK, reg::GetValue(id, u"", &v)) << U8(id);
      EXPECT_EQ(std::u16string(c.description), v) << U8(id);
      ASSERT_EQ(S_OK, reg::GetValue(id + u"\\CLSID", u"", &v)) << U8(id);
      EXPECT_EQ(std::u16string(c.clsid), v) << U8(id);
    }
    ASSERT_EQ(S_OK, reg::GetValue(progId + u"\\CurVer", u"", &v));
    EXPECT_EQ(versioned, v);
    ASSERT_EQ(S_OK, reg::GetValue(key, u"", &v));
    EXPECT_EQ(std::u16string(c.description), v);
    const std::pair<const char16_t*, std::u16string> values[] = {
        {u"ProgID", versioned},
        {u"VersionIndependentProgID", progId},
        {u"MiscStatus", u"0"},
        {u"MiscStatus\\1", u"131473"},
        {u"TypeLib", u"{54D681D8-9F8A-4CA6-975E-9166AC1DC5E6}"},
        {u"Version", u"1.0"},
    };
    // The loop goes on after a mismatch, so one run reports each wrong value under the class key,
    // with its subkey as the message.
    for (const auto& [sub, value] : values) {
      EXPECT_EQ(S_OK, reg::GetValue(key + u"\\" + sub, u"", &v)) << U8(sub);
      EXPECT_EQ(value, v) << U8(sub);
    }
    // These subkeys count by being there, so their existence is checked and no value is read.
    for (const char16_t* k : {u"Programmable", u"Control", u"Insertable"})
      EXPECT_TRUE(reg::KeyExists(key + u"\\" + k)) << U8(k);
    ASSERT_EQ(S_OK, reg::GetValue(key + u"\\ToolboxBitmap32", u"", &v));
    // The length is checked first, since size() - 5 would wrap round to a huge position on a
    // shorter text and substr would throw.
    ASSERT_GT(v.size(), 5u);
    // The picture's number comes last in the value, after the library's path, which depends on
    // where the tests run. So the last five characters alone are compared: ", 101" is a comma, a
    // space and three digits.
    EXPECT_EQ(std::u16string(c.bitmap), v.substr(v.size() - 5));
    ASSERT_EQ(S_OK, reg::GetValue(key + u"\\InprocServer32", u"ThreadingModel", &v));
    EXPECT_EQ(u"Apartment", v);
    // Both ProgIDs create the control, which answers its own interface.
    for (const std::u16string& id : {progId, versioned}) {
      // The pointers live for one round, so each control is released before the library is asked
      // to unregister.
      CComPtr<IUnknown> control;
      ASSERT_EQ(S_OK, control.CoCreateInstance(id.c_str())) << U8(id);
      CComPtr<IUnknown> own;
      EXPECT_EQ(S_OK, control->QueryInterface(*c.iid, reinterpret_cast<void**>(&own))) << U8(id);
    }
  }
  EXPECT_TRUE(reg::KeyExists(u"TypeLib\\{54D681D8-9F8A-4CA6-975E-9166AC1DC5E6}"));
  // The editors are never registered.
  for (const char16_t* k : {u"Lruiw32.EditString.1", u"Lruiw32.EditDate.1", u"Lruiw32.EditBoolean.1",
                            u"CLSID\\{986E7983-F0E6-4871-8FCB-A0066A6AB267}",
                            u"CLSID\\{BB440672-86F3-40EB-8C90-D690E36DC55B}",
                            u"CLSID\\{8494EBEA-9350-440A-954A-7D9BBF6AE2D9}"})
    EXPECT_FALSE(reg::KeyExists(k)) << U8(k);
  // Unregistering takes the keys away.
  auto unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(controls.lib, "DllUnregisterServer"));
  ASSERT_EQ(S_OK, unreg());
  // What must be gone is both ProgIDs and, under the class key, the Control subkey that was found
  // before unregistering.
  for (const Control& c : kControls) {
    const std::u16string progId = std::u16string(u"Lr.") + c.name;
    EXPECT_FALSE(reg::KeyExists(progId)) << U8(progId);
    EXPECT_FALSE(reg::KeyExists(progId + u".1")) << U8(progId);
    EXPECT_FALSE(reg::KeyExists(std::u16string(u"CLSID\\") + c.clsid + u"\\Control")) << U8(progId);
  }
}

// Every key and value of the store below key, as "path=value" texts.
void StoreTexts(const std::u16string& key, std::vector<std::u16string>* out) {
  namespace reg = lr::registry;
  // Appends to out and never clears it: first the key's own values, then each subkey followed by
  // everything below it. A subkey without values still leaves its path in the list.
  std::vector<std::pair<std::u16string, std::u16string>> values;
  reg::EnumValues(key, &values);
  // The value's name stands between the path and the data, so ThreadingModel under a class gives
  // "CLSID\{...}\InprocServer32@ThreadingModel=Apartment". The data comes last, which lets a
  // caller test the end of the text.
  for (const auto& [name, data] : values) out->push_back(key + u"@" + name + u"=" + data);
  std::vector<std::u16string> keys;
  reg::EnumKeys(key, &keys);
  for (const std::u16string& k : keys) {
    // At the root the key is empty, and joining it would put a backslash before each path; the top
    // keys are therefore taken as they are.
    const std::u16string path = key.empty() ? k : key + u"\\" + k;
    out->push_back(path);
    StoreTexts(path, out);
  }
}

// The editors' registration scripts and toolbox pictures are in the
// library's resources; nothing of them is in the store after registration.
TEST_F(ControlsTest, TheEditorsScriptsAndPicturesAreKeptButNeverRun) {
  // script and bitmap are resource numbers in the controls library. The script must name the
  // bitmap's number, so the two belong together in each row.
  struct Editor {
    UINT script;
    UINT bitmap;
    const char* progId;
    const char* clsid;
  } editors[] = {
      {112, 111, "Lruiw32.EditString.1", "{986E7983-F0E6-4871-8FCB-A0066A6AB267}"},
      {114, 113, "Lruiw32.EditDate.1", "{BB440672-86F3-40EB-8C90-D690E36DC55B}"},
      {116, 115, "Lruiw32.EditBoolean.1", "{8494EBEA-9350-440A-954A-7D9BBF6AE2D9}"},
  };
  std::vector<std::u16string> store;
  StoreTexts(u"", &store);
  // The checks on the store below look for texts that must be absent. An empty list would pass
  // them all and prove nothing.
  ASSERT_FALSE(store.empty());
  for (const Editor& e : editors) {
    SCOPED_TRACE(e.progId);
    HRSRC script = FindResourceW(controls.lib, MAKEINTRESOURCEW(e.script), u"REGISTRY");
    ASSERT_NE(nullptr, script);
    // A locked resource is a block of bytes with no terminating null, so the length has to come
    // from SizeofResource.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(controls.lib, script))),
                           SizeofResource(controls.lib, script));
    // For the first row these are "Lruiw32.EditString.1", "ForceRemove " with its class, and
    // "ToolboxBitmap32 = %MODULE%, 111". The script is read as text here and is not run.
    for (const std::string& line : {std::string(e.progId), std::string("ForceRemove ") + e.clsid,
                                    "ToolboxBitmap32 = %MODULE%, " + std::to_string(e.bitmap)})
      EXPECT_NE(std::string::npos, text.find(line)) << line;
    HRSRC bitmap = FindResourceW(controls.lib, MAKEINTRESOURCEW(e.bitmap), RT_BITMAP);
    ASSERT_NE(nullptr, bitmap);
    HBITMAP picture = LoadBitmapFromBytes(LockResource(LoadResource(controls.lib, bitmap)),
                                          SizeofResource(controls.lib, bitmap));
    // The size starts at zero, so a picture that could not be loaded fails the comparisons with 16
    // and 15 instead of reading an unset value.
    SIZE size{};
    EXPECT_TRUE(picture && GetBitmapSize(picture, &size));
    EXPECT_EQ(16, size.cx);
    EXPECT_EQ(15, size.cy);
    if (picture) DeleteObject(picture);
    // Nothing in the store names the editor, its class or its picture.
    const std::u16string progId = lr::Utf8ToUtf16Lossy(e.progId), clsid = lr::Utf8ToUtf16Lossy(e.clsid);
    // This part is compared with the end of a text only, as a toolbox value ends in the picture's
    // number. Looking for ", 111" anywhere could hit unrelated data.
    const std::u16string picturePart = u", " + lr::Utf8ToUtf16Lossy(std::to_string(e.bitmap));
    for (const std::u16string& t : store) {
      EXPECT_EQ(std::u16string::npos, t.find(progId)) << U8(t);
      EXPECT_EQ(std::u16string::npos, t.find(clsid)) << U8(t);
      EXPECT_FALSE(t.ends_with(picturePart)) << U8(t);
    }
  }
}

// S_OK means that the library may be unloaded, S_FALSE that it is in use. The first check shows
// that nothing holds it beforehand, so the later S_FALSE is due to the control.
TEST_F(ControlsTest, LibraryStaysWhileAControlLives) {
  EXPECT_EQ(S_OK, controls.canUnload());
  {
    // The inner block matters: the pointer must release the control before the last check, or the
    // library would still count as in use.
    CComPtr<IDBTree> tree;
    ASSERT_EQ(S_OK, tree.CoCreateInstance(u"Lr.DBTree"));
    EXPECT_EQ(S_FALSE, controls.canUnload());
  }
  EXPECT_EQ(S_OK, controls.canUnload());
}

// A copy of the library in a folder without lrres: its own string table
// holds the nine words and its file name, its own bitmaps the check boxes.
TEST_F(ControlsTest, WithoutTheResourceLibraryTheWordsComeFromTheLibrary) {
  fs::path alone = dir / "alone";
  fs::create_directories(alone);
  // The one library is copied by itself. The assertion after it makes sure that the folder holds
  // no resource library that could supply the words instead.
  fs::copy_file(fs::path(LR_LIB_DIR) / "liblruiw32.so", alone / "liblruiw32.so");
  ASSERT_FALSE(fs::exists(alone / "liblrres.so"));
  HMODULE copy = LoadLibraryW((alone / "liblruiw32.so").u16string().c_str());
  ASSERT_NE(nullptr, copy);
  // The search starts from the copy's module, so the resource library that other tests may use
  // from the usual folder must not be found for it.
  EXPECT_EQ(nullptr, lr::res::LoadResourceLibrary(copy, u"lrres.dll"));
  const char16_t* words[] = {u"True", u"False", u"fields", u"sort", u"order", u"ascending", u"descending", u"none", u"not"};
  // The numbers run without a gap and in the order of the array: 101 is words[0], "True", and 109
  // is words[8], "not". A word inserted in the middle would shift all the later ones.
  for (UINT id = 101; id <= 109; ++id) {
    auto s = lr::res::LoadString(copy, id);
    ASSERT_TRUE(s.has_value()) << id;
    EXPECT_EQ(std::u16string(words[id - 101]), *s);
  }
  EXPECT_EQ(u"lruiw32", *lr::res::LoadString(copy, 100));
  EXPECT_NE(nullptr, FindResourceW(copy, u"COLUMNSTATE", RT_BITMAP));
  FreeLibrary(copy);
}

TEST_F(ControlsTest, DefaultsAndAppearanceKeepsItsLowestBit) {
  MakeForm();
  auto tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{10, 10, 200, 150});
  ASSERT_TRUE(tree);
  OLE_COLOR c = 0;
  struct {
    // A pointer to the getter lets one loop read five properties. It is applied to tree.p, because
    // the smart pointer itself offers no ->* operator.
    HRESULT (IDBTree::*get)(OLE_COLOR*);
    OLE_COLOR want;
  } colours[] = {{&IDBTree::get_BackColor, 0x80000005}, {&IDBTree::get_TextColor, 0x80000008},
                 {&IDBTree::get_BackSelColor, 0x8000000D}, {&IDBTree::get_TextSelColor, 0x8000000E},
                 {&IDBTree::get_BackInactiveColor, 0x8000000B}};
  for (const auto& k : colours) {
    EXPECT_EQ(S_OK, (tree.p->*k.get)(&c));
    EXPECT_EQ(k.want, c);
  }
  SHORT a = 0;
  tree->get_Appearance(&a);
  EXPECT_EQ(1, a);
  VARIANT_BOOL b = 0;
  tree->get_Enabled(&b);
  EXPECT_EQ(VARIANT_TRUE, b);
  tree->get_FontUseDefault(&b);
  EXPECT_EQ(VARIANT_TRUE, b);
  tree->get_AllowSelectTable(&b);
  EXPECT_EQ(VARIANT_TRUE, b);
  CComBSTR name;
  tree->get_SchemaControlName(&name);
  EXPECT_EQ(0u, name.Length());
  // An unbound control answers S_OK with a null object, so a caller has to test the pointer and
  // not the result. A null argument is an error for the getter and for the setter, which means
  // that passing null does not unbind.
  CComPtr<IDispatch> bound;
  EXPECT_EQ(S_OK, tree->get_SchemaControl(&bound));
  EXPECT_FALSE(bound);
  EXPECT_EQ(E_POINTER, tree->get_SchemaControl(nullptr));
  EXPECT_EQ(E_POINTER, tree->put_SchemaControl(nullptr));
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, tree->get_Font(&font));
  CComQIPtr<IFont> f(font);
  ASSERT_TRUE(f);
  CComBSTR face;
  f->get_Name(&face);
  EXPECT_EQ(u"MS Sans Serif", Str(face));
  CY size{};
  f->get_Size(&size);
  // A CY counts ten-thousandths, so 100000 stands for a size of 10 points.
  EXPECT_EQ(100000, size.int64);
  // Only the lowest bit of Appearance counts, and it switches the edge.
  ShowForm();
  // The view's window is looked up after the form is shown, since the edge is a style of that
  // window and is read from it directly.
  HWND view = TreeOf(tree);
  ASSERT_NE(nullptr, view);
  EXPECT_NE(0u, GetWindowExStyle(view) & WS_EX_CLIENTEDGE);
  struct {
    // In binary 2 ends in 0 and is stored as 0, while 3 ends in 1 and is stored as 1; -1 has all
    // its bits set and gives 1. From the default 1 the first four rows each flip the edge, and the
    // last one leaves it on.
    SHORT put, stored;
  } cases[] = {{2, 0}, {3, 1}, {0, 0}, {1, 1}, {-1, 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(S_OK, tree->put_Appearance(k.put));
    tree->get_Appearance(&a);
    EXPECT_EQ(k.stored, a) << k.put;
    EXPECT_EQ(k.stored == 1, (GetWindowExStyle(view) & WS_EX_CLIENTEDGE) != 0) << k.put;
  }
}

// The control stands alone here, without a form or a site, so what the sink notes comes from the
// setters themselves.
TEST_F(ControlsTest, SettersAskStoreMarkDirtyAndNotify) {
  CComPtr<IDBTree> tree;
  ASSERT_EQ(S_OK, tree.CoCreateInstance(u"Lr.DBTree"));
  CComQIPtr<IConnectionPointContainer> points(tree);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, points->FindConnectionPoint(IID_IPropertyNotifySink, &point));
  // The sink lives on the stack and is destroyed before the control, which is declared earlier.
  // The Unadvise at the end is therefore needed, or the control would keep a pointer to a dead
  // object.
  NotifySink sink;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));
  CComQIPtr<IPersistStreamInit> persist(tree);
  EXPECT_EQ(S_FALSE, persist->IsDirty());
  EXPECT_EQ(S_OK, tree->put_BackSelColor(RGB(1, 2, 3)));
  EXPECT_EQ(S_OK, persist->IsDirty());
  // 300 is the number under which BackSelColor is announced. Comparing whole lists shows that one
  // call asks once and notifies once.
  EXPECT_EQ((std::vector<DISPID>{300}), sink.asked);
  EXPECT_EQ((std::vector<DISPID>{300}), sink.changed);
  // A refusal changes nothing and tells nothing.
  sink.refuse = true;
  // S_FALSE is a success code, so a caller that tests with FAILED does not notice the refusal. The
  // old colour and the unchanged list of notifications show that the setter stopped before
  // storing.
  EXPECT_EQ(S_FALSE, tree->put_TextColor(RGB(9, 9, 9)));
  OLE_COLOR c = 0;
  tree->get_TextColor(&c);
  EXPECT_EQ(OLE_COLOR{0x80000008}, c);
  EXPECT_EQ((std::vector<DISPID>{300}), sink.changed);
  // SchemaControlName asks nobody.
  sink.asked.clear();
  // The sink still refuses at this point. The S_OK and the empty list together show that it was
  // not consulted, while the 100 noted afterwards shows that it is still told of the change.
  EXPECT_EQ(S_OK, tree->put_SchemaControlName(CComBSTR(u"Schema1")));
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_EQ(100, sink.changed.back());
  point->Unadvise(cookie);
}

// An embedded object that is no control: it keeps no client site.
class PlainObject final : public lr::ole::CControlState, public IOleObjectImpl<PlainObject> {
 public:
  static const CLSID& GetObjectCLSID() { return GUID_NULL; }
  // The same cast as in QueryInterface, so the object has one IUnknown pointer as its identity
  // whichever way it is reached.
  IUnknown* GetUnknown() { return static_cast<IOleObject*>(this); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Nothing but these two interfaces is answered. Code that walks the form's objects and asks
    // this one for more gets E_NOINTERFACE and a null pointer.
    if (riid == IID_IUnknown || riid == IID_IOleObject) {
      *ppv = static_cast<IOleObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  // Succeeds with a null site, so a caller that tests only the result would go on with a null
  // pointer.
  STDMETHODIMP GetClientSite(IOleClientSite** site) override {
    *site = nullptr;
    return S_OK;
  }

 private:
  // The count starts at 1 for whoever creates the object. That first reference must be taken over
  // and not added to, which is why the test uses Attach.
  ULONG m_refs = 1;
};

TEST_F(ControlsTest, BrowsingAppearanceAndTheSchemaControlNames) {
  MakeForm();
  // An object that is no control and a control that is no Schema control
  // come first, then "A" and "B".
  CComPtr<IUnknown> plain;
  plain.Attach(static_cast<IOleObject*>(new PlainObject));
  ASSERT_EQ(S_OK, form->AddObject(plain, u"Plain", ControlPlace{0, 0, 10, 10}, false));
  // The order of adding matters, as the names are expected in the form's order. This tree is a
  // real control but no Schema control, so it must not appear among them.
  auto first = Add<IDBTree>(u"Lr.DBTree", u"Other", ControlPlace{0, 0, 50, 50});
  auto a = Add<ISchema>(u"Lr.Schema", u"A", ControlPlace{0, 0, 20, 20});
  auto tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{60, 0, 200, 150});
  auto b = Add<ISchema>(u"Lr.Schema", u"B", ControlPlace{0, 30, 20, 20});
  ASSERT_TRUE(first && a && b && tree);
  CComQIPtr<IPerPropertyBrowsing> browse(tree);
  ASSERT_TRUE(browse);
  CALPOLESTR strings{};
  CADWORD cookies{};
  ASSERT_EQ(S_OK, browse->GetPredefinedStrings(100, &strings, &cookies));
  ASSERT_EQ(2u, strings.cElems);
  EXPECT_EQ(u"A", std::u16string(strings.pElems[0]));
  EXPECT_EQ(u"B", std::u16string(strings.pElems[1]));
  // The cookies count the names in the list, not the objects on the form: "A" is the third object
  // added and has cookie 0, "B" the fifth and has cookie 1.
  EXPECT_EQ(0u, cookies.pElems[0]);
  EXPECT_EQ(1u, cookies.pElems[1]);
  // The caller owns both arrays and each string in the first one. The strings go before their
  // array, since their pointers are read from it.
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  CComVariant v;
  ASSERT_EQ(S_OK, browse->GetPredefinedValue(100, 1, &v));
  EXPECT_EQ(u"B", Str(v.bstrVal));
  CComVariant none;
  // With two names the valid cookies are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(E_UNEXPECTED, browse->GetPredefinedValue(100, 2, &none));
  // Appearance: two strings with their values, the cookie as the value.
  ASSERT_EQ(S_OK, browse->GetPredefinedStrings(-520, &strings, &cookies));
  ASSERT_EQ(2u, strings.cElems);
  EXPECT_EQ(u"0 - Flat", std::u16string(strings.pElems[0]));
  EXPECT_EQ(u"1 - 3D", std::u16string(strings.pElems[1]));
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  CComVariant cookie;
  ASSERT_EQ(S_OK, browse->GetPredefinedValue(-520, 1, &cookie));
  EXPECT_EQ(VT_I4, cookie.vt);
  EXPECT_EQ(1, cookie.lVal);
  CComBSTR display;
  // Appearance has not been set in this test, so the text shown is that of its default, 1.
  ASSERT_EQ(S_OK, browse->GetDisplayString(-520, &display));
  EXPECT_EQ(u"1 - 3D", Str(display));
  CComBSTR other;
  EXPECT_EQ(E_NOTIMPL, browse->GetDisplayString(-501, &other));
  CLSID page{};
  EXPECT_EQ(E_NOTIMPL, browse->MapPropertyToPage(-520, &page));
  // The structures still hold the counts and freed pointers of the call before. A property without
  // a list must set the count back to 0 even as it fails, or a caller that frees by the count
  // would free the strings twice.
  EXPECT_EQ(E_NOTIMPL, browse->GetPredefinedStrings(-501, &strings, &cookies));
  EXPECT_EQ(0u, strings.cElems);
  // The pages: the stock font page and the stock colour page.
  CComQIPtr<ISpecifyPropertyPages> pages(tree);
  CAUUID ids{};
  ASSERT_EQ(S_OK, pages->GetPages(&ids));
  // The order of the pages is fixed as well: the font page is first and the colour page second.
  ASSERT_EQ(2u, ids.cElems);
  EXPECT_EQ(MakeGuid(0x7EBDAAE0, 0x8120, 0x11CF, 0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10), ids.pElems[0]);
  EXPECT_EQ(MakeGuid(0x7EBDAAE1, 0x8120, 0x11CF, 0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10), ids.pElems[1]);
  CoTaskMemFree(ids.pElems);
  // Binding by the second name.
  tree->put_SchemaControlName(CComBSTR(u"B"));
  ShowForm();
  CComPtr<IDispatch> bound;
  ASSERT_EQ(S_OK, tree->get_SchemaControl(&bound));
  CComQIPtr<ISchema> boundSchema(bound);
  // Pointers to different interfaces of one object may differ, so both sides are compared as
  // IUnknown. The counts after it show that the tree listens to "B" and not to "A", the first in
  // the list.
  EXPECT_EQ(CComPtr<IUnknown>(b).p, CComQIPtr<IUnknown>(boundSchema).p);
  EXPECT_EQ(1, Advised(b));
  EXPECT_EQ(0, Advised(a));
}

TEST_F(ControlsTest, BindsByNameAtActivationInUserModeOnly) {
  for (bool userMode : {false, true}) {
    MakeForm(userMode);
    auto schema = Add<ISchema>(u"Lr.Schema", u"Schema1", ControlPlace{0, 0, 20, 20});
    auto tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{30, 0, 250, 200});
    ASSERT_TRUE(schema && tree);
    // The name is set before the form is shown, because it is looked up when the control is
    // activated.
    tree->put_SchemaControlName(CComBSTR(u"Schema1"));
    ShowForm();
    // In both modes the control must be active. Without this check a missing binding in design
    // mode could simply mean that activation had not happened.
    EXPECT_TRUE(form->IsInPlaceActive(u"Tree"));
    CComPtr<IDispatch> bound;
    tree->get_SchemaControl(&bound);
    EXPECT_EQ(userMode, bound != nullptr) << userMode;
    EXPECT_EQ(userMode ? 1 : 0, Advised(schema));
    // A name differing in case binds nothing.
    if (userMode) {
      auto other = Add<IDBTree>(u"Lr.DBTree", u"Tree2", ControlPlace{30, 210, 100, 100});
      other->put_SchemaControlName(CComBSTR(u"schema1"));
      // This control joins a form that is already shown, so it is activated by its verb, which
      // gives it its own chance to look up the name.
      form->DoVerb(u"Tree2", OLEIVERB_INPLACEACTIVATE);
      CComPtr<IDispatch> none;
      other->get_SchemaControl(&none);
      EXPECT_FALSE(none);
    }
    form.reset();
  }
}

TEST_F(ControlsTest, SettingSchemaControlTwiceLeavesOneAdviseOnTheSecond) {
  MakeForm();
  auto first = Add<ISchema>(u"Lr.Schema", u"S1", ControlPlace{0, 0, 20, 20});
  auto second = Add<ISchema>(u"Lr.Schema", u"S2", ControlPlace{0, 30, 20, 20});
  auto tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{30, 0, 250, 200});
  ShowForm();
  ASSERT_EQ(S_OK, tree->put_SchemaControl(CComQIPtr<IDispatch>(first)));
  EXPECT_EQ(1, Advised(first));
  ASSERT_EQ(S_OK, tree->put_SchemaControl(CComQIPtr<IDispatch>(second)));
  // Binding to another Schema control must end the advise on the old one, or the tree would go on
  // hearing from a control it no longer shows.
  EXPECT_EQ(0, Advised(first));
  EXPECT_EQ(1, Advised(second));
  // Setting the same object again must leave the count at 1; an advise added without ending the
  // earlier one would make it 2.
  ASSERT_EQ(S_OK, tree->put_SchemaControl(CComQIPtr<IDispatch>(second)));
  EXPECT_EQ(1, Advised(second));
  // Closing unadvises; the Schema control stays bound.
  CComQIPtr<IOleObject> ole(tree);
  ole->Close(OLECLOSE_NOSAVE);
  EXPECT_EQ(0, Advised(second));
  CComPtr<IDispatch> bound;
  tree->get_SchemaControl(&bound);
  EXPECT_TRUE(bound);
}

// Every persisted property goes through the form file and comes back.
TEST_F(ControlsTest, EveryPropertyIsSavedAndLoadedThroughTheFormFile) {
  MakeForm();
  auto tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{10, 10, 200, 150});
  ASSERT_TRUE(tree);
  // Each value set here differs from the control's default, for example Appearance 0 against 1 and
  // Enabled false against true. A load that did nothing would therefore be noticed.
  tree->put_BackColor(RGB(10, 20, 30));
  tree->put_TextColor(0x80000012);
  tree->put_Appearance(0);
  tree->put_Enabled(VARIANT_FALSE);
  tree->put_BackSelColor(RGB(1, 2, 3));
  tree->put_TextSelColor(RGB(4, 5, 6));
  tree->put_BackInactiveColor(RGB(7, 8, 9));
  tree->put_FontUseDefault(VARIANT_FALSE);
  tree->put_SchemaControlName(CComBSTR(u"Schéma «1»"));
  CComPtr<IFontDisp> font;
  // The font is changed through the object that the getter returns and is never put back. That the
  // new face and weight are saved shows that it is the control's own font and not a copy.
  tree->get_Font(&font);
  CComQIPtr<IFont> f(font);
  f->put_Name(CComBSTR(u"DejaVu Serif"));
  f->put_Bold(TRUE);
  CComQIPtr<IOleObject> ole(tree);
  SIZEL extent{4321, 1234};
  ole->SetExtent(DVASPECT_CONTENT, &extent);
  // Through the control's stream and through a storage of its own.
  for (auto persistence : {lr::ole::FormPersistence::Stream, lr::ole::FormPersistence::Storage}) {
    SCOPED_TRACE(static_cast<int>(persistence));
    fs::path file = dir / "form.lrf";
    ASSERT_EQ(S_OK, form->SaveToFile(file.u16string().c_str(), persistence));
    // A new form reads the file, so nothing kept in the first form's memory can stand in for a
    // property that was not written.
    lr::ole::Form again;
    ASSERT_EQ(S_OK, again.LoadFromFile(file.u16string().c_str()));
    CComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, again.GetControl(u"Tree", &unk));
    CComQIPtr<IDBTree> back(unk);
    ASSERT_TRUE(back);
    OLE_COLOR c = 0;
    back->get_BackColor(&c);
    EXPECT_EQ(RGB(10, 20, 30), c);
    back->get_TextColor(&c);
    EXPECT_EQ(OLE_COLOR{0x80000012}, c);
    back->get_BackSelColor(&c);
    EXPECT_EQ(RGB(1, 2, 3), c);
    back->get_TextSelColor(&c);
    EXPECT_EQ(RGB(4, 5, 6), c);
    back->get_BackInactiveColor(&c);
    EXPECT_EQ(RGB(7, 8, 9), c);
    // It starts at 1, the opposite of what is expected, so a getter that writes nothing fails the
    // check. The same holds for bold below, which starts as FALSE.
    SHORT a = 1;
    back->get_Appearance(&a);
    EXPECT_EQ(0, a);
    VARIANT_BOOL b = 0;
    back->get_Enabled(&b);
    EXPECT_EQ(VARIANT_FALSE, b);
    back->get_FontUseDefault(&b);
    EXPECT_EQ(VARIANT_FALSE, b);
    CComBSTR name;
    back->get_SchemaControlName(&name);
    EXPECT_EQ(u"Schéma «1»", Str(name));
    CComPtr<IFontDisp> font2;
    back->get_Font(&font2);
    CComQIPtr<IFont> f2(font2);
    CComBSTR face;
    f2->get_Name(&face);
    EXPECT_EQ(u"DejaVu Serif", Str(face));
    BOOL bold = FALSE;
    f2->get_Bold(&bold);
    EXPECT_TRUE(bold);
    CComQIPtr<IOleObject> ole2(back);
    SIZEL got{};
    ole2->GetExtent(DVASPECT_CONTENT, &got);
    EXPECT_EQ(4321, got.cx);
    EXPECT_EQ(1234, got.cy);
    // The text starts with `data`, whose first children are _cx and _cy.
    CComQIPtr<IPersistStreamInit> persist(back);
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_EQ(S_OK, persist->Save(stream, TRUE));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    LARGE_INTEGER zero{};
    // Saving leaves the position behind the text just written, so the stream is set back to its
    // start before it is read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, ReadPersistedString(stream, &text));
    std::u16string xml = Str(text);
    SysFreeString(text);
    // A result of 0 means that the text begins with this part. It fixes the order of the first
    // elements, and the next check fixes the Schema name as the last child, right before the
    // closing tag.
    EXPECT_EQ(0u, xml.find(u"<data><_cx>4321</_cx><_cy>1234</_cy><Appearance>0</Appearance>")) << U8(xml);
    EXPECT_NE(std::u16string::npos, xml.find(u"<m_bsSchemaCtrl>Schéma «1»</m_bsSchemaCtrl></data>")) << U8(xml);
  }
}

// A stream that refuses every write.
class FullStream final : public IStream {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
      *ppv = static_cast<IStream*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants and QueryInterface does not count either: the object lives on the
  // test's stack, and a Release must never delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return S_FALSE;
  }
  // The failure is reported with a written count of 0, so neither a caller that tests the result
  // nor one that compares counts can take the write for done.
  STDMETHODIMP Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_MEDIUMFULL;
  }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* pos) override {
    if (pos) pos->QuadPart = 0;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_MEDIUMFULL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // Commit succeeds, so a save that ignored the failed writes and looked at the commit alone would
  // wrongly report success.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* s, DWORD) override {
    *s = STATSTG{};
    return S_OK;
  }
  STDMETHODIMP Clone(IStream** p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
};

// A save that fails leaves the control dirty, so that the host's next save
// decision still sees the changes.
TEST_F(ControlsTest, AFailedSaveKeepsTheControlDirty) {
  CComPtr<IDBTree> tree;
  ASSERT_EQ(S_OK, tree.CoCreateInstance(u"Lr.DBTree"));
  tree->put_BackColor(RGB(1, 1, 1));
  CComQIPtr<IPersistStreamInit> persist(tree);
  ASSERT_EQ(S_OK, persist->IsDirty());
  FullStream full;
  // TRUE asks for the dirty flag to be cleared, but that may happen only after everything is
  // written. Clearing it first would lose the changes at the next save decision.
  EXPECT_TRUE(FAILED(persist->Save(&full, TRUE)));
  EXPECT_EQ(S_OK, persist->IsDirty());
  CComPtr<IStream> good;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &good));
  // With FALSE the save succeeds and the flag stays, as for a copy written elsewhere. Only the
  // successful save with TRUE that follows makes the control clean.
  EXPECT_EQ(S_OK, persist->Save(good, FALSE));
  EXPECT_EQ(S_OK, persist->IsDirty());
  EXPECT_EQ(S_OK, persist->Save(good, TRUE));
  EXPECT_EQ(S_FALSE, persist->IsDirty());
}


// The focus given to the control goes on to its view; arrow keys are never
// offered to the container.
TEST_F(ControlsTest, FocusGoesToTheViewAndArrowKeysStayWithIt) {
  MakeForm();
  auto tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{10, 10, 200, 150});
  ShowForm();
  LONG h = 0;
  tree->get_Window(&h);
  // The property gives the window as a LONG, which can be narrower than a handle. It is widened to
  // pointer size first, and then cast.
  HWND control = reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
  HWND view = TreeOf(tree);
  ASSERT_TRUE(control && view);
  EXPECT_EQ(control, GetParent(view));
  // The second round shows that passing the focus on works again after the view has lost it, and
  // not just at the first activation.
  for (int round = 0; round < 2; ++round) {
    SetFocus(control);
    EXPECT_EQ(view, GetFocus()) << round;
    SetFocus(form->Window());  // the view loses the focus: the next one activates again
    EXPECT_NE(view, GetFocus());
  }
  CComQIPtr<IOleInPlaceActiveObject> active(tree);
  ASSERT_TRUE(active);
  for (UINT vk : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
    // The message is built by hand and given straight to the control. S_FALSE means that it was
    // not used up, so a host's loop would go on and dispatch it to the view.
    MSG msg{view, WM_KEYDOWN, vk, 0, 0, {}};
    EXPECT_EQ(S_FALSE, active->TranslateAccelerator(&msg)) << vk;
  }
  // The view follows the control's size.
  CComQIPtr<IOleInPlaceObject> inplace(tree);
  // The rectangle runs from 10 to 260 across and from 10 to 110 down, so the view is expected to
  // be 250 wide and 100 high.
  RECT pos{10, 10, 260, 110};
  ASSERT_EQ(S_OK, inplace->SetObjectRects(&pos, &pos));
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(250, RectWidth(client));
  EXPECT_EQ(100, RectHeight(client));
}

TEST(AdoTypeClasses, EveryAdoTypeHasItsClass) {
  struct {
    LONG type;
    char cls;  // N, S, B, D or -
  } cases[] = {{0, '-'}, {2, 'N'}, {3, 'N'}, {4, 'N'}, {5, 'N'}, {6, 'N'}, {7, 'D'}, {8, 'S'}, {9, '-'},
               {11, 'B'}, {12, '-'}, {14, 'N'}, {16, 'N'}, {21, 'N'}, {22, '-'}, {64, 'D'}, {72, '-'},
               {128, '-'}, {129, 'S'}, {130, 'S'}, {131, 'N'}, {132, '-'}, {133, 'D'}, {134, 'D'}, {135, 'D'},
               {136, '-'}, {139, 'N'}, {200, 'S'}, {201, 'S'}, {202, 'S'}, {203, 'S'}, {204, '-'}, {205, '-'}};
  // Each type is put to all four functions, so a type claimed by two classes fails as well as one
  // that is missed. For 133, marked D, the date test must say yes and the other three no; for a
  // type marked - all four must say no.
  for (const auto& c : cases) {
    EXPECT_EQ(c.cls == 'N', IsNumericAdoType(c.type)) << c.type;
    EXPECT_EQ(c.cls == 'S', IsStringAdoType(c.type)) << c.type;
    EXPECT_EQ(c.cls == 'B', IsBooleanAdoType(c.type)) << c.type;
    EXPECT_EQ(c.cls == 'D', IsDateAdoType(c.type)) << c.type;
  }
}

}  // namespace
}  // namespace ctltest

#include "ui_main.h"
