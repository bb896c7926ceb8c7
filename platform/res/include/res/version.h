// Version resources: a library's version block written as text of this
// project's own format, embedded like every other resource (type VERSION,
// number 1) and read back as a VersionInfo.
//
// The format, UTF-8, one statement a line; "#" starts a comment line:
//
//   fileversion 1.0.0.1024          # four numbers from 0 to 65535
//   productversion 1.0.0.1
//   value CompanyName "Corvane"     # a named text of the block
//   value OLESelfRegister ""        # an entry that only needs to be there
//
// Both versions are required, each given once; a value name appears once
// (names match regardless of ASCII case). Texts are in double quotes with
// the escapes \\ \" \n \t.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/types.h"

namespace lr::res {

struct VersionInfo {
  std::array<WORD, 4> fileVersion{};     // major, minor, third and fourth parts
  std::array<WORD, 4> productVersion{};
  std::vector<std::pair<std::u16string, std::u16string>> values;  // in the order written

  // The value of that name (ASCII case ignored); std::nullopt when the
  // block has none.
  std::optional<std::u16string> Value(std::u16string_view name) const;
};

// The block written as text; std::nullopt with the line and the reason in
// *error when it is not well formed.
std::optional<VersionInfo> ParseVersionInfo(std::string_view text, std::string* error = nullptr);

// The version block of the module (resource VERSION number 1); std::nullopt
// when the module has none or its text is not well formed.
std::optional<VersionInfo> LoadVersionInfo(HMODULE module, std::string* error = nullptr);

}  // namespace lr::res
