// The controls library liblruiw32.so: module object, entry point, object map
// and the four exports.
//
// The object map holds the three controls in the order DBTree, FList,
// FTree. A control joins it by existing: its header (flist/FList.h,
// ftree/FTree.h) is included when it is there, and its class (CFList,
// CFTree) derives from CUiControl (common/UiControl.h) with its own
// UpdateRegistry. The in-place editors are never in the map.
#include "com/com.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/object.h"
#include "db/AdoTypes.h"
#include "dbtree/DBTree.h"
#include "lib/UiModule.h"
#include "lruiw32_i.h"
#include "ui/window.h"

#if __has_include("flist/FList.h")
#include "flist/FList.h"
#define LR_FLIST_ENTRY OBJECT_ENTRY(CLSID_FList, CFList)
#else
#define LR_FLIST_ENTRY
#endif
#if __has_include("ftree/FTree.h")
#include "ftree/FTree.h"
#define LR_FTREE_ENTRY OBJECT_ENTRY(CLSID_FTree, CFTree)
#else
#define LR_FTREE_ENTRY
#endif

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CUiModule, _Module);

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_DBTree, CDBTree)
LR_FLIST_ENTRY
LR_FTREE_ENTRY
END_OBJECT_MAP()

namespace {

BOOL DllMain(HINSTANCE hInstance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    _Module.Init(ObjectMap, hInstance, &TypeLib_LrUILib);
    _Module.LoadResourceLibrary();
    BuildTypeNameMap();
    DisableThreadLibraryCalls(hInstance);
  } else if (reason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  return TRUE;
}

}  // namespace

LR_DLL_ENTRY_POINT(DllMain);
LR_DEFINE_DLL_EXPORTS();
