// A fresh registry store for each test: LR_REGISTRY names a file in a new
// temporary folder, which goes away with the fixture.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace comtest {

namespace fs = std::filesystem;

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lr-com-objects-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    UseStore(dir_ / "registry");
  }
  void TearDown() override {
    unsetenv("LR_REGISTRY");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void UseStore(const fs::path& p) {
    store_ = p;
    setenv("LR_REGISTRY", p.c_str(), 1);
  }
  static std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }

  fs::path dir_;
  fs::path store_;
};

}  // namespace comtest
