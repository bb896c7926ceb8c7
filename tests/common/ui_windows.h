// What the tests with windows share: where pictures go, and a plain window
// that counts the clicks it takes.
#pragma once

#include <filesystem>
#include <string>

#include "ui/window.h"

namespace lrtest {

// A file of the build's test-artifacts folder (made when missing).
inline std::filesystem::path Artifact(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return dir / name;
}

class ClickCounter : public CWindowImpl<ClickCounter> {
 public:
  int clicks = 0;
  BEGIN_MSG_MAP(ClickCounter)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClick)
  END_MSG_MAP()

 private:
  LRESULT OnClick(UINT, WPARAM, LPARAM, BOOL&) {
    ++clicks;
    return 0;
  }
};

}  // namespace lrtest
