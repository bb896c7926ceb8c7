// The module object of a component library: its lock count (objects alive,
// servers locked), its object map (the classes a host can create, with
// their class factories and registration scripts), its instance handle and
// type library, and the four exports every component library provides.
//
// Every library (and every test program) that uses the object templates of
// com/object.h has exactly one module object, defined in one of its
// sources:
//
//   LR_DEFINE_MODULE(CCoreModule, _Module);   // CCoreModule derives from CComModule
//   LR_DEFINE_DLL_EXPORTS();                  // component libraries only
//
// The module object and the pointer _pAtlModule that the templates use are
// hidden symbols, so that each library keeps its own although lrcom, which
// holds the code of CComModule, is shared by all of them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "com/create.h"
#include "com/dl.h"
#include "com/registry.h"
#include "com/types.h"

class CComModule;

namespace lr {
struct TypeLibData;

// A creation function: the class factory's CreateInstance (pv is the outer
// unknown) or the factory's own creator (pv is a ClassFactoryInit).
using CreatorFn = HRESULT (*)(void* pv, REFIID riid, void** ppv);

// One class of the object map (OBJECT_ENTRY).
struct ObjectMapEntry {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  CreatorFn pfnGetClassObject;  // makes the class factory
  CreatorFn pfnCreateInstance;  // makes an instance
  IUnknown* pCF;                // the class factory once made; one reference
};

// What a class factory is made with (handed to SetVoid).
struct ClassFactoryInit {
  CreatorFn create;
  ::CComModule* module;
};
}  // namespace lr

class CComModule {
 public:
  constexpr CComModule() = default;
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;
  virtual ~CComModule();

  // The object map, the library's instance handle and its type library (a
  // LIBID alone registers version 1.0 with no help text and locale 0).
  HRESULT Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance, const GUID* plibid = nullptr);
  HRESULT Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance, const lr::TypeLibData* typeLib);
  // Releases the class factories made so far. Runs again harmlessly.
  void Term();

  LONG Lock() { return m_nLockCnt.fetch_add(1, std::memory_order_acq_rel) + 1; }
  LONG Unlock() { return m_nLockCnt.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  LONG GetLockCount() const { return m_nLockCnt.load(std::memory_order_acquire); }

  // The library's handle: what Init was given, else the library holding
  // the module object.
  HINSTANCE GetModuleInstance() const;
  HINSTANCE GetResourceInstance() const { return m_hInstResource ? m_hInstResource : GetModuleInstance(); }
  // Full path of the library (what %MODULE% stands for).
  std::u16string GetModulePath() const;

  // The class factory of a class of the object map, made on first use.
  // CLASS_E_CLASSNOTAVAILABLE for a CLSID not in the map.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

  // Runs the registration script of every class of the object map and,
  // with bRegTypeLib, registers the type library: HKCR\TypeLib\{libid}\<ver>
  // with the help text, <lcid>\win32 = the library path, FLAGS and HELPDIR.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE);
  // Takes back what RegisterServer wrote.
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE);
  HRESULT RegisterTypeLib();
  HRESULT UnRegisterTypeLib();

  // Applies (bRegister) or takes back a registration script; %MODULE% is
  // the library's full path, then come the extra replacements.
  HRESULT UpdateRegistryFromScript(const lr::RegScript& script, BOOL bRegister,
                                   const lr::RegReplacements& extra = {});

  HINSTANCE m_hInst = nullptr;
  HINSTANCE m_hInstResource = nullptr;
  lr::ObjectMapEntry* m_pObjMap = nullptr;

 private:
  lr::RegScript TypeLibScript() const;

  std::atomic<LONG> m_nLockCnt{0};
  const GUID* m_plibid = nullptr;
  const lr::TypeLibData* m_typeLib = nullptr;
  std::mutex m_csObjMap;
};

// The module object of the library the calling code is built into.
extern __attribute__((visibility("hidden"))) CComModule* _pAtlModule;

// Defines the library's module object (of class ModuleClass, a CComModule)
// under the given name, and points _pAtlModule at it. Other sources of the
// library declare it with LR_DECLARE_MODULE(ModuleClass, name).
#define LR_DECLARE_MODULE(ModuleClass, name) \
  extern __attribute__((visibility("hidden"))) ModuleClass name
#define LR_DEFINE_MODULE(ModuleClass, name)                        \
  __attribute__((visibility("hidden"))) ModuleClass name;          \
  __attribute__((visibility("hidden"))) CComModule* _pAtlModule = &name

// The object map handed to CComModule::Init.
#define BEGIN_OBJECT_MAP(x) static ::lr::ObjectMapEntry x[] = {
#define OBJECT_ENTRY(clsid, class)                                                      \
  {&clsid, &class ::UpdateRegistry, &class ::_ClassFactoryCreatorClass::CreateInstance, \
   &class ::_CreatorClass::CreateInstance, nullptr},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The four exports of a component library, over its module object:
// DllGetClassObject, DllCanUnloadNow (S_OK when the lock count is 0, else
// S_FALSE), DllRegisterServer and DllUnregisterServer (classes and type
// library).
#define LR_DEFINE_DLL_EXPORTS()                                                          \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(           \
      REFCLSID rclsid, REFIID riid, void** ppv) {                                        \
    return _pAtlModule->GetClassObject(rclsid, riid, ppv);                               \
  }                                                                                      \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {          \
    return _pAtlModule->GetLockCount() == 0 ? S_OK : S_FALSE;                            \
  }                                                                                      \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {        \
    return _pAtlModule->RegisterServer(TRUE);                                            \
  }                                                                                      \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {      \
    return _pAtlModule->UnregisterServer(TRUE);                                          \
  }                                                                                      \
  static_assert(true)

// ---------------------------------------------------------------------------
// Entry point: the library's DllMain(HINSTANCE, DWORD reason, void*) runs
// with DLL_PROCESS_ATTACH when the library is loaded and DLL_PROCESS_DETACH
// when it is unloaded, through LR_DLL_ENTRY_POINT(DllMain) placed after
// LR_DEFINE_MODULE in the same source (so that the module object exists
// before attach and still exists at detach). Give DllMain internal linkage
// (static or an unnamed namespace) so that no other library's DllMain can
// stand in for it, and define the library's LR_DEFINE_MODULE_ANCHOR().
// Thread notifications are never sent.
// ---------------------------------------------------------------------------
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;
inline BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

#define LR_DLL_ENTRY_POINT(fn)                                                          \
  namespace {                                                                           \
  struct LrDllEntryPoint {                                                              \
    LrDllEntryPoint() { fn(LR_THIS_MODULE(), DLL_PROCESS_ATTACH, nullptr); }            \
    ~LrDllEntryPoint() { fn(LR_THIS_MODULE(), DLL_PROCESS_DETACH, nullptr); }           \
    LrDllEntryPoint(const LrDllEntryPoint&) = delete;                                   \
    LrDllEntryPoint& operator=(const LrDllEntryPoint&) = delete;                        \
  } lrDllEntryPoint;                                                                    \
  }                                                                                     \
  static_assert(true)
