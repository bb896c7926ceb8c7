// BSTR allocation. Layout: a 4-byte byte count, the characters, then a
// two-byte NUL (one more zero byte for an odd byte count). The BSTR points
// at the characters.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/types.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Keeps the byte count, its prefix and the terminator within 32 bits.
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - 16;

std::uint32_t* Header(BSTR b) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(b) - kPrefix);
}

// A string of byteLen bytes copied from src (zeros when src is null).
BSTR Alloc(const void* src, std::size_t byteLen) {
  if (byteLen > kMaxBytes) return nullptr;
  // 16-byte alignment of the block keeps the characters 4-byte aligned.
  char* block = static_cast<char*>(std::malloc(kPrefix + byteLen + 3));
  if (!block) return nullptr;
  std::uint32_t n = static_cast<std::uint32_t>(byteLen);
  std::memcpy(block, &n, kPrefix);
  char* data = block + kPrefix;
  if (src) {
    std::memmove(data, src, byteLen);
  } else {
    std::memset(data, 0, byteLen);
  }
  std::memset(data + byteLen, 0, 3);
  return reinterpret_cast<BSTR>(data);
}

std::size_t Length(LPCOLESTR psz) {
  std::size_t n = 0;
  while (psz[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR psz) {
  if (!psz) return nullptr;
  return Alloc(psz, Length(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  return Alloc(pch, static_cast<std::size_t>(cch) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return Alloc(psz, len); }

int SysReAllocString(BSTR* pbstr, LPCOLESTR psz) {
  if (!pbstr) return FALSE;
  BSTR n = nullptr;
  if (psz) {
    n = SysAllocString(psz);
    if (!n) return FALSE;
  }
  SysFreeString(*pbstr);
  *pbstr = n;
  return TRUE;
}

int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch) {
  if (!pbstr) return FALSE;
  // pch may point into the old string: copy before freeing it.
  BSTR n = SysAllocStringLen(pch, cch);
  if (!n) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = n;
  return TRUE;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(Header(bstr));
}

UINT SysStringLen(BSTR bstr) { return bstr ? *Header(bstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *Header(bstr) : 0; }
