// A component library from its own IDL, end to end: self-registration into
// a fresh registry store, creation by ProgID, late-bound calls, events to
// dispinterface and vtable sinks, unloading and unregistration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "com/connpt.h"
#include "com/create.h"
#include "com/dispatch.h"
#include "com/dl.h"
#include "com/errorinfo.h"
#include "com/registry.h"
#include "com/strconv.h"
#include "../common/test_object.h"
#include "e2e_i.h"

namespace fs = std::filesystem;

namespace {

// Uses the gadget library as a host would, through its exports, the registry and IDispatch rather
// than its C++ class. The fixture points the registry at a store named after the test, loads the
// library and registers it; the tests then create the object and call it through the fixture's
// helpers. References must be given back before the library is freed, because the objects' code
// lives in it. Teardown therefore runs in a fixed order and skips whatever a test has already
// released and set to null.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// A sink of IGadgetEvents; its IDispatch side runs over the tables.
class VtableSink final
    : public TestObject<IDispatchImpl<IGadgetEvents>, IGadgetEvents, &IID_IDispatch,
                        &IID_IGadgetEvents> {
 public:
  explicit VtableSink(std::function<void(VARIANT*)> onChanged) : onChanged_(std::move(onChanged)) {}
  STDMETHODIMP Changed(BSTR, VARIANT* Value) override {
    // Hands on the pointer itself, not a copy, so a callback can change the value that later sinks
    // and the caller see.
    onChanged_(Value);
    return S_OK;
  }

 private:
  // Being private, it rules out stack objects and outside deletes; the sink ends through its
  // reference count.
  ~VtableSink() override = default;
  std::function<void(VARIANT*)> onChanged_;
};

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    store = fs::path(LR_BINARY_DIR) / "tmp" / (std::string("e2e_registry_") + info->name());
    fs::create_directories(store.parent_path());
    // A store left behind by an earlier run would make old keys look freshly registered.
    fs::remove(store);
    // Must be set before reg() runs below, or registration would go to a different store.
    setenv("LR_REGISTRY", store.c_str(), 1);

    libPath = *lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + "/liblre2egadget.so");
    lib = LoadLibraryW(libPath.c_str());
    // When an assertion fails here, the test body is skipped but TearDown still runs, hence its
    // null checks.
    ASSERT_NE(lib, nullptr);
    canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(lib, "DllCanUnloadNow"));
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer"));
    unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(lib, "DllUnregisterServer"));
    ASSERT_TRUE(canUnload && reg && unreg);
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    // The object goes first, while the code behind its vtable is still loaded.
    if (disp) disp->Release();
    // Drops the error object that a failing call such as Break may have left on this thread.
    SetErrorInfo(0, nullptr);
    // The pointer leads into the library, so this must come before FreeLibrary; LR_REGISTRY must
    // also still name the test's store.
    if (unreg) unreg();
    // Gives back the load made in SetUp; the call after it lets COM drop the load made for
    // creation.
    if (lib) FreeLibrary(lib);
    CoFreeUnusedLibraries();
    unsetenv("LR_REGISTRY");
    fs::remove(store);
  }

  // Creates the gadget by its ProgID, as a host does.
  void Create() {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Lr.E2EGadget", &clsid), S_OK);
    ASSERT_EQ(clsid, CLSID_Gadget);
    // The reference lands in disp, which TearDown releases unless the test has done so and cleared
    // it.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&disp)),
              S_OK);
  }
  DISPID IdOf(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    return id;
  }
  HRESULT Invoke(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* ei = nullptr, bool put = false) {
    // DISPPARAMS holds arguments last first: {3, 5} becomes rgvarg[0] = 5 and rgvarg[1] = 3.
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    // A property put must pass its new value as a named argument with this id, so cNamedArgs is 1
    // for a put and 0 otherwise.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{rev.data(), put ? &named : nullptr, static_cast<UINT>(rev.size()), put ? 1u : 0u};
    UINT argErr = 0;
    HRESULT hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, ei, &argErr);
    // The helper takes over the arguments and frees their strings, so callers can pass Text(...)
    // inline. For a VT_BYREF variant, clearing leaves the referenced value alone.
    for (auto& v : rev) VariantClear(&v);
    return hr;
  }
  IConnectionPoint* Point(REFIID iid) {
    IConnectionPointContainer* cpc = nullptr;
    EXPECT_EQ(disp->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)),
              S_OK);
    IConnectionPoint* cp = nullptr;
    EXPECT_EQ(cpc->FindConnectionPoint(iid, &cp), S_OK);
    cpc->Release();
    // The caller owns this reference and must release it; while held, it also keeps the gadget
    // alive.
    return cp;
  }

  static VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
  }
  static VARIANT Long(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  }

  fs::path store;
  std::u16string libPath;
  HMODULE lib = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;
  PFN_DllUnregisterServer unreg = nullptr;
  IDispatch* disp = nullptr;
};

TEST_F(E2E, RegistrationWritesTheClassKeysAndTheProgIdResolves) {
  std::u16string server, typelib;
  const std::u16string key = u"CLSID\\" + GuidToString(CLSID_Gadget);
  ASSERT_EQ(lr::registry::GetValue(key + u"\\InprocServer32", u"", &server), S_OK);
  // Compared as paths after conversion to UTF-8, so the check does not hang on the spelling of
  // separators.
  EXPECT_EQ(fs::path(lr::Utf16ToUtf8(server).value()), fs::path(lr::Utf16ToUtf8(libPath).value()));
  ASSERT_EQ(lr::registry::GetValue(key + u"\\TypeLib", u"", &typelib), S_OK);
  EXPECT_EQ(typelib, GuidToString(LIBID_E2ETestLib));
  EXPECT_TRUE(lr::registry::KeyExists(u"TypeLib\\" + GuidToString(LIBID_E2ETestLib)));
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Lr.E2EGadget.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Gadget);
}

TEST_F(E2E, LateBoundCallsOnTheCreatedObject) {
  Create();
  VARIANT r;
  VariantInit(&r);
  const DISPID caption = IdOf(u"caption");
  ASSERT_EQ(Invoke(caption, DISPATCH_PROPERTYPUT, {Text(u"hello")}, nullptr, nullptr, true), S_OK);
  ASSERT_EQ(Invoke(caption, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(Str(r.bstrVal), u"hello");
  VariantClear(&r);

  const DISPID scale = IdOf(u"Scale");
  // The string is converted to the LONG parameter and the missing factor filled in before Scale
  // runs: 21 * 2 = 42.
  ASSERT_EQ(Invoke(scale, DISPATCH_METHOD, {Text(u"21")}, &r), S_OK);  // default factor 2
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 42);
  ASSERT_EQ(Invoke(scale, DISPATCH_METHOD, {Long(3), Long(5)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 15);

  EXCEPINFO ei{};
  // Invoke reports the failure as an exception; the method's own E_INVALIDARG travels in scode and
  // the text given to Break in the description.
  ASSERT_EQ(Invoke(IdOf(u"Break"), DISPATCH_METHOD, {Text(u"no way")}, &r, &ei), DISP_E_EXCEPTION);
  EXPECT_EQ(ei.scode, E_INVALIDARG);
  EXPECT_EQ(Str(ei.bstrDescription), u"no way");
  EXPECT_EQ(Str(ei.bstrSource), u"Lr.E2EGadget");
  // The caller of Invoke owns the strings in EXCEPINFO; freeing a null one does nothing.
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrHelpFile);

  IProvideClassInfo2* pci = nullptr;
  ASSERT_EQ(disp->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci)), S_OK);
  GUID source{};
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, DIID_DGadgetEvents);
  pci->Release();
}

TEST_F(E2E, EventsReachTheDispinterfaceSinksFirstThenTheVtableSinks) {
  Create();
  std::u16string log;
  IDispatch* dsink = nullptr;
  ASSERT_EQ(lr::CreateDispSink(DIID_DGadgetEvents,
                               [&](DISPID id, DISPPARAMS* dp, VARIANT*) {
                                 log += u"disp;";
                                 EXPECT_EQ(id, 1);
                                 EXPECT_EQ(dp->cArgs, 2u);
                                 // Arguments arrive last first, so the Id is at index 1 and the
                                 // value at index 0.
                                 EXPECT_EQ(Str(dp->rgvarg[1].bstrVal), u"item");
                                 VARIANT* value = dp->rgvarg[0].pvarVal;  // the caller's own
                                 value->lVal += 1;
                                 return S_OK;
                               },
                               &dsink),
            S_OK);
  IConnectionPoint* dcp = Point(DIID_DGadgetEvents);
  IConnectionPoint* vcp = Point(IID_IGadgetEvents);
  DWORD dcookie = 0, cookie1 = 0, cookie2 = 0;
  ASSERT_EQ(dcp->Advise(dsink, &dcookie), S_OK);
  // The first vtable sink unadvises itself while the event is delivered.
  auto* once = new VtableSink([&](VARIANT* v) {
    log += u"once;";
    v->lVal *= 10;
    // cookie1 is captured by reference because Advise fills it in after this lambda is made. The
    // connection holds the last lasting reference by then, so delivery itself must keep the sink
    // alive until Changed returns.
    EXPECT_EQ(vcp->Unadvise(cookie1), S_OK);
  });
  auto* always = new VtableSink([&](VARIANT* v) {
    log += u"always;";
    v->lVal += 1;
  });
  ASSERT_EQ(vcp->Advise(static_cast<IGadgetEvents*>(once), &cookie1), S_OK);
  ASSERT_EQ(vcp->Advise(static_cast<IGadgetEvents*>(always), &cookie2), S_OK);
  once->Release();  // held by the connection point only

  VARIANT value = Long(1);
  VARIANT byref;
  VariantInit(&byref);
  // Passing the value by reference lets the sinks' changes come back to this test, and lets the
  // same variant be sent twice.
  byref.vt = VT_BYREF | VT_VARIANT;
  byref.pvarVal = &value;
  const DISPID raise = IdOf(u"Raise");
  ASSERT_EQ(Invoke(raise, DISPATCH_METHOD, {Text(u"item"), byref}, nullptr), S_OK);
  EXPECT_EQ(log, u"disp;once;always;");
  // The order shows in the arithmetic: the dispinterface sink makes 1 into 2, "once" makes it 20,
  // "always" makes it 21.
  EXPECT_EQ(value.lVal, (1 + 1) * 10 + 1);

  log.clear();
  ASSERT_EQ(Invoke(raise, DISPATCH_METHOD, {Text(u"item"), byref}, nullptr), S_OK);
  EXPECT_EQ(log, u"disp;always;");
  // Without "once" there is no multiplication: 21 becomes 22, then 23.
  EXPECT_EQ(value.lVal, 21 + 1 + 1);

  EXPECT_EQ(dcp->Unadvise(dcookie), S_OK);
  EXPECT_EQ(vcp->Unadvise(cookie2), S_OK);
  // The sink gave up this cookie during the first delivery, so a second attempt finds no
  // connection.
  EXPECT_EQ(vcp->Unadvise(cookie1), CONNECT_E_NOCONNECTION);
  dcp->Release();
  vcp->Release();
  dsink->Release();
  always->Release();
}

TEST_F(E2E, LibraryUnloadsOnlyAfterTheLastObjectAndUnregisterRemovesTheClass) {
  Create();
  EXPECT_EQ(canUnload(), S_FALSE);
  IConnectionPoint* cp = Point(DIID_DGadgetEvents);
  disp->Release();
  // Cleared so that TearDown does not release it a second time.
  disp = nullptr;
  EXPECT_EQ(canUnload(), S_FALSE);  // the connection point keeps its object
  cp->Release();
  // The library stays mapped through the fixture's own handle, so this export can still be called.
  EXPECT_EQ(canUnload(), S_OK);

  ASSERT_EQ(unreg(), S_OK);
  // Already unregistered; null tells TearDown to leave it out.
  unreg = nullptr;
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(u"Lr.E2EGadget", &clsid), S_OK);
  EXPECT_FALSE(lr::registry::KeyExists(u"CLSID\\" + GuidToString(CLSID_Gadget)));
  IUnknown* unk = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Gadget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
