// The tables that lr_add_resources generates into a library, and their
// registration with the resource runtime. Only generated code includes this.
#pragma once

#include <cstddef>

#include "com/types.h"

namespace lr::res {

struct StringEntry {
  UINT id;
  const char16_t* text;  // NUL-terminated
  std::size_t length;
};

// A name or type is a number (text null) or an upper-case ASCII-folded name.
struct ResourceKey {
  WORD id;
  const char16_t* text;
};

struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  const unsigned char* data;  // followed by one NUL byte not counted in size
  std::size_t size;
};

struct ResourceTable {
  const StringEntry* strings;  // ordered by id
  std::size_t stringCount;
  const ResourceEntry* resources;
  std::size_t resourceCount;
};

// Called by the generated static initialiser and destructor of a library
// with the library's own handle (LR_THIS_MODULE()).
void RegisterModuleResources(HMODULE module, const ResourceTable* table);
void UnregisterModuleResources(HMODULE module, const ResourceTable* table);

}  // namespace lr::res
