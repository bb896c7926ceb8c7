// What the system writes, it reads back: a saved schema document loads
// into a Schema control again and saves to the same text, and so does a
// saved query file into a query. Tests call these after every save of a
// schema document or a query.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "com/com.h"
#include "com/strconv.h"
#include "lr_i.h"

namespace lrtest {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::u16string ErrorText() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return u"(no error information)";
  CComBSTR text;
  info->GetDescription(&text);
  return text ? std::u16string(text) : std::u16string();
}

// Loads the file `saved` with load, saves it beside the original with save
// and expects the very same text.
template <class Load, class Save>
void ExpectFileReloads(const std::filesystem::path& saved, Load load, Save save) {
  const std::string first = ReadWholeFile(saved);
  ASSERT_FALSE(first.empty()) << saved;
  HRESULT hr = load(CComVariant(lr::Utf8ToUtf16(saved.string())->c_str()));
  ASSERT_EQ(hr, S_OK) << saved << " does not load back: " << *lr::Utf16ToUtf8(ErrorText());
  std::filesystem::path again = saved;
  again += ".again.xml";
  ASSERT_EQ(save(CComVariant(lr::Utf8ToUtf16(again.string())->c_str())), S_OK) << again;
  EXPECT_EQ(first, ReadWholeFile(again)) << saved << " reloads to another text";
  std::filesystem::remove(again);
}

// Loads the schema document file `saved` into `fresh` (a Schema control the
// test made for this check; its state is replaced), saves it beside the
// original and expects the very same text.
inline void ExpectSchemaFileReloads(ISchema* fresh, const std::filesystem::path& saved) {
  ASSERT_NE(fresh, nullptr);
  ExpectFileReloads(
      saved, [&](const CComVariant& v) { return fresh->load(v); },
      [&](const CComVariant& v) { return fresh->save(v); });
}

// The same for saved function definitions: `loaded` (a Schema control with
// a document; its definitions are replaced) loads them and saves them to
// the very same text.
inline void ExpectFunctionDefsFileReloads(ISchema* loaded, const std::filesystem::path& saved) {
  ASSERT_NE(loaded, nullptr);
  ExpectFileReloads(
      saved, [&](const CComVariant& v) { return loaded->loadFunctionDefs(v); },
      [&](const CComVariant& v) { return loaded->saveFunctionDefs(v); });
}

// The same for a document held as text (a stream's content, say): it is
// written to `scratch` first.
inline void ExpectSchemaTextReloads(ISchema* fresh, const std::string& text, const std::filesystem::path& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary);
    out << text;
  }
  ExpectSchemaFileReloads(fresh, scratch);
}

// Loads the query file `saved` into `query` (the query of a Schema control
// whose document holds the linked columns and definitions the file names;
// its query is replaced), saves it beside the original and expects the
// very same text, without any oid attribute.
inline void ExpectQueryFileReloads(IQuery* query, const std::filesystem::path& saved) {
  ASSERT_NE(query, nullptr);
  const std::string first = ReadWholeFile(saved);
  ASSERT_FALSE(first.empty()) << saved;
  EXPECT_EQ(first.find("oid="), std::string::npos) << saved << " carries object ids";
  HRESULT hr = query->load(CComVariant(lr::Utf8ToUtf16(saved.string())->c_str()));
  ASSERT_EQ(hr, S_OK) << saved << " does not load back: " << *lr::Utf16ToUtf8(ErrorText());
  std::filesystem::path again = saved;
  again += ".again.xml";
  ASSERT_EQ(query->save(CComVariant(lr::Utf8ToUtf16(again.string())->c_str())), S_OK) << again;
  EXPECT_EQ(first, ReadWholeFile(again)) << saved << " reloads to another text";
  std::filesystem::remove(again);
}

// The same for a query file held as text, written to `scratch` first.
inline void ExpectQueryTextReloads(IQuery* query, const std::string& text, const std::filesystem::path& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary);
    out << text;
  }
  ExpectQueryFileReloads(query, scratch);
}

}  // namespace lrtest
