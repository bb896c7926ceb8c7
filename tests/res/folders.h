// Scratch folders holding copies of the test library, with or without the
// resource library beside it, under a path longer than 260 characters.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "com/strconv.h"

namespace restest {

namespace fs = std::filesystem;

inline std::u16string U16(const fs::path& p) { return *lr::Utf8ToUtf16(p.string()); }

// Whether the loader has the library at this path loaded.
inline bool IsLoaded(const fs::path& p) {
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

class Folders {
 public:
  explicit Folders(const std::string& tag) {
    root_ = fs::temp_directory_path() / ("lr-res-test-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::path deep = root_;
    while (deep.string().size() <= 300) deep /= std::string(40, 'd');
    withLrres_ = deep / "with";
    without_ = deep / "without";
    counted_ = deep / "counted";
    for (const auto& dir : {withLrres_, without_, counted_}) {
      fs::create_directories(dir);
      fs::copy_file(LR_RES_TESTLIB, dir / "liblrrestest.so");
    }
    fs::copy_file(LR_RES_LRRES, withLrres_ / "liblrres.so");
    fs::copy_file(LR_RES_LRRES, counted_ / "liblrres.so");
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The test library with lrres beside it.
  fs::path WithLrres() const { return withLrres_ / "liblrrestest.so"; }
  // The test library alone.
  fs::path Without() const { return without_ / "liblrrestest.so"; }
  // The test library with an lrres that only the reference-count test loads.
  fs::path Counted() const { return counted_ / "liblrrestest.so"; }

 private:
  fs::path root_, withLrres_, without_, counted_;
};

}  // namespace restest
