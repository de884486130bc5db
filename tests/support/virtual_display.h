// A virtual display for tests and benchmarks that need a real window: the one given in
// DISPLAY, or an Xvfb started for the process and stopped with it.
#pragma once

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
    // The display number is picked from the process id, so parallel runs do not meet.
    const int n = 100 + int(getpid() % 400);
    const std::string display = ":" + std::to_string(n);
    char prog[] = "Xvfb";
    std::string a1 = display, a2 = "-screen", a3 = "0", a4 = screen, a5 = "-nolisten", a6 = "tcp";
    char* argv[] = {prog, a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
    if (posix_spawnp(&pid_, prog, nullptr, nullptr, argv, environ) != 0) {
      pid_ = 0;
      why_ = "Xvfb is not installed";
      return;
    }
    const std::string lock = "/tmp/.X11-unix/X" + std::to_string(n);
    for (int i = 0; i < 100 && !std::filesystem::exists(lock); ++i) usleep(50000);
    if (!std::filesystem::exists(lock)) {
      why_ = "Xvfb did not start";
      return;
    }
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
