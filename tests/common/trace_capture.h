// What the traces write while a piece of a test runs: the trace switch
// (LR_TRACE) set as asked for the scope, standard error captured, and the
// switch as it was again at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace lrtest {

// The lines of a text, without their line breaks.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class TraceCapture {
 public:
  // on: the switch set to "1"; off: the switch removed.
  explicit TraceCapture(bool on) {
    if (const char* was = std::getenv("LR_TRACE")) m_was = was;
    if (on)
      setenv("LR_TRACE", "1", 1);
    else
      unsetenv("LR_TRACE");
    ::testing::internal::CaptureStderr();
  }
  ~TraceCapture() {
    if (!m_taken) ::testing::internal::GetCapturedStderr();
    Restore();
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Everything written to standard error since the start; the capture ends.
  std::string Text() {
    m_taken = true;
    std::string text = ::testing::internal::GetCapturedStderr();
    Restore();
    return text;
  }

 private:
  void Restore() {
    if (m_was)
      setenv("LR_TRACE", m_was->c_str(), 1);
    else
      unsetenv("LR_TRACE");
  }
  std::optional<std::string> m_was;
  bool m_taken = false;
};

}  // namespace lrtest
