// Memory streams inside the runtime: the block record that streams over one
// movable block share, so that the storage can hand out streams over its
// elements.
#pragma once

#include <memory>
#include <mutex>

#include "com/hglobal.h"
#include "com/stream.h"

namespace lr::detail {

struct MemBlock {
  MemBlock(HGLOBAL handle, bool freeIt) : h(handle), deleteOnRelease(freeIt) {}
  ~MemBlock() {
    if (deleteOnRelease && h) GlobalFree(h);
  }
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;

  std::mutex mu;  // guards h and the block's bytes
  HGLOBAL h;
  bool deleteOnRelease;
};

// A new stream at position 0 over the block; a read-only stream refuses
// Write and SetSize with STG_E_ACCESSDENIED.
HRESULT CreateMemStream(std::shared_ptr<MemBlock> block, bool writable, IStream** ppstm);

}  // namespace lr::detail
