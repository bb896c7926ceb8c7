// A real X server for a test program: Xvfb on a display of its own (the
// server names a free one through -displayfd, so that several programs can
// run at once), and when asked the window manager openbox on it. Both are
// stopped when the object goes. A program whose server does not start has
// error() say why, and its tests fail with that.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lrtest {

class XServer {
 public:
  explicit XServer(bool windowManager, const char* screen = "1024x768x24") {
    display_ = Start(screen);
    if (!display_.empty() && windowManager) StartWindowManager();
  }
  ~XServer() {
    for (pid_t p : {manager_, server_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  bool managed() const { return manager_ > 0; }

  static pid_t Spawn(const char* program, const std::vector<const char*>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const char* a : args) argv.push_back(const_cast<char*>(a));
      argv.push_back(nullptr);
      execvp(program, argv.data());
      _exit(127);
    }
    return pid;
  }

 private:
  std::string Start(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return error_ = "no pipe", "";
    server_ = fork();
    if (server_ < 0) return error_ = "no fork", "";
    if (server_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      error_ = "Xvfb did not start (is it installed? scripts/setup installs it)";
      return "";
    }
    return ":" + number;
  }

  // Starts the window manager and waits until it manages the screen (its
  // start-up command has run): a window mapped before that is never framed.
  void StartWindowManager() {
    const std::string display = "DISPLAY=" + display_;
    char dir[] = "/tmp/lr-openbox-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      error_ = "no folder for the window manager's start";
      return;
    }
    const std::string ready = std::string(dir) + "/ready";
    const std::string command = "touch " + ready;
    manager_ = Spawn("env", {display.c_str(), "openbox", "--sm-disable", "--startup", command.c_str()});
    int waited = 0;
    for (; waited < 10000 && access(ready.c_str(), F_OK) != 0; waited += 10) usleep(10000);
    if (access(ready.c_str(), F_OK) != 0)
      error_ = "openbox did not start managing the screen (scripts/setup installs it)";
    unlink(ready.c_str());
    rmdir(dir);
  }

  std::string display_, error_;
  pid_t server_ = -1, manager_ = -1;
};

}  // namespace lrtest
