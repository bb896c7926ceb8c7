// The composite control library liblruicmb.so: module object, entry point
// and the four exports.
#include "com/com.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/object.h"
#include "ctl/ComboModule.h"
#include "ctl/UICmb.h"
#include "ctl/UICmbProp.h"
#include "layout/LayoutManager.h"
#include "lruicmb_i.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CComboModule, _Module);

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_LrUICombo, CUICmb)
OBJECT_ENTRY(CLSID_LrUICmbProp, CUICmbProp)
END_OBJECT_MAP()

namespace {

BOOL DllMain(HINSTANCE hInstance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    _Module.Init(ObjectMap, hInstance, &TypeLib_LrUICMBLib);
    _Module.LoadResourceLibrary();
    // The message of the layout and the bars' cursors, once for all.
    SplitBar::InitStatics();
    DisableThreadLibraryCalls(hInstance);
  } else if (reason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  return TRUE;
}

}  // namespace

LR_DLL_ENTRY_POINT(DllMain);
LR_DEFINE_DLL_EXPORTS();
