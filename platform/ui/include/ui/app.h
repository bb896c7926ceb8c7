// The application object of the window system: one per program, made
// before the first window (a test program makes it once in main).
#pragma once

namespace lr::ui {

class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace lr::ui
