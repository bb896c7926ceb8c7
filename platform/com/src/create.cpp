// Object creation: built-in classes, then the registry store and the
// registered library's DllGetClassObject.
#include "com/create.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/dl.h"
#include "com/registry.h"

namespace {

// Finds class factories by CLSID and makes objects through them. CoGetClassObject looks in the
// built-in table first, then has LoadServer load the library the registry names; CoCreateInstance
// uses the factory it returns. The ProgID look-ups also try the table before the registry. The
// table and the loaded libraries share one Runtime and one mutex; apart from an AddRef, factory
// and library code runs with that mutex released, because it may call back into these functions.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

struct Builtin {
  CLSID clsid;
  // Empty when the class was registered without a ProgID; the look-ups skip such entries.
  std::u16string progId;
  IClassFactory* factory;  // one reference
};

struct Runtime {
  // Not recursive: code that holds it must not call a function here that locks it again.
  std::mutex mutex;
  std::vector<Builtin> builtins;
  std::unordered_map<std::u16string, HMODULE> servers;  // path -> one load of ours
};

// Never destroyed: libraries still create and release objects from their
// static destructors while the process exits.
Runtime& TheRuntime() {
  // A function-local static is initialised once even when several threads arrive together, so they
  // all get the same Runtime.
  static Runtime* runtime = new Runtime;
  return *runtime;
}

// Counted per thread: the first CoInitialize on a thread returns S_OK, nested ones S_FALSE.
thread_local int t_initCount = 0;

// A copy of the text in task memory, for the caller to free.
HRESULT TaskString(std::u16string_view text, LPOLESTR* out) {
  // One unit more than the text for the terminator: "abc" takes 4 units. On failure *out is left
  // as it was.
  auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (p == nullptr) return E_OUTOFMEMORY;
  std::memcpy(p, text.data(), text.size() * sizeof(OLECHAR));
  p[text.size()] = u'\0';
  *out = p;
  return S_OK;
}

// The library's handle, loaded once for the runtime and kept loaded.
HMODULE LoadServer(const std::u16string& path) {
  Runtime& rt = TheRuntime();
  {
    std::lock_guard lock(rt.mutex);
    auto it = rt.servers.find(path);
    if (it != rt.servers.end()) return it->second;
  }
  // Outside the lock: the library's initialisers may create objects.
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return nullptr;
  bool extra = false;
  {
    std::lock_guard lock(rt.mutex);
    // Another thread may have loaded the same path meanwhile. Its entry then stays and this load
    // is given back, so the table owns exactly one load per path. The handle is the load base, the
    // same for both loads, so it can still be returned.
    auto [it, inserted] = rt.servers.try_emplace(path, module);
    extra = !inserted;
  }
  if (extra) FreeLibrary(module);
  return module;
}

}  // namespace

HRESULT CoInitialize(void*) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitializeEx(void* reserved, DWORD) { return CoInitialize(reserved); }

void CoUninitialize() {
  // Surplus calls are ignored, so the count never goes below zero.
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Only in-process servers exist here.
  if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;

  IClassFactory* builtin = nullptr;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    for (const Builtin& b : rt.builtins) {
      if (b.clsid == rclsid) {
        builtin = b.factory;
        // Taken under the lock: once it is released, RevokeBuiltinClass may drop the table's
        // reference, and this one keeps the factory alive for the QueryInterface below.
        builtin->AddRef();
        break;
      }
    }
  }
  if (builtin != nullptr) {
    HRESULT hr = builtin->QueryInterface(riid, ppv);
    builtin->Release();
    return hr;
  }

  std::u16string path;
  HRESULT hr = lr::registry::GetValue(u"CLSID\\" + GuidToString(rclsid) + u"\\InprocServer32", u"", &path);
  // A missing key means the class is unknown; a key with an empty path means it is registered but
  // has no library to load.
  if (hr == REGDB_E_KEYMISSING) return REGDB_E_CLASSNOTREG;
  if (FAILED(hr)) return hr;
  if (path.empty()) return CO_E_DLLNOTFOUND;
  HMODULE module = LoadServer(path);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  return getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // Released whether or not creation worked; the factory was needed for this one call only.
  factory->Release();
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = GUID_NULL;
  std::u16string name(lpszProgID);
  // A ProgID names one key: a backslash would reach into other keys.
  if (name.empty() || name.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    // Built-in classes win over registry entries of the same name.
    for (const Builtin& b : rt.builtins) {
      if (!b.progId.empty() && SameNoCase(b.progId, name)) {
        *lpclsid = b.clsid;
        return S_OK;
      }
    }
  }
  // The key's CLSID, else the CLSID of the version its CurVer names.
  for (int depth = 0; depth < 8; ++depth) {
    // With no CLSID key under "App.Doc" but a CurVer of "App.Doc.2", the next round reads
    // "App.Doc.2\CLSID". The limit of 8 rounds ends chains that loop, such as A to B and back to
    // A.
    std::u16string text;
    HRESULT hr = lr::registry::GetValue(name + u"\\CLSID", u"", &text);
    if (SUCCEEDED(hr)) {
      CLSID clsid;
      if (!GuidFromString(text, &clsid)) return CO_E_CLASSSTRING;
      *lpclsid = clsid;
      return S_OK;
    }
    if (hr != REGDB_E_KEYMISSING) return hr;
    hr = lr::registry::GetValue(name + u"\\CurVer", u"", &text);
    if (hr != S_OK) return hr == REGDB_E_KEYMISSING ? CO_E_CLASSSTRING : hr;
    // The text from CurVer becomes a key name, so it must pass the same test as the caller's name;
    // a name pointing to itself can lead nowhere.
    if (text.empty() || text.find(u'\\') != std::u16string::npos || SameNoCase(text, name))
      return CO_E_CLASSSTRING;
    name = text;
  }
  return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
  if (lpsz == nullptr || pclsid == nullptr) return E_INVALIDARG;
  // An opening brace marks GUID text; anything else is looked up as a ProgID.
  if (lpsz[0] == u'{') {
    *pclsid = GUID_NULL;
    CLSID clsid;
    if (!GuidFromString(std::u16string(lpsz), &clsid)) return CO_E_CLASSSTRING;
    *pclsid = clsid;
    return S_OK;
  }
  return CLSIDFromProgID(lpsz, pclsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string progId;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    // Copied while the lock is held, since RegisterBuiltinClass may replace the entry's string
    // afterwards.
    for (const Builtin& b : rt.builtins)
      if (b.clsid == clsid && !b.progId.empty()) progId = b.progId;
  }
  if (progId.empty()) {
    HRESULT hr = lr::registry::GetValue(u"CLSID\\" + GuidToString(clsid) + u"\\ProgID", u"", &progId);
    if (hr == REGDB_E_KEYMISSING || (SUCCEEDED(hr) && progId.empty())) return REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
  }
  return TaskString(progId, lplpszProgID);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (lplpsz == nullptr) return E_INVALIDARG;
  *lplpsz = nullptr;
  return TaskString(GuidToString(rclsid), lplpsz);
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  std::u16string text = GuidToString(rguid);
  // The buffer must also hold the terminator, and the result counts it: a 38-character text needs
  // cchMax of at least 39 and returns 39. A buffer that is too small is left untouched.
  if (lpsz == nullptr || cchMax < static_cast<int>(text.size()) + 1) return 0;
  std::memcpy(lpsz, text.data(), text.size() * sizeof(OLECHAR));
  lpsz[text.size()] = u'\0';
  return static_cast<int>(text.size()) + 1;
}

void CoFreeUnusedLibraries() {
  Runtime& rt = TheRuntime();
  std::vector<std::pair<std::u16string, HMODULE>> servers;
  {
    std::lock_guard lock(rt.mutex);
    // Works on a copy, because DllCanUnloadNow is library code and must not run under the lock.
    servers.assign(rt.servers.begin(), rt.servers.end());
  }
  for (const auto& [path, module] : servers) {
    auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    if (canUnload == nullptr || canUnload() != S_OK) continue;
    bool ours = false;
    {
      std::lock_guard lock(rt.mutex);
      auto it = rt.servers.find(path);
      // The table may have changed while the lock was free. Only the thread that erases the entry
      // frees the library, so the table's single load is given back once.
      if (it != rt.servers.end() && it->second == module) {
        rt.servers.erase(it);
        ours = true;
      }
    }
    if (ours) FreeLibrary(module);
  }
}

namespace lr {

HRESULT RegisterBuiltinClass(REFCLSID clsid, LPCOLESTR progId, IClassFactory* factory) {
  if (factory == nullptr) return E_INVALIDARG;
  // The table's reference is taken before the old one is dropped, so registering the same factory
  // again cannot destroy it in between.
  factory->AddRef();
  IClassFactory* old = nullptr;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    std::u16string name = progId ? std::u16string(progId) : std::u16string();
    bool replaced = false;
    for (Builtin& b : rt.builtins) {
      if (b.clsid == clsid) {
        old = b.factory;
        b.factory = factory;
        b.progId = std::move(name);
        replaced = true;
        break;
      }
    }
    if (!replaced) rt.builtins.push_back({clsid, std::move(name), factory});
  }
  // After the lock: the last Release runs the factory's destructor, which may call back into this
  // runtime.
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT RevokeBuiltinClass(REFCLSID clsid) {
  IClassFactory* old = nullptr;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    for (auto it = rt.builtins.begin(); it != rt.builtins.end(); ++it) {
      if (it->clsid == clsid) {
        old = it->factory;
        rt.builtins.erase(it);
        break;
      }
    }
  }
  if (old == nullptr) return REGDB_E_CLASSNOTREG;
  // Callers that obtained the factory earlier hold their own references, so it may outlive its
  // table entry.
  old->Release();
  return S_OK;
}

}  // namespace lr
