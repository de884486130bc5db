// A virtual display for tests and benchmarks that need a real window: the one given in
// DISPLAY, or an Xvfb started for the process and stopped with it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

class VirtualDisplay {
 public:
  // `screen` is Xvfb's screen, WIDTHxHEIGHTxDEPTH: windows larger than it are not drawn whole.
  explicit VirtualDisplay(const char* screen = "1366x768x24") {
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      ok_ = true;
      return;
    }
    // Xvfb picks a free display itself and writes its number to the pipe: a number of our
    // own choosing could already be taken by another test's server.
    int fds[2];
    if (pipe(fds) != 0) {
      why_ = "no pipe for Xvfb";
      return;
    }
    char prog[] = "Xvfb";
    std::string a1 = "-displayfd", a2 = std::to_string(fds[1]), a3 = "-screen", a4 = "0", a5 = screen, a6 = "-nolisten",
                a7 = "tcp";
    char* argv[] = {prog, a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    const int spawned = posix_spawnp(&pid_, prog, &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid_ = 0;
      why_ = "Xvfb is not installed";
      return;
    }
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || c != '\n') {
      why_ = "Xvfb did not start";
      return;
    }
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    ok_ = true;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      unsetenv("DISPLAY");
    }
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = 0;
  bool ok_ = false;
  std::string why_;
};

}  // namespace test_support
