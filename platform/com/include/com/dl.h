// Loaded libraries. A module handle (HMODULE/HINSTANCE) is the load base
// address of a shared library, so that the handle of the library a piece of
// code lives in can be found from any address inside it.
#pragma once

#include <string>

#include "com/types.h"

// Loads a shared library by path (UTF-16); the runtime counts loads per
// library. nullptr when the file cannot be loaded.
HMODULE LoadLibraryW(LPCWSTR path);
// Gives back one load; the library is unloaded with its last one.
BOOL FreeLibrary(HMODULE module);
// The address of an exported symbol, or nullptr.
void* GetProcAddress(HMODULE module, const char* name);
// Full path of the library (UTF-16 into buf, NUL-terminated; the result is
// the number of characters written without the NUL, 0 on failure; the path
// is cut to size-1 characters when buf is too small, as the original
// platform does). A null module names the main program.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size);

namespace lr {
// The handle of the library that holds the given address (code or data).
HMODULE ModuleFromAddress(const void* address);
// Full path of a module with no length limit; empty on failure.
std::u16string ModulePath(HMODULE module);
}  // namespace lr

// The handle of the library (or program) that the calling code is built into.
#define LR_THIS_MODULE() ::lr::ModuleFromAddress(reinterpret_cast<const void*>(&::lr_this_module_anchor))
// Every library defines this anchor once per library through
// LR_DEFINE_MODULE_ANCHOR() in one of its sources; its hidden visibility keeps
// each library's anchor its own.
extern "C" __attribute__((visibility("hidden"))) const char lr_this_module_anchor;
#define LR_DEFINE_MODULE_ANCHOR() \
  extern "C" __attribute__((visibility("hidden"))) const char lr_this_module_anchor = 0
