// Fuzz target: connection strings, the text a designer types into the
// retrieve dialog or builds in the data link, and what is kept of them.
//
// Input: byte 0 picks the data link's source; the rest is split at each
// byte 0x01 into the data link's fields (the source's name, server, port,
// database, user) and, after them, a connection string as typed (UTF-8).
//
// Invariants:
// - the string built from the fields holds no secret: taking the secrets
//   out changes nothing (unless a field's own text holds "=", which the
//   reader takes for a nested connection string and cleans too); with a
//   password entry appended, taking the secrets out gives the same text as
//   without it (every field stays one value, none is read as a password);
// - taking the secrets out of a typed string is idempotent, and a password
//   entry appended to it is gone afterwards along with its value.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "db/ado.h"
#include "db/datalink.h"

namespace {

using lrfuzz::Utf8;

constexpr char16_t kSecret[] = u"Zq9-\u2603-fuzz-secret";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0x01 && parts.size() < 6) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  parts.resize(6);
  std::vector<std::u16string> text;
  for (const std::string& p : parts) text.push_back(lr::Utf8ToUtf16Lossy(p));

  lr::db::DataLinkFields f;
  f.source = static_cast<lr::db::DataLinkSource>(data[0] % 3);
  f.file = f.driver = f.dsn = text[0];
  f.server = text[1];
  f.port = text[2];
  f.database = text[3];
  f.user = text[4];
  f.password = kSecret;
  const std::u16string built = lr::db::BuildConnectionString(f);
  LR_FUZZ_CHECK(built.find(kSecret) == std::u16string::npos, "the built string holds the password");
  if (!built.empty()) {
    const std::u16string clean = lr::db::RemoveConnectionSecrets(built);
    bool nested = false;
    for (size_t i = 0; i + 1 < text.size(); ++i) nested = nested || text[i].find(u'=') != std::u16string::npos;
    LR_FUZZ_CHECK(nested || clean == built,
                  "a built string loses an entry: " + Utf8(built) + " -> " + Utf8(clean));
    const std::u16string withPassword = built + u";PWD={" + kSecret + u"}";
    LR_FUZZ_CHECK(lr::db::RemoveConnectionSecrets(withPassword) == clean,
                  "a built string with a password does not come back: " + Utf8(built) + " -> " +
                      Utf8(lr::db::RemoveConnectionSecrets(withPassword)));
  }

  const std::u16string& typed = text[5];
  const std::u16string kept = lr::db::RemoveConnectionSecrets(typed);
  LR_FUZZ_CHECK(lr::db::RemoveConnectionSecrets(kept) == kept,
                "taking the secrets out twice differs: " + Utf8(typed) + " -> " + Utf8(kept));
  // A password entry of its own after a complete typed string.
  const std::u16string appended = kept + u";Password={" + kSecret + u"}";
  LR_FUZZ_CHECK(lr::db::RemoveConnectionSecrets(appended).find(kSecret) == std::u16string::npos,
                "an appended password stays: " + Utf8(appended));
  return 0;
}
