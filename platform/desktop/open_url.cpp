#include "platform/desktop/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/log.h"

extern char** environ;

namespace desktop {

namespace {

bool startsWithNoCase(const std::string& s, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::mutex lateMutex;
std::vector<std::string> lateLines;

void logLater(std::string line) {
  std::lock_guard<std::mutex> lock(lateMutex);
  lateLines.push_back(std::move(line));
}

}  // namespace

void logOpenFailures() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(lateMutex);
    lines.swap(lateLines);
  }
  for (const std::string& l : lines) eng::log(l);
}

bool isOpenableAddress(const std::string& url) {
  // Control characters never belong in an address; refusing them keeps odd input out of
  // whatever program handles it.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  for (const char* scheme : {"http://", "https://", "mailto:", "market:"})
    if (startsWithNoCase(url, scheme) && url.size() > std::char_traits<char>::length(scheme)) return true;
  return false;
}

bool openAddress(const std::string& url) {
  if (!isOpenableAddress(url)) {
    eng::log("address not opened (not http, https, mailto or market): " + eng::outsideText(url));
    return false;
  }
  std::string arg = url;
  char program[] = "xdg-open";
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ); err != 0) {
    eng::log("address not opened: xdg-open could not start");
    return false;
  }
  const bool market = startsWithNoCase(url, "market:");
  // Reaped aside so the frame never waits for the handler; the log is written on the main
  // thread by logOpenFailures.
  std::thread([pid, url, market] {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    const std::string shown = eng::outsideText(url);
    logLater(market ? "no application takes store addresses; not opened: " + shown : "address not opened: " + shown);
  }).detach();
  return true;
}

}  // namespace desktop
