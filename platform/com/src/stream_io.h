// Whole reads and writes for the stream forms of the wrapper types.
#pragma once

#include "com/stream.h"

namespace lr::detail {

// A write that takes fewer bytes than given is STG_E_MEDIUMFULL.
inline HRESULT WriteAll(IStream* s, const void* p, ULONG cb) {
  ULONG done = 0;
  HRESULT hr = s->Write(p, cb, &done);
  if (FAILED(hr)) return hr;
  return done == cb ? S_OK : STG_E_MEDIUMFULL;
}

// A read that delivers fewer bytes than asked is E_FAIL.
inline HRESULT ReadAll(IStream* s, void* p, ULONG cb) {
  ULONG done = 0;
  HRESULT hr = s->Read(p, cb, &done);
  if (FAILED(hr)) return hr;
  return done == cb ? S_OK : E_FAIL;
}

}  // namespace lr::detail
