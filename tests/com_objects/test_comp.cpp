// A component library as the product libraries are built: a module object,
// an object map with two classes and their registration scripts, an entry
// point and the four exports.
#include "com/object.h"
#include "test_comp.h"

// Builds a loadable library that serves two COM classes, both of which implement ITestWidget by
// doubling a number. Loading runs DllMain, which gives _Module the object map, and unloading shuts
// the module down again. The map ties each class id to its class, and each class carries the
// script for its own registry keys. The two differ on purpose in aggregation and in how their
// ProgIDs lead to the class id.
LR_DEFINE_MODULE_ANCHOR();

namespace {

using lr::RegFlag;

// Not aggregatable; registered like a control: version-dependent and
// -independent ProgIDs, and a class key with everything a control has.
class CTestWidget : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CTestWidget, &CLSID_TestWidget>,
                    public ITestWidget {
 public:
  DECLARE_NOT_AGGREGATABLE(CTestWidget)
  DECLARE_REGISTRY_SCRIPT({
      {RegFlag::None, u"LrTest.Widget.1", u"Test widget class", {},
       {{RegFlag::None, u"CLSID", kWidgetClsidText}}},
      {RegFlag::None, u"LrTest.Widget", u"Test widget class", {},
       {{RegFlag::None, u"CLSID", kWidgetClsidText}, {RegFlag::None, u"CurVer", u"LrTest.Widget.1"}}},
      {RegFlag::NoRemove, u"CLSID", {}, {},
       {{RegFlag::ForceRemove, kWidgetClsidText, u"Test widget class 1.0", {},
         {
             {RegFlag::ForceRemove, u"ProgID", u"LrTest.Widget.1"},
             {RegFlag::ForceRemove, u"VersionIndependentProgID", u"LrTest.Widget"},
             {RegFlag::ForceRemove, u"InprocServer32", u"%MODULE%", {{u"ThreadingModel", u"Apartment"}}},
             {RegFlag::ForceRemove, u"TypeLib", kTestLibidText},
             {RegFlag::None, u"MiscStatus", u"0", {}, {{RegFlag::None, u"1", u"132497"}}},
             {RegFlag::ForceRemove, u"Control"},
             {RegFlag::ForceRemove, u"Insertable"},
             {RegFlag::ForceRemove, u"Programmable"},
             {RegFlag::ForceRemove, u"ToolboxBitmap32", u"%MODULE%, 100"},
             {RegFlag::ForceRemove, u"Version", u"1.0"},
         }}}},
  })

  BEGIN_COM_MAP(CTestWidget)
    COM_INTERFACE_ENTRY(ITestWidget)
  END_COM_MAP()

  STDMETHOD(Twice)(LONG value, LONG* result) override {
    // A null result pointer is reported before anything is written through it.
    if (result == nullptr) return E_POINTER;
    *result = 2 * value;
    return S_OK;
  }
};

// Aggregatable (the default); its version-independent ProgID has only CurVer.
class CTestGadget : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CTestGadget, &CLSID_TestGadget>,
                    public ITestWidget {
 public:
  // LrTest.Gadget has no CLSID subkey. A lookup has to follow CurVer to LrTest.Gadget.2 and read
  // the class id there. CLSID itself is marked NoRemove because other classes register below it.
  DECLARE_REGISTRY_SCRIPT({
      {RegFlag::None, u"LrTest.Gadget.2", u"Test gadget", {},
       {{RegFlag::None, u"CLSID", kGadgetClsidText}}},
      {RegFlag::None, u"LrTest.Gadget", u"Test gadget", {},
       {{RegFlag::None, u"CurVer", u"LrTest.Gadget.2"}}},
      {RegFlag::NoRemove, u"CLSID", {}, {},
       {{RegFlag::ForceRemove, kGadgetClsidText, u"Test gadget", {},
         {{RegFlag::None, u"ProgID", u"LrTest.Gadget.2"},
          {RegFlag::None, u"InprocServer32", u"%MODULE%", {{u"ThreadingModel", u"Apartment"}}}}}}},
  })

  BEGIN_COM_MAP(CTestGadget)
    COM_INTERFACE_ENTRY(ITestWidget)
  END_COM_MAP()

  STDMETHOD(Twice)(LONG value, LONG* result) override {
    if (result == nullptr) return E_POINTER;
    *result = 2 * value;
    return S_OK;
  }
};

BEGIN_OBJECT_MAP(ObjectMap)
  OBJECT_ENTRY(CLSID_TestWidget, CTestWidget)
  OBJECT_ENTRY(CLSID_TestGadget, CTestGadget)
END_OBJECT_MAP()

}  // namespace

LR_DEFINE_MODULE(CComModule, _Module);

namespace {
BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // This must come before any request for a class, since the module finds its classes through
    // this map.
    _Module.Init(ObjectMap, instance, &LIBID_TestComp);
    // Only process attach and detach are handled, so notices about threads can be turned off.
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  // Returning FALSE on attach would make the load fail.
  return TRUE;
}
}  // namespace

// DllMain sits in an unnamed namespace and can't be seen from other source files, so it is hooked
// up here.
LR_DLL_ENTRY_POINT(DllMain);
LR_DEFINE_DLL_EXPORTS();
