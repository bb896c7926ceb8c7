// Resources embedded in each library at build time (lr_add_resources in
// cmake/LrResources.cmake): string tables by number and typed resources by
// name or number, read through the module handle of the library that holds
// them; and loading the resource library beside the loading library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "com/dl.h"
#include "com/hglobal.h"
#include "com/types.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

// A resource name or type is either a string or a number: a number travels
// as a small integer in the pointer.
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }
inline LPWSTR MAKEINTRESOURCEW(ULONG_PTR id) {
  return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)

// Numbered resource types. A type given by name (such as "XML") is a type of
// its own: the name "BITMAP" is not RT_BITMAP.
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)

// String `id` of the module's string table (a null module is the program).
// Copies at most cchMax-1 characters and a NUL into buf and returns the
// number copied, 0 when the module has no such string (buf then holds the
// empty string). With cchMax 0, buf receives a read-only pointer to the whole
// NUL-terminated string (buf is taken as LPCWSTR*) and the result is its
// length.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buf, int cchMax);

// The resource of the given name and type in the module, or nullptr. Names
// and types given as strings match regardless of (ASCII) case; a string
// "#123" stands for the number 123.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes stay where the library holds them: LockResource of
// what LoadResource gives is their address, valid while the library is
// loaded. That handle is no global memory block: only LockResource takes it.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to give back; returns FALSE as the original platform does.
BOOL FreeResource(HGLOBAL data);

namespace lr::res {

// String `id` of the module's table with no length limit; std::nullopt when
// the module has no such string.
std::optional<std::u16string> LoadString(HMODULE module, UINT id);

// Loads a resource library from the loading library's own folder. The file
// name is the one the component code names ("lrres.dll", also "\lrres.dll"):
// a leading separator is dropped and "<name>.dll" (or a bare "<name>") maps
// to "lib<name>.so"; a name ending in ".so" is taken as it is. Each call is
// one counted load that FreeLibrary gives back. nullptr when the loading
// library's path cannot be read, the name is not a plain file name, or the
// file cannot be loaded.
HMODULE LoadResourceLibrary(HMODULE loadingLibrary, std::u16string_view fileName);

// Where a library reads its resources: the resource library when it was
// loaded, else the library itself.
inline HMODULE ResourceInstance(HMODULE resourceLibrary, HMODULE self) {
  return resourceLibrary != nullptr ? resourceLibrary : self;
}
// String `id` from ResourceInstance(resourceLibrary, self).
std::optional<std::u16string> LoadStringFrom(HMODULE resourceLibrary, HMODULE self, UINT id);

}  // namespace lr::res
