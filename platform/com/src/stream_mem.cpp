// Streams over movable global memory blocks.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "stream_base.h"
#include "stream_mem.h"

// Implements IStream over a global memory block. MemStream objects share one MemBlock, which holds
// the handle and the mutex, while each has its own position; a clone therefore sees the same bytes
// but moves separately. Size and address are looked up again under the mutex for each operation,
// because growing the block can move its data and even change its handle. CreateStreamOnHGlobal
// wraps the caller's block or allocates an empty one, and GetHGlobalFromStream gives back the
// handle currently in use.
const IID IID_ISequentialStream =
    MakeGuid(0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
const IID IID_IStream = MakeGuid(0x0000000C, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

namespace lr::detail {
namespace {

class MemStream final : public StreamBase<MemStream> {
 public:
  MemStream(std::shared_ptr<MemBlock> block, bool writable, ULONGLONG pos)
      : block_(std::move(block)), writable_(writable), pos_(pos) {}

  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(block_->mu);
    // Reading at or past the end is a success with a count of zero.
    ULONG n = ReadLocked(pv, cb);
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!writable_) return STG_E_ACCESSDENIED;
    // Returns before the size check, so an empty write beyond the end does not grow the block.
    if (cb == 0) return S_OK;
    std::lock_guard<std::mutex> lock(block_->mu);
    ULONGLONG end = pos_ + cb;
    // The first test catches a 64-bit sum that wrapped, the second a size the allocator's type
    // cannot hold.
    if (end < pos_ || end > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    // With size 10, position 8 and 5 bytes to write, end is 13 and the block grows to 13. Starting
    // at position 20 instead, bytes 10 to 19 become zeros.
    if (end > GlobalSize(block_->h) && !Resize(end)) return STG_E_MEDIUMFULL;
    // The address must be fetched after Resize, which may have moved the data.
    char* data = static_cast<char*>(GlobalLock(block_->h));
    if (!data) return STG_E_INVALIDHANDLE;
    std::memcpy(data + pos_, pv, cb);
    GlobalUnlock(block_->h);
    pos_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard<std::mutex> lock(block_->mu);
    return SeekPosition(&pos_, dlibMove, dwOrigin, plibNewPosition, [this](long long* end) {
      *end = static_cast<long long>(GlobalSize(block_->h));
      return true;
    });
  }

  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    if (libNewSize.QuadPart > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    std::lock_guard<std::mutex> lock(block_->mu);
    return Resize(libNewSize.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
  }

  // As if the bytes were all read first and then written, so a target that
  // shares this block (a clone) gets exactly the bytes that were there.
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                    ULARGE_INTEGER* pcbWritten) override {
    if (HRESULT hr = StartCopy(pstm, pcbRead, pcbWritten); FAILED(hr)) return hr;
    std::vector<char> buf;
    try {
      // Not held while writing: the target may share this block.
      std::lock_guard<std::mutex> lock(block_->mu);
      SIZE_T size = GlobalSize(block_->h);
      ULONGLONG avail = pos_ < size ? size - pos_ : 0;
      // With size 100, position 40 and cb 500 this takes 60 bytes. If the allocation throws, the
      // position has not moved yet.
      buf.resize(static_cast<std::size_t>(std::min<ULONGLONG>(cb.QuadPart, avail)));
      const char* data = static_cast<const char*>(GlobalLock(block_->h));
      if (!data) return STG_E_INVALIDHANDLE;
      if (!buf.empty()) std::memcpy(buf.data(), data + pos_, buf.size());
      GlobalUnlock(block_->h);
      // Moves past the whole snapshot before any writing, and stays there even if the target then
      // fails.
      pos_ += buf.size();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (pcbRead) pcbRead->QuadPart = buf.size();
    ULONGLONG written = 0;
    HRESULT hr = S_OK;
    while (written < buf.size()) {
      // The snapshot may exceed what a ULONG can count, so it goes out in pieces of at most
      // 0x40000000 bytes.
      ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(buf.size() - written, 0x40000000u));
      hr = CopyOut(pstm, buf.data() + written, want, &written);
      if (FAILED(hr)) break;
    }
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (HRESULT hr = CheckStatArgs(pstatstg, grfStatFlag); FAILED(hr)) return hr;
    ClearStat(pstatstg);
    {
      std::lock_guard<std::mutex> lock(block_->mu);
      pstatstg->cbSize.QuadPart = GlobalSize(block_->h);
    }
    pstatstg->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }

  STDMETHOD(Clone)(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    ULONGLONG pos;
    {
      std::lock_guard<std::mutex> lock(block_->mu);
      pos = pos_;
    }
    *ppstm = new (std::nothrow) MemStream(block_, writable_, pos);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

  HGLOBAL handle() {
    // Locked because Resize may be replacing the handle. The value can go stale if a fixed block
    // later moves as it grows.
    std::lock_guard<std::mutex> lock(block_->mu);
    return block_->h;
  }

 private:
  friend Counted;
  ~MemStream() = default;

  // The caller must hold block_->mu. Returns the bytes copied: with size 10, position 7 and cb 8,
  // that is 3. The early return also keeps size - pos_ from wrapping when the block has shrunk
  // below the position.
  ULONG ReadLocked(void* pv, ULONG cb) {
    SIZE_T size = GlobalSize(block_->h);
    if (pos_ >= size || cb == 0) return 0;
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - pos_));
    const char* data = static_cast<const char*>(GlobalLock(block_->h));
    if (!data) return 0;
    std::memcpy(pv, data + pos_, n);
    GlobalUnlock(block_->h);
    pos_ += n;
    return n;
  }

  // New bytes read as zero. A fixed block may move, and its handle with it.
  bool Resize(ULONGLONG size) {
    // Without GMEM_MOVEABLE a fixed or locked block could not grow past its capacity. On failure
    // the old block and handle remain valid.
    HGLOBAL h = GlobalReAlloc(block_->h, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!h) return false;
    block_->h = h;
    return true;
  }

  std::shared_ptr<MemBlock> block_;
  bool writable_;
  ULONGLONG pos_;  // guarded by block_->mu
};

}  // namespace

HRESULT CreateMemStream(std::shared_ptr<MemBlock> block, bool writable, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = new (std::nothrow) MemStream(std::move(block), writable, 0);
  return *ppstm ? S_OK : E_OUTOFMEMORY;
}

}  // namespace lr::detail

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  bool made = false;
  if (!hGlobal) {
    // Starts empty and grows with the writes. If fDeleteOnRelease is false, the caller has to
    // fetch the handle with GetHGlobalFromStream and free it.
    hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
    made = true;
  } else {
    // Only a live block: a stale or foreign handle is refused.
    if (!GlobalLock(hGlobal)) return E_INVALIDARG;
    GlobalUnlock(hGlobal);
  }
  std::shared_ptr<lr::detail::MemBlock> block;
  try {
    block = std::make_shared<lr::detail::MemBlock>(hGlobal, fDeleteOnRelease != FALSE);
  } catch (const std::bad_alloc&) {
    if (made) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  // Passes a copy of the pointer, so the record is still at hand if this fails. A block allocated
  // here is then freed with it, whatever fDeleteOnRelease said.
  HRESULT hr = lr::detail::CreateMemStream(block, true, ppstm);
  if (FAILED(hr)) block->deleteOnRelease = made;  // the caller keeps its block
  return hr;
}

HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // The cast yields null for a null pointer and for streams of other classes, so both are refused.
  auto* mem = dynamic_cast<lr::detail::MemStream*>(pstm);
  if (!mem) return E_INVALIDARG;
  *phglobal = mem->handle();
  return S_OK;
}
