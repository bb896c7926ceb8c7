// Streams and their bytes for tests of persisted state: the whole content
// of a stream, and a memory stream at position 0 over given bytes.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "com/com.h"

namespace lrtest {

using Bytes = std::vector<BYTE>;

// Everything the stream holds; the stream is left at position 0.
inline Bytes StreamBytes(IStream* s) {
  STATSTG st{};
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  Bytes b(static_cast<size_t>(st.cbSize.QuadPart));
  ULONG done = 0;
  if (!b.empty()) s->Read(b.data(), static_cast<ULONG>(b.size()), &done);
  EXPECT_EQ(done, b.size());
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return b;
}

inline CComPtr<IStream> StreamOf(const Bytes& b) {
  CComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ULONG done = 0;
  if (!b.empty()) s->Write(b.data(), static_cast<ULONG>(b.size()), &done);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

}  // namespace lrtest
