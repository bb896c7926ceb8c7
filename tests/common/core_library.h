// liblr.so as a host finds it: a fresh registry store in a folder of the
// test's own, the library opened and registered into it; taken back and
// closed at the end. Test fixtures derive from it and call Open in SetUp
// (stop when it failed: HasFatalFailure) and Close in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/com.h"
#include "com/dl.h"
#include "com/strconv.h"

namespace lrtest {

class CoreLibrary {
 protected:
  // The folder is build/tmp/<prefix><test name>.
  void Open(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::path(LR_BINARY_DIR) / "tmp" / (prefix + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("LR_REGISTRY", (dir / "registry").c_str(), 1);
    lib = LoadLibraryW(lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + "/liblr.so")->c_str());
    ASSERT_NE(lib, nullptr);
    canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(lib, "DllCanUnloadNow"));
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer"));
    unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(lib, "DllUnregisterServer"));
    ASSERT_TRUE(canUnload && reg && unreg);
    ASSERT_EQ(reg(), S_OK);
  }
  void Close() {
    SetErrorInfo(0, nullptr);
    if (unreg) unreg();
    if (lib) FreeLibrary(lib);
    CoFreeUnusedLibraries();
    unsetenv("LR_REGISTRY");
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  HMODULE lib = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;
  PFN_DllUnregisterServer unreg = nullptr;
};

}  // namespace lrtest
