// Blocks of one size for the model's many small, short-lived pieces (the
// live-object registry's nodes, the object cache's entries): a freed block
// is handed out again before any new one, so that making and letting go of
// tens of thousands of model objects does not go through the general
// allocator each time. The model runs on one thread; so do the pools.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// Under AddressSanitizer every block goes to the general allocator, so that
// the sanitizer still sees each model object's use after its release and
// every leak.
#if defined(__SANITIZE_ADDRESS__)
#define LR_BLOCK_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LR_BLOCK_POOL_OFF 1
#endif
#endif

namespace lr::model {

template <std::size_t Size, std::size_t Align>
class BlockPool {
 public:
#ifdef LR_BLOCK_POOL_OFF
  static void* Get() { return ::operator new(kSlot, std::align_val_t(kAlign)); }
  static void Put(void* block) { ::operator delete(block, std::align_val_t(kAlign)); }
#else
  static void* Get() {
    if (s_free != nullptr) {
      Free* block = s_free;
      s_free = block->next;
      return block;
    }
    if (s_left == 0) {
      // Kept for the program's life, each one reachable from here.
      static auto* chunks = new std::vector<void*>;
      s_next = static_cast<char*>(::operator new(kSlot * kPerChunk, std::align_val_t(kAlign)));
      chunks->push_back(s_next);
      s_left = kPerChunk;
    }
    void* block = s_next;
    s_next += kSlot;
    --s_left;
    return block;
  }
  static void Put(void* block) {
    Free* freed = static_cast<Free*>(block);
    freed->next = s_free;
    s_free = freed;
  }
#endif

 private:
  struct Free {
    Free* next;
  };
  static constexpr std::size_t kAlign = std::max(Align, alignof(Free));
  static constexpr std::size_t kSlot = (std::max(Size, sizeof(Free)) + kAlign - 1) / kAlign * kAlign;
  static constexpr std::size_t kPerChunk = 512;
  static inline Free* s_free = nullptr;
  static inline char* s_next = nullptr;
  static inline std::size_t s_left = 0;
};

// A base that gives class T its blocks from BlockPool (a class derived
// from T, of another size, goes to the general allocator).
template <class T>
struct PooledNew {
  static void* operator new(std::size_t size) {
    if (size != sizeof(T)) return ::operator new(size);
    return BlockPool<sizeof(T), alignof(T)>::Get();
  }
  static void operator delete(void* p, std::size_t size) {
    if (size != sizeof(T)) return ::operator delete(p);
    BlockPool<sizeof(T), alignof(T)>::Put(p);
  }
};

// An allocator over BlockPool for node containers: single nodes come from
// the pool, arrays (a hash table's buckets) from the general allocator.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n == 1) return static_cast<T*>(BlockPool<sizeof(T), alignof(T)>::Get());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (n == 1) {
      BlockPool<sizeof(T), alignof(T)>::Put(p);
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }
};

}  // namespace lr::model
