// What the fuzz targets share: a failed invariant ends the run with a
// message (libFuzzer keeps the input as a crash), inputs as memory streams,
// and the Schema control as a host holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "com/com.h"
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/hglobal.h"
#include "com/stream.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "xml/dom.h"

namespace lrfuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

#define LR_FUZZ_CHECK(cond, what)             \
  do {                                        \
    if (!(cond)) ::lrfuzz::Fail(what);        \
  } while (false)

inline std::string Utf8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }

inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

inline std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(hr));
  return buf;
}

// The description of the thread's error information (taken), or "".
inline std::string LastError() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "";
  CComBSTR d;
  info->GetDescription(&d);
  return Utf8(Str(d));
}

inline std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A memory stream holding the bytes, positioned at its start.
inline CComPtr<IStream> StreamOf(std::string_view bytes) {
  CComPtr<IStream> stream;
  LR_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &stream) == S_OK && stream, "no memory stream");
  ULONG written = 0;
  if (!bytes.empty())
    LR_FUZZ_CHECK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written) == S_OK &&
                      written == bytes.size(),
                  "memory stream write");
  LARGE_INTEGER zero{};
  LR_FUZZ_CHECK(stream->Seek(zero, STREAM_SEEK_SET, nullptr) == S_OK, "memory stream seek");
  return stream;
}

// A VARIANT holding the stream, as a host passes one to load or save.
inline CComVariant StreamVariant(IStream* stream) { return CComVariant(static_cast<IUnknown*>(stream)); }

// Everything written to a memory stream.
inline std::string StreamBytes(IStream* stream) {
  HGLOBAL block = nullptr;
  LR_FUZZ_CHECK(GetHGlobalFromStream(stream, &block) == S_OK, "memory stream block");
  STATSTG stat{};
  LR_FUZZ_CHECK(stream->Stat(&stat, STATFLAG_NONAME) == S_OK, "memory stream stat");
  const auto* data = static_cast<const char*>(GlobalLock(block));
  std::string bytes(data ? data : "", data ? static_cast<size_t>(stat.cbSize.QuadPart) : 0);
  GlobalUnlock(block);
  return bytes;
}

// The text of the control's main document (ISchema::Schema).
inline std::u16string SchemaText(ISchema* schema) {
  CComPtr<IDispatch> disp;
  LR_FUZZ_CHECK(schema->get_Schema(&disp) == S_OK && disp, "ISchema::Schema gives no document");
  CComQIPtr<IXMLDOMDocument> doc(disp.p);
  LR_FUZZ_CHECK(doc, "ISchema::Schema is no DOM document");
  CComBSTR xml;
  LR_FUZZ_CHECK(doc->get_xml(&xml) == S_OK, "the document has no text");
  return Str(xml);
}

// ISchema::save into memory; the saved bytes.
inline std::string SaveToMemory(ISchema* schema) {
  CComPtr<IStream> out = StreamOf({});
  HRESULT hr = schema->save(StreamVariant(out));
  LR_FUZZ_CHECK(hr == S_OK, "save of a loaded document fails: " + Hex(hr) + " " + LastError());
  return StreamBytes(out);
}

}  // namespace lrfuzz
