// The task allocator and global memory blocks.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "com/hglobal.h"
#include "com/types.h"

void* CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void* CoTaskMemRealloc(void* pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

void CoTaskMemFree(void* pv) { std::free(pv); }

// ---------------------------------------------------------------------------
// Global memory. Every live block is known by its handle, so a stale or
// foreign handle is refused instead of being followed. A movable block's
// handle is the address of its Block record; a fixed block's handle is its
// data address. Capacity grows geometrically behind the exact size.
// ---------------------------------------------------------------------------
namespace {

struct Block {
  char* data = nullptr;
  SIZE_T size = 0;
  SIZE_T capacity = 0;
  unsigned locks = 0;
  bool fixed = false;
};

struct Table {
  std::mutex mu;
  std::unordered_map<void*, Block*> blocks;
};

Table& table() {
  static Table* t = new Table;  // outlives every static destructor
  return *t;
}

Block* Find(Table& t, HGLOBAL h) {
  auto it = t.blocks.find(h);
  return it == t.blocks.end() ? nullptr : it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  auto* b = new (std::nothrow) Block;
  if (!b) return nullptr;
  SIZE_T cap = dwBytes ? dwBytes : 1;
  b->data = static_cast<char*>((uFlags & GMEM_ZEROINIT) ? std::calloc(cap, 1) : std::malloc(cap));
  if (!b->data) {
    delete b;
    return nullptr;
  }
  b->size = dwBytes;
  b->capacity = cap;
  b->fixed = !(uFlags & GMEM_MOVEABLE);
  void* handle = b->fixed ? static_cast<void*>(b->data) : static_cast<void*>(b);
  Table& t = table();
  try {
    std::lock_guard<std::mutex> lock(t.mu);
    t.blocks.emplace(handle, b);
  } catch (...) {
    std::free(b->data);
    delete b;
    return nullptr;
  }
  return static_cast<HGLOBAL>(handle);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  Block* b = Find(t, hMem);
  if (!b) return nullptr;
  if (dwBytes <= b->capacity) {
    if (dwBytes > b->size && (uFlags & GMEM_ZEROINIT))
      std::memset(b->data + b->size, 0, dwBytes - b->size);
    b->size = dwBytes;
    return hMem;
  }
  // The data must move.
  if ((b->fixed || b->locks) && !(uFlags & GMEM_MOVEABLE)) return nullptr;
  SIZE_T cap = b->capacity <= dwBytes / 2 ? dwBytes : b->capacity * 2;
  char* n = static_cast<char*>(std::realloc(b->data, cap));
  if (!n) {
    cap = dwBytes;
    n = static_cast<char*>(std::realloc(b->data, cap));
    if (!n) return nullptr;
  }
  if (uFlags & GMEM_ZEROINIT) std::memset(n + b->size, 0, dwBytes - b->size);
  void* handle = hMem;
  if (b->fixed) {
    // A fixed block's handle is its address: re-key its entry (the node is
    // reused, so nothing is allocated).
    auto node = t.blocks.extract(hMem);
    handle = n;
    node.key() = handle;
    t.blocks.insert(std::move(node));
  }
  b->data = n;
  b->capacity = cap;
  b->size = dwBytes;
  return static_cast<HGLOBAL>(handle);
}

void* GlobalLock(HGLOBAL hMem) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  Block* b = Find(t, hMem);
  if (!b) return nullptr;
  ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  Block* b = Find(t, hMem);
  if (!b || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  Block* b = Find(t, hMem);
  return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  Block* b;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    b = Find(t, hMem);
    if (!b) return hMem;
    t.blocks.erase(hMem);
  }
  std::free(b->data);
  delete b;
  return nullptr;
}
