// Registration of a component library, creation through its registered
// file, ProgID look-up, unregistration, and classes built into the program.
#include <gtest/gtest.h>

#include "com/create.h"
#include "com/dl.h"
#include "com/registry.h"
#include "com/strconv.h"
#include "fixture.h"
#include "test_comp.h"
#include "things.h"

namespace comtest {
namespace {

namespace reg = lr::registry;

// Covers a component's life in the registry: its exports write the keys, ProgIDs lead to class
// ids, creation loads the registered file, and unregistration removes the keys. ComponentTest
// gives each test a temporary store and its own handle on the component, so exports can be called
// directly and DllCanUnloadNow can be asked at any point. The built-in tests put a class into the
// runtime without a library and set it against conflicting registry entries. The last tests cover
// the text form of GUIDs and the counting of CoInitialize calls.
std::u16string U16(const std::string& s) { return *lr::Utf8ToUtf16(s); }

std::u16string Value(std::u16string_view key, std::u16string_view name = u"") {
  std::u16string v;
  // The marker tells a value that is absent from one that is present but empty.
  return SUCCEEDED(reg::GetValue(key, name, &v)) ? v : u"<missing>";
}

// The test component, loaded by the test itself to call its exports.
class ComponentTest : public TempRegistry {
 protected:
  void SetUp() override {
    // The temporary store must be in place before any export runs, or registration would write
    // elsewhere.
    TempRegistry::SetUp();
    path_ = U16(LR_TEST_COMP);
    module_ = LoadLibraryW(path_.c_str());
    ASSERT_NE(module_, nullptr);
    canUnloadNow_ = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module_, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow_, nullptr);
  }
  void TearDown() override {
    // The reverse of SetUp: the library goes first, then the store it was using.
    FreeLibrary(module_);
    TempRegistry::TearDown();
  }
  HRESULT Call(const char* exportName) {
    auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, exportName));
    // A missing export shows up as E_NOTIMPL, so the caller's check fails instead of the call
    // crashing.
    return fn ? fn() : E_NOTIMPL;
  }

  std::u16string path_;
  HMODULE module_ = nullptr;
  PFN_DllCanUnloadNow canUnloadNow_ = nullptr;
};

std::u16string Clsid(std::u16string_view text, std::u16string_view sub = u"") {
  // Clsid(w, u"ProgID") gives CLSID\{...}\ProgID; without a second argument the key ends at the
  // class id.
  std::u16string key = u"CLSID\\" + std::u16string(text);
  if (!sub.empty()) key += u"\\" + std::u16string(sub);
  return key;
}

TEST_F(ComponentTest, RegistrationWritesTheClassesAndTheTypeLibrary) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  const std::u16string w = kWidgetClsidText;

  struct Case {
    std::u16string key, name, expected;
  };
  const Case cases[] = {
      {u"LrTest.Widget.1", u"", u"Test widget class"},
      {u"LrTest.Widget.1\\CLSID", u"", w},
      {u"LrTest.Widget\\CLSID", u"", w},
      {u"LrTest.Widget\\CurVer", u"", u"LrTest.Widget.1"},
      {Clsid(w), u"", u"Test widget class 1.0"},
      {Clsid(w, u"ProgID"), u"", u"LrTest.Widget.1"},
      {Clsid(w, u"VersionIndependentProgID"), u"", u"LrTest.Widget"},
      {Clsid(w, u"InprocServer32"), u"", path_},
      {Clsid(w, u"InprocServer32"), u"ThreadingModel", u"Apartment"},
      {Clsid(w, u"TypeLib"), u"", kTestLibidText},
      {Clsid(w, u"MiscStatus"), u"", u"0"},
      {Clsid(w, u"MiscStatus\\1"), u"", u"132497"},
      {Clsid(w, u"ToolboxBitmap32"), u"", path_ + u", 100"},
      {Clsid(w, u"Version"), u"", u"1.0"},
      {Clsid(kGadgetClsidText, u"InprocServer32"), u"", path_},
      {u"TypeLib\\" + std::u16string(kTestLibidText) + u"\\1.0\\0\\win32", u"", path_},
      {u"TypeLib\\" + std::u16string(kTestLibidText) + u"\\1.0\\FLAGS", u"", u"0"},
  };
  // The failing key is printed, since the table shares one expectation line.
  for (const auto& c : cases) EXPECT_EQ(Value(c.key, c.name), c.expected) << lr::Utf16ToUtf8Lossy(c.key);
  for (const char16_t* empty : {u"Control", u"Insertable", u"Programmable"}) {
    EXPECT_TRUE(reg::KeyExists(Clsid(w, empty)));
    // These keys are flags: they exist but carry no default value, hence the marker.
    EXPECT_EQ(Value(Clsid(w, empty)), u"<missing>");
  }

  // What was written survives a reading of the file from scratch.
  fs::copy_file(store_, dir_ / "copy");
  // Pointing the runtime at the copied file forces it to read from disk, so the look-up below
  // cannot be answered from memory.
  UseStore(dir_ / "copy");
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"LrTest.Widget", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
}

TEST_F(ComponentTest, ProgIdsResolveDirectlyAndThroughCurVer) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  struct Case {
    const char16_t* progId;
    HRESULT hr;
    const CLSID* clsid;
  };
  // The rows cover look-up without regard to case, a version-independent name that leads on
  // through CurVer alone, and names that must fail. "CLSID" is an existing key but not a ProgID.
  const Case cases[] = {
      {u"LrTest.Widget.1", S_OK, &CLSID_TestWidget},
      {u"LrTest.Widget", S_OK, &CLSID_TestWidget},
      {u"lrtest.widget", S_OK, &CLSID_TestWidget},
      {u"LrTest.Gadget.2", S_OK, &CLSID_TestGadget},
      {u"LrTest.Gadget", S_OK, &CLSID_TestGadget},  // CurVer only
      {u"LrTest.Nothing", CO_E_CLASSSTRING, &GUID_NULL},
      {u"", CO_E_CLASSSTRING, &GUID_NULL},
      {u"LrTest.Widget\\CurVer", CO_E_CLASSSTRING, &GUID_NULL},  // one key, never a path
      {u"CLSID", CO_E_CLASSSTRING, &GUID_NULL},
  };
  for (const auto& c : cases) {
    // Starts as a different valid id, so the failing rows show that the output is reset to
    // GUID_NULL.
    CLSID clsid = CLSID_Thing;
    EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.hr) << lr::Utf16ToUtf8Lossy(c.progId);
    EXPECT_EQ(clsid, *c.clsid) << lr::Utf16ToUtf8Lossy(c.progId);
  }

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"LrTest.Widget.1");
  CoTaskMemFree(progId);
  // CLSID_Thing has no registry entry here; the output must be cleared, as progId still holds the
  // pointer freed above.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_Thing, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
}

TEST_F(ComponentTest, BrokenProgIdEntriesDoNotResolve) {
  // The two entries lead to each other, and "Self" below leads to itself, so following CurVer must
  // stop by itself instead of running for ever.
  ASSERT_EQ(reg::SetValue(u"Loop.A\\CurVer", u"", u"Loop.B"), S_OK);
  ASSERT_EQ(reg::SetValue(u"Loop.B\\CurVer", u"", u"Loop.A"), S_OK);
  ASSERT_EQ(reg::SetValue(u"Self\\CurVer", u"", u"Self"), S_OK);
  ASSERT_EQ(reg::SetValue(u"BadClsid\\CLSID", u"", u"not a guid"), S_OK);
  // The value contains a separator and so is a path, not the name of a single key.
  ASSERT_EQ(reg::SetValue(u"Escape\\CurVer", u"", u"LrTest\\Other"), S_OK);
  for (const char16_t* progId : {u"Loop.A", u"Self", u"BadClsid", u"Escape"}) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), CO_E_CLASSSTRING) << lr::Utf16ToUtf8Lossy(progId);
  }
  EXPECT_EQ(CLSIDFromProgID(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ComponentTest, CreationLoadsTheRegisteredLibrary) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"LrTest.Widget", &clsid), S_OK);
  ITestWidget* widget = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                             reinterpret_cast<void**>(&widget)),
            S_OK);
  LONG r = 0;
  EXPECT_EQ(widget->Twice(21, &r), S_OK);
  // The value comes back from code in the component: 2 * 21 = 42.
  EXPECT_EQ(r, 42);
  // The live widget counts against unloading until its Release further down.
  EXPECT_EQ(canUnloadNow_(), S_FALSE);

  // The libraries nobody uses are let go; this one is in use and stays.
  CoFreeUnusedLibraries();
  EXPECT_EQ(widget->Twice(2, &r), S_OK);
  widget->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);

  // COM may now drop its own load. The fixture's handle still keeps the file mapped, so
  // canUnloadNow_ remains valid.
  CoFreeUnusedLibraries();
  // And is loaded again for the next creation.
  IUnknown* unk = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestGadget, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)),
            S_OK);
  unk->Release();
}

TEST_F(ComponentTest, CanUnloadNowFollowsObjectsAndServerLocks) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(canUnloadNow_(), S_OK);  // a factory alone does not count
  // Keeps the server loaded without any object; each TRUE needs a matching FALSE.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_OK);

  ITestWidget* a = nullptr;
  ITestWidget* b = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, reinterpret_cast<void**>(&b)), S_OK);
  // The objects do not depend on the factory, so it can go while both are alive.
  factory->Release();
  a->Release();
  // Two objects were counted and one is left, so the answer changes only with the second Release.
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  b->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

// An outer object for aggregation: it keeps the inner unknown and
// delegates nothing itself.
class COuterHost : public CComObjectRootEx<CComSingleThreadModel>, public IGamma {
 public:
  // Requests for ITestWidget are passed to m_inner, so callers see the two objects as one.
  BEGIN_COM_MAP(COuterHost)
    COM_INTERFACE_ENTRY(IGamma)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_ITestWidget, m_inner)
  END_COM_MAP()
  void FinalRelease() {
    // The outer owns the inner object; giving the reference back here ends both together.
    if (m_inner) m_inner->Release();
  }
  IUnknown* m_inner = nullptr;
};

TEST_F(ComponentTest, AggregationIsRefusedUnlessTheClassAllowsIt) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  CComObject<COuterHost>* outer = nullptr;
  ASSERT_EQ(CComObject<COuterHost>::CreateInstance(&outer), S_OK);
  outer->AddRef();

  // A non-null start shows that a refused creation clears the output.
  IUnknown* inner = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, outer->GetUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  // The refusal must not leave a half-made object counted in the component.
  EXPECT_EQ(canUnloadNow_(), S_OK);

  // The gadget can be aggregated: its interface then speaks for the outer.
  ASSERT_EQ(CoCreateInstance(CLSID_TestGadget, outer->GetUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer->m_inner)),
            S_OK);
  ITestWidget* widget = nullptr;
  // The outer has no ITestWidget itself; the request goes through the aggregate entry to the
  // gadget.
  ASSERT_EQ(outer->QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
  IGamma* gamma = nullptr;
  // Asking the inner interface for IGamma must lead back to the outer object, which is the COM
  // identity rule for aggregation.
  ASSERT_EQ(widget->QueryInterface(IID_IGamma, reinterpret_cast<void**>(&gamma)), S_OK);
  EXPECT_EQ(gamma, static_cast<IGamma*>(outer));
  gamma->Release();
  widget->Release();
  // The outer's m_inner still holds the gadget after the two interface pointers are gone.
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  outer->Release();
  // Releasing the outer ran FinalRelease, which let the inner object go.
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComponentTest, UnregistrationTakesBackWhatRegistrationWrote) {
  // A foreign class under the same parent; unregistration has to leave it alone.
  ASSERT_EQ(reg::SetValue(Clsid(u"{00000000-0000-0000-0000-00000000ABCD}"), u"", u"someone else"), S_OK);
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);

  for (const char16_t* gone : {u"LrTest.Widget.1", u"LrTest.Widget", u"LrTest.Gadget.2", u"LrTest.Gadget"})
    EXPECT_FALSE(reg::KeyExists(gone)) << lr::Utf16ToUtf8Lossy(gone);
  EXPECT_FALSE(reg::KeyExists(Clsid(kWidgetClsidText)));
  EXPECT_FALSE(reg::KeyExists(Clsid(kGadgetClsidText)));
  EXPECT_FALSE(reg::KeyExists(u"TypeLib\\" + std::u16string(kTestLibidText)));
  // The shared parent key stays even though the component's own library key beneath it is gone.
  EXPECT_TRUE(reg::KeyExists(u"TypeLib"));
  EXPECT_EQ(Value(Clsid(u"{00000000-0000-0000-0000-00000000ABCD}")), u"someone else");

  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"LrTest.Widget", &clsid), CO_E_CLASSSTRING);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);

  // Unregistering twice is harmless; registering again works.
  EXPECT_EQ(Call("DllUnregisterServer"), S_OK);
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"LrTest.Widget", &clsid), S_OK);
}

TEST_F(ComponentTest, CreationFailuresNameTheirCause) {
  // Four ids, four states: a has no key at all, b names a file that does not exist, c names a real
  // library without the class exports, and d has a key but no server.
  const std::u16string missing = U16((dir_ / "libmissing.so").string());
  const std::u16string noExports = U16(std::string(LR_LIB_DIR) + "/liblrcom.so");
  const CLSID a = MakeGuid(0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  const CLSID b = MakeGuid(0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
  const CLSID c = MakeGuid(0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3);
  const CLSID d = MakeGuid(0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4);
  ASSERT_EQ(reg::SetValue(Clsid(GuidToString(b), u"InprocServer32"), u"", missing), S_OK);
  ASSERT_EQ(reg::SetValue(Clsid(GuidToString(c), u"InprocServer32"), u"", noExports), S_OK);
  ASSERT_EQ(reg::CreateKey(Clsid(GuidToString(d))), S_OK);  // a class key without a server
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);

  struct Case {
    const CLSID* clsid;
    DWORD context;
    HRESULT hr;
  };
  // b and c separate a library that cannot be found from one that loads but cannot serve. The last
  // row asks for a local server, which the widget's in-process registration does not satisfy.
  const Case cases[] = {
      {&a, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {&b, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {&c, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {&d, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {&CLSID_TestWidget, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& t : cases) {
    // Set to a non-null value so that the check after the call shows the output being cleared on
    // each failure.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(*t.clsid, nullptr, t.context, IID_IUnknown, &p), t.hr)
        << GuidToUtf8(*t.clsid);
    EXPECT_EQ(p, nullptr);
  }
  // The library answers for its own classes only.
  ASSERT_EQ(reg::SetValue(Clsid(GuidToString(a), u"InprocServer32"), u"", path_), S_OK);
  void* p = nullptr;
  // The id now leads to a library that loads but does not know it, so the error comes from the
  // class look-up rather than the registry.
  EXPECT_EQ(CoCreateInstance(a, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, nullptr),
            E_POINTER);
}

// ---------------------------------------------------------------------------
// Built-in classes
// ---------------------------------------------------------------------------
BEGIN_OBJECT_MAP(BuiltinObjectMap)
  OBJECT_ENTRY(CLSID_Thing, CThing)
END_OBJECT_MAP()

using BuiltinTest = TempRegistry;

TEST_F(BuiltinTest, BuiltinClassesComeBeforeTheRegistry) {
  CComModule module;
  // Uses a module of its own with a null instance, as these classes belong to the program and not
  // to a loaded library.
  module.Init(BuiltinObjectMap, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.GetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // A registry entry for the same class that would fail.
  ASSERT_EQ(reg::SetValue(Clsid(GuidToString(CLSID_Thing), u"InprocServer32"), u"", u"/nowhere/lib.so"), S_OK);
  // Points the ProgID at the widget, so the id returned tells which source answered: the built-in
  // table or the registry.
  ASSERT_EQ(reg::SetValue(u"Test.Thing\\CLSID", u"", kWidgetClsidText), S_OK);

  ASSERT_EQ(lr::RegisterBuiltinClass(CLSID_Thing, u"Test.Thing", factory), S_OK);
  factory->Release();  // the runtime keeps its own reference

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Test.Thing", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Thing);
  // CLSIDFromString takes a ProgID as well as the braced form, and it too finds the built-in
  // class.
  ASSERT_EQ(CLSIDFromString(u"Test.Thing", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Thing);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Thing, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Test.Thing");
  CoTaskMemFree(progId);

  IAlpha* alpha = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_INPROC_SERVER, IID_IAlpha,
                             reinterpret_cast<void**>(&alpha)),
            S_OK);
  alpha->Release();

  ASSERT_EQ(lr::RevokeBuiltinClass(CLSID_Thing), S_OK);
  // The first call removed the entry, so a repeat finds nothing to revoke.
  EXPECT_EQ(lr::RevokeBuiltinClass(CLSID_Thing), REGDB_E_CLASSNOTREG);
  void* p = nullptr;
  // With the built-in class gone, the registry entry made above is used, and its file does not
  // exist.
  EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_INPROC_SERVER, IID_IAlpha, &p), CO_E_DLLNOTFOUND);
  ASSERT_EQ(CLSIDFromProgID(u"Test.Thing", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);  // now from the registry
  EXPECT_EQ(lr::RegisterBuiltinClass(CLSID_Thing, u"x", nullptr), E_INVALIDARG);
  // Comes after the revocation, when the runtime no longer offers this module's factory.
  module.Term();
}

TEST(GuidText, StringFormsOfClassIds) {
  OLECHAR buf[39];
  // The braced form has 38 characters and the terminator makes 39; the returned count includes it.
  EXPECT_EQ(StringFromGUID2(CLSID_TestWidget, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), kWidgetClsidText);
  // One character too few gives 0 rather than a shortened string.
  EXPECT_EQ(StringFromGUID2(CLSID_TestWidget, buf, 38), 0);
  EXPECT_EQ(StringFromGUID2(CLSID_TestWidget, nullptr, 39), 0);

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(CLSID_TestGadget, &text), S_OK);
  EXPECT_EQ(std::u16string(text), kGadgetClsidText);
  // StringFromCLSID allocates the text, and the caller frees it with the task allocator.
  CoTaskMemFree(text);

  CLSID clsid{};
  // Hexadecimal digits are accepted in lower case too.
  EXPECT_EQ(CLSIDFromString(u"{6f0c1a52-3b7e-4c1d-9a41-5e127b903302}", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
  // The last group has ten digits instead of twelve; the failure also resets the id left by the
  // call above.
  EXPECT_EQ(CLSIDFromString(u"{6F0C1A52-3B7E-4C1D-9A41-5E127B9033}", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, GUID_NULL);
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), E_INVALIDARG);
}

TEST(CoInitializeCount, FirstCallOnAThreadIsSOkLaterOnesSFalse) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, 0), S_FALSE);
  // S_FALSE still counts as a successful initialization, so two calls need two CoUninitialize
  // calls.
  CoUninitialize();
  CoUninitialize();
  // The count is back at zero, so the thread starts afresh and gets S_OK again.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace comtest
