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

// The page dialog shown in tab index of a property frame (the child
// dialog inside the tab's page window).
inline HWND PageDialog(HWND frame, int index) {
  HWND host = nullptr;
  int n = 0;
  for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetDlgCtrlID(c) == 0 && n++ == index) host = c;
  return host ? GetWindow(host, GW_CHILD) : nullptr;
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
