// The resource runtime: each library registers its generated table under its
// module handle while it is loaded; look-ups go through that handle.
#include "res/res.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "res/embed.h"

namespace lr::res {
namespace {

// Finds strings and typed resources in tables that libraries register under their module handle.
// The registry, guarded by one mutex, holds only pointers to those tables, so a library has to
// register before a look-up and stay loaded while results are used. A string look-up searches the
// table by id. A resource look-up gives out the address of the matching table entry as its handle,
// and the calls that take the handle with a module check that it lies in that module's table
// before reading it.
struct Registry {
  std::mutex mutex;
  std::unordered_map<HMODULE, const ResourceTable*> tables;
};

// Not a static object: libraries unregister from their static destructors,
// which may run after this library's own at process exit. It goes when this
// library is finalised (unloaded, or at the very end of the process): every
// library that registers needs this one, so the loader finalises them first.
Registry* g_registry = nullptr;

// The local static is created once even when threads race here. g_registry keeps the same pointer
// where FreeRegistry can reach it.
Registry& TheRegistry() {
  static Registry* registry = g_registry = new Registry;
  return *registry;
}

// When nothing ever used the registry the pointer is still null and the delete does nothing.
__attribute__((destructor)) void FreeRegistry() {
  delete g_registry;
  g_registry = nullptr;
}

// Stores the address of the program's first loaded segment: load base plus the segment's own
// address. A program linked at a fixed 0x400000 has base 0 and gives 0x400000. The non-zero result
// stops the iteration after this object.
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

// A null module stands for the program, as on the original platform.
HMODULE Resolve(HMODULE module) {
  if (module != nullptr) return module;
  // Worked out once and kept, since the main program stays the same for the life of the process.
  static const HMODULE program = [] {
    const void* address = nullptr;
    dl_iterate_phdr(&FirstObjectCallback, &address);
    return lr::ModuleFromAddress(address);
  }();
  return program;
}

// The lock covers only the map look-up. The table itself is read after it is released, which
// relies on the library staying loaded.
const ResourceTable* TableOf(HMODULE module) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.tables.find(Resolve(module));
  return it == registry.tables.end() ? nullptr : it->second;
}

const StringEntry* FindString(HMODULE module, UINT id) {
  const ResourceTable* table = TableOf(module);
  if (table == nullptr) return nullptr;
  const StringEntry* end = table->strings + table->stringCount;
  // The binary search needs the strings ordered by id. It stops at the first id not below the
  // wanted one, so the id is compared again: with 10, 20 and 30, asking for 15 stops at 20 and
  // gives nullptr.
  const StringEntry* it = std::lower_bound(
      table->strings, end, id, [](const StringEntry& e, UINT v) { return e.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// A name or type as the caller gave it, in the form the tables hold.
struct Key {
  // Stays false on each early return of MakeKey, so a malformed name never reaches the comparison.
  bool valid = false;
  bool numeric = false;
  WORD id = 0;
  std::u16string text;
};

Key MakeKey(LPCWSTR p) {
  Key key;
  if (p == nullptr) return key;
  // Has to come before the pointer is read as a string: a small integer is not an address.
  if (IS_INTRESOURCE(p)) {
    key.numeric = true;
    key.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
    key.valid = key.id != 0;
    return key;
  }
  std::u16string_view s(p);
  if (!s.empty() && s.front() == u'#') {
    // "#123" names the number 123.
    s.remove_prefix(1);
    // Five digits are enough for 65535 and keep the sum from overflowing. Leading zeros count, so
    // "#00123" is 123 but "#000123" is refused; "#70000" fails the range check below.
    if (s.empty() || s.size() > 5) return key;
    unsigned long value = 0;
    for (char16_t c : s) {
      if (c < u'0' || c > u'9') return key;
      value = value * 10 + (c - u'0');
    }
    if (value == 0 || value > 0xFFFF) return key;
    key.numeric = true;
    key.id = static_cast<WORD>(value);
    key.valid = true;
    return key;
  }
  if (s.empty()) return key;
  key.text.reserve(s.size());
  for (char16_t c : s) key.text.push_back(FoldCase(c));
  key.valid = true;
  return key;
}

// Numbers match only numbers and names only names. The key's text is already folded to upper case,
// as the table's is.
bool Matches(const ResourceKey& entry, const Key& key) {
  if (key.numeric) return entry.text == nullptr && entry.id == key.id;
  return entry.text != nullptr && key.text == entry.text;
}

// The entry behind a handle that FindResourceW gave out for this module.
const ResourceEntry* EntryOf(HMODULE module, HRSRC resource) {
  if (resource == nullptr) return nullptr;
  const ResourceTable* table = TableOf(module);
  if (table == nullptr) return nullptr;
  auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
  // std::less orders pointers even when they belong to different arrays, where a plain < gives no
  // dependable answer. The end is exclusive, so an empty table refuses every handle.
  std::less<const ResourceEntry*> before;
  if (before(entry, table->resources) || !before(entry, table->resources + table->resourceCount))
    return nullptr;
  return entry;
}

bool EndsWithIgnoringCase(std::u16string_view s, std::u16string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (FoldCase(s[i]) != FoldCase(suffix[i])) return false;
  return true;
}

// "lrres.dll" and "\lrres.dll" -> "liblrres.so"; nothing for a name that is
// not a plain file name.
std::optional<std::u16string> MapLibraryName(std::u16string_view name) {
  while (!name.empty() && (name.front() == u'\\' || name.front() == u'/')) name.remove_prefix(1);
  // The length 3 makes the NUL part of the set. A NUL inside the name would otherwise cut the path
  // short when it is passed on as a C string.
  if (name.empty() || name == u"." || name == u".." ||
      name.find_first_of(std::u16string_view(u"\\/\0", 3)) != std::u16string_view::npos)
    return std::nullopt;
  if (EndsWithIgnoringCase(name, u".so")) return std::u16string(name);
  if (EndsWithIgnoringCase(name, u".dll")) name.remove_suffix(4);
  // A name of just ".dll" has nothing left here.
  if (name.empty()) return std::nullopt;
  std::u16string file = u"lib";
  file += name;
  file += u".so";
  return file;
}

}  // namespace

void RegisterModuleResources(HMODULE module, const ResourceTable* table) {
  if (module == nullptr || table == nullptr) return;
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.tables[module] = table;
}

void UnregisterModuleResources(HMODULE module, const ResourceTable* table) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.tables.find(module);
  // Removes the entry only if it still holds this table, so a table registered later under the
  // same handle survives.
  if (it != registry.tables.end() && it->second == table) registry.tables.erase(it);
}

std::optional<std::u16string> LoadString(HMODULE module, UINT id) {
  const StringEntry* entry = FindString(module, id);
  if (entry == nullptr) return std::nullopt;
  return std::u16string(entry->text, entry->length);
}

HMODULE LoadResourceLibrary(HMODULE loadingLibrary, std::u16string_view fileName) {
  auto file = MapLibraryName(fileName);
  if (!file) return nullptr;
  std::u16string path = lr::ModulePath(loadingLibrary);
  auto slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return nullptr;
  // Keeps the slash: "/opt/app/libx.so" becomes "/opt/app/", and the mapped file name is appended.
  path.resize(slash + 1);
  path += *file;
  return LoadLibraryW(path.c_str());
}

std::optional<std::u16string> LoadStringFrom(HMODULE resourceLibrary, HMODULE self, UINT id) {
  return LoadString(ResourceInstance(resourceLibrary, self), id);
}

}  // namespace lr::res

using namespace lr::res;

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buf, int cchMax) {
  if (buf == nullptr || cchMax < 0) return 0;
  const StringEntry* entry = FindString(instance, id);
  // Handled before the copy below, which subtracts 1 from cchMax and would wrap at 0. When the
  // string is missing, the caller's pointer is left as it was.
  if (cchMax == 0) {
    if (entry == nullptr) return 0;
    *reinterpret_cast<LPCWSTR*>(buf) = entry->text;
    return static_cast<int>(entry->length);
  }
  if (entry == nullptr) {
    buf[0] = u'\0';
    return 0;
  }
  // A string of 11 characters with cchMax 6 gives 5 characters, a NUL and the result 5. With
  // cchMax 1 only the NUL is written.
  std::size_t n = std::min<std::size_t>(entry->length, static_cast<std::size_t>(cchMax) - 1);
  std::memcpy(buf, entry->text, n * sizeof(char16_t));
  buf[n] = u'\0';
  return static_cast<int>(n);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  Key nameKey = MakeKey(name);
  Key typeKey = MakeKey(type);
  if (!nameKey.valid || !typeKey.valid) return nullptr;
  const ResourceTable* table = TableOf(module);
  if (table == nullptr) return nullptr;
  // The resources are scanned in table order, so the first of two equal entries wins.
  for (std::size_t i = 0; i < table->resourceCount; ++i) {
    const ResourceEntry& entry = table->resources[i];
    if (Matches(entry.type, typeKey) && Matches(entry.name, nameKey))
      return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&entry));
  }
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const ResourceEntry* entry = EntryOf(module, resource);
  return entry == nullptr ? nullptr
                          : reinterpret_cast<HGLOBAL>(const_cast<unsigned char*>(entry->data));
}

void* LockResource(HGLOBAL data) { return reinterpret_cast<void*>(data); }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const ResourceEntry* entry = EntryOf(module, resource);
  // A handle from another module gives 0, the same result as an empty resource.
  return entry == nullptr ? 0 : static_cast<DWORD>(entry->size);
}

BOOL FreeResource(HGLOBAL) { return FALSE; }
