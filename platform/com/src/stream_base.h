// What the stream classes of the runtime share: reference counting,
// QueryInterface, the methods none of them supports, and the common steps
// of Seek, CopyTo and Stat.
#pragma once

#include <cstring>
#include <limits>

#include "com/stream.h"
#include "refcounted.h"

namespace lr::detail {

// Derived makes RefCounted<Derived, ...> (StreamBase<Derived>::Counted) a
// friend so that Release can delete it.
template <class Derived>
class StreamBase : public RefCounted<Derived, IStream, &IID_ISequentialStream, &IID_IStream> {
 public:
  using Counted = RefCounted<Derived, IStream, &IID_ISequentialStream, &IID_IStream>;

  // Writes go straight to the bytes; there is nothing to commit or revert.
  STDMETHOD(Commit)(DWORD) override { return S_OK; }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

 protected:
  StreamBase() = default;
  ~StreamBase() = default;
};

// Seek on *pos. end(long long*) gives the size for STREAM_SEEK_END and
// returns false when it cannot tell (STG_E_SEEKERROR). Past the end is
// allowed; before the start is STG_E_INVALIDFUNCTION.
template <class EndFn>
HRESULT SeekPosition(ULONGLONG* pos, LARGE_INTEGER dlibMove, DWORD dwOrigin,
                     ULARGE_INTEGER* plibNewPosition, EndFn end) {
  long long base;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<long long>(*pos); break;
    case STREAM_SEEK_END:
      if (!end(&base)) return STG_E_SEEKERROR;
      break;
    default: return STG_E_INVALIDFUNCTION;
  }
  long long move = dlibMove.QuadPart;
  if ((move < 0 && base + move < 0) ||
      (move > 0 && base > std::numeric_limits<long long>::max() - move))
    return STG_E_INVALIDFUNCTION;
  *pos = static_cast<ULONGLONG>(base + move);
  if (plibNewPosition) plibNewPosition->QuadPart = *pos;
  return S_OK;
}

// The first step of CopyTo: counts cleared, the target checked.
inline HRESULT StartCopy(IStream* pstm, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  return pstm ? S_OK : STG_E_INVALIDPOINTER;
}

// Writes cb bytes to the target of CopyTo and adds what it took to
// *written; a short write is STG_E_MEDIUMFULL.
inline HRESULT CopyOut(IStream* pstm, const char* p, ULONG cb, ULONGLONG* written) {
  ULONG put = 0;
  HRESULT hr = pstm->Write(p, cb, &put);
  *written += put;
  if (FAILED(hr)) return hr;
  return put < cb ? STG_E_MEDIUMFULL : S_OK;
}

// The arguments of Stat.
inline HRESULT CheckStatArgs(const STATSTG* pstatstg, DWORD grfStatFlag) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  if (grfStatFlag & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// A cleared record for a stream, without a name.
inline void ClearStat(STATSTG* pstatstg) {
  std::memset(pstatstg, 0, sizeof(STATSTG));
  pstatstg->type = STGTY_STREAM;
  pstatstg->clsid = GUID_NULL;
}

}  // namespace lr::detail
