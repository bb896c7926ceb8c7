// The core library liblr.so: module object, entry point and the four
// exports.
#include "com/com.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/object.h"
#include "lr_i.h"
#include "model/AdoTypes.h"
#include "model/CoreModule.h"
#include "model/Schema.h"
#include "design/SchemaProp.h"
#include "model/XMLBasedObj.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

// A class must stand here to be created by its CLSID; columns and the like are made through their
// _Create with a schema.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Schema, CSchema)
OBJECT_ENTRY(CLSID_SchemaProp, CSchemaProp)
OBJECT_ENTRY(CLSID_SchemaProp2, CSchemaProp2)
END_OBJECT_MAP()

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow();

BOOL DllMain(HINSTANCE hInstance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Init comes first because LoadResourceLibrary asks the module for its instance.
    _Module.Init(ObjectMap, hInstance, &TypeLib_LrLib);
    _Module.LoadResourceLibrary();
    DisableThreadLibraryCalls(hInstance);
    BuildTypeNameMap();
  } else if (reason == DLL_PROCESS_DETACH) {
    // The dump runs before Term, while the module object is still initialised.
    DumpActiveObjects();
    DllCanUnloadNow();
    _Module.Term();
  }
  return TRUE;
}

LR_DLL_ENTRY_POINT(DllMain);
LR_DEFINE_DLL_EXPORTS();
