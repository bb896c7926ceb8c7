// The frame of property pages: a modal dialog of the window system with a
// tab per page (QTabWidget) and OK, Cancel and Apply along the bottom. Each
// tab holds a child window of the page size in which the page puts its own
// child dialog. The control hosting layer builds the property frame on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/window.h"

namespace lr::ui {

class TabbedFrame {
 public:
  // The ids of the frame's buttons (IDOK and IDCANCEL besides).
  static constexpr int kApply = 3;

  TabbedFrame();
  ~TabbedFrame();
  TabbedFrame(const TabbedFrame&) = delete;
  TabbedFrame& operator=(const TabbedFrame&) = delete;

  // The frame, not shown yet: every page window is pageSize pixels.
  HWND Create(HWND owner, const std::u16string& caption, SIZE pageSize, const std::vector<std::u16string>& titles);
  HWND Window() const;
  // The window of page index, in which the page shows itself.
  HWND PageWindow(int index) const;
  int CurrentPage() const;
  void SelectPage(int index);
  void SetApplyEnabled(bool enabled);
  bool ApplyEnabled() const;

  // Called when the user picks another tab (and for the first page when the
  // frame opens), for Apply, and for OK before the frame ends.
  std::function<void(int index)> onPageShown;
  std::function<void()> onApply;
  std::function<void()> onOK;

  // Shows the frame centred on its owner and runs it modally: IDOK or
  // IDCANCEL (Cancel, Escape, the close button, a quit request).
  int Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lr::ui
