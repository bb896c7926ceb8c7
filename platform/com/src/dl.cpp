// Loaded libraries over dlopen. A module handle is the load base address of
// the shared object (what dladdr reports as dli_fbase), so the handle that
// LoadLibraryW returns and the one LR_THIS_MODULE() finds inside the library
// are the same value.
#include "com/dl.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "com/strconv.h"

LR_DEFINE_MODULE_ANCHOR();

namespace {

struct Loaded {
  void* handle;  // from dlopen; one dlclose per counted load
  unsigned count;
};

struct LoadTable {
  std::mutex mutex;
  std::unordered_map<HMODULE, Loaded> byBase;
};

// Never destroyed: libraries are still freed from static destructors of
// other libraries while the process exits.
LoadTable& Table() {
  static LoadTable* table = new LoadTable;
  return *table;
}

HMODULE BaseOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

int FirstObjectCallback(struct dl_phdr_info* info, size_t, void* data) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      *static_cast<const void**>(data) =
          reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
      break;
    }
  }
  return 1;  // the first object listed is the main program
}

HMODULE MainProgram() {
  static const HMODULE main = [] {
    const void* address = nullptr;
    dl_iterate_phdr(&FirstObjectCallback, &address);
    return BaseOf(address);
  }();
  return main;
}

std::string ProgramPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

struct ObjectInfo {
  std::string path;
  bool isMain = false;
};

// What the loader knows about the object whose load base is `module`.
std::optional<ObjectInfo> FindObject(HMODULE module) {
  if (module == nullptr || module == MainProgram()) return ObjectInfo{ProgramPath(), true};
  Dl_info info{};
  if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0')
    return std::nullopt;
  std::string path = info.dli_fname;
  if (path.front() != '/') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.string();
  }
  return ObjectInfo{std::move(path), false};
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR path) {
  if (path == nullptr || path[0] == u'\0') return nullptr;
  auto utf8 = lr::Utf16ToUtf8(path);
  if (!utf8) return nullptr;
  std::string file = *utf8;
  // A name without a folder goes to the loader's search; a relative path is
  // made absolute now so that the module's recorded path is a full one.
  if (file.find('/') != std::string::npos && file.front() != '/') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    if (ec) return nullptr;
    file = absolute.string();
  }
  // No lock is held while the loader runs: the library's initialisers may
  // load further libraries through this function.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  struct link_map* map = nullptr;
  HMODULE base = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) base = BaseOf(map->l_ld);
  if (base == nullptr) {
    dlclose(handle);
    return nullptr;
  }
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  auto [it, inserted] = table.byBase.try_emplace(base, Loaded{handle, 0});
  ++it->second.count;
  return base;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  void* handle = nullptr;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.byBase.find(module);
    if (it == table.byBase.end()) return FALSE;
    handle = it->second.handle;
    if (--it->second.count == 0) table.byBase.erase(it);
  }
  // Outside the lock: the library's destructors may free other libraries.
  return dlclose(handle) == 0 ? TRUE : FALSE;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  void* handle = nullptr;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.byBase.find(module);
    if (it != table.byBase.end()) handle = it->second.handle;
  }
  void* symbol = nullptr;
  if (handle != nullptr) {
    symbol = dlsym(handle, name);
  } else {
    // A library the loader brought in on its own (a dependency) or the
    // program itself: borrow a handle for the look-up.
    auto object = FindObject(module);
    if (!object) return nullptr;
    void* borrowed = object->isMain ? dlopen(nullptr, RTLD_NOW)
                                    : dlopen(object->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (borrowed == nullptr) return nullptr;
    symbol = dlsym(borrowed, name);
    dlclose(borrowed);
  }
  // dlsym also searches the library's dependencies; only the module's own
  // exports count.
  if (symbol == nullptr || BaseOf(symbol) != module) return nullptr;
  return symbol;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size) {
  if (buf == nullptr || size == 0) return 0;
  std::u16string path = lr::ModulePath(module);
  if (path.empty()) {
    buf[0] = u'\0';
    return 0;
  }
  DWORD n = path.size() < size ? static_cast<DWORD>(path.size()) : size - 1;
  path.copy(buf, n);
  buf[n] = u'\0';
  return n;
}

namespace lr {

HMODULE ModuleFromAddress(const void* address) { return BaseOf(address); }

std::u16string ModulePath(HMODULE module) {
  auto object = FindObject(module);
  if (!object || object->path.empty()) return {};
  auto utf16 = Utf8ToUtf16(object->path);
  return utf16 ? *utf16 : std::u16string();
}

}  // namespace lr
