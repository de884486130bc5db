#include "platform/desktop/open_url.h"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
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

// The path a local file: address names (file:///x or file://localhost/x, escapes read),
// or empty.
std::filesystem::path localPath(const std::string& url) {
  if (!startsWithNoCase(url, "file:")) return {};
  gchar* host = nullptr;
  gchar* name = g_filename_from_uri(url.c_str(), &host, nullptr);
  const bool local = name && (!host || std::string(host) == "localhost");
  const std::filesystem::path path = local ? std::filesystem::path(name) : std::filesystem::path();
  g_free(name);
  g_free(host);
  return path;
}

// A local folder's address: one that names an existing folder below `openable` once every
// link is followed (so "..", a link out or an odd spelling cannot reach further).
bool isOpenableFolder(const std::string& url, const std::filesystem::path& openable) {
  namespace fs = std::filesystem;
  if (openable.empty()) return false;
  const fs::path path = localPath(url);
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return false;
  const fs::path folder = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path root = fs::canonical(openable, ec);
  if (ec) return false;
  auto [end, rest] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
  return end == root.end() && rest != folder.end();
}

// A local file goes out only when it is a PDF that is there (the printable cards): a
// document for a viewer, never a program or a desktop entry that a page might have named.
bool isOpenableDocument(const std::string& url) {
  const std::filesystem::path path = localPath(url);
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::error_code ec;
  return extension == ".pdf" && std::filesystem::is_regular_file(path, ec);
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

bool isOpenableAddress(const std::string& url, const std::filesystem::path& openableFolder) {
  // Control characters never belong in an address; refusing them keeps odd input out of
  // whatever program handles it.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  for (const char* scheme : {"http://", "https://", "mailto:", "market:"})
    if (startsWithNoCase(url, scheme) && url.size() > std::char_traits<char>::length(scheme)) return true;
  return isOpenableDocument(url) || isOpenableFolder(url, openableFolder);
}

bool openAddress(const std::string& url, const std::filesystem::path& openableFolder) {
  if (!isOpenableAddress(url, openableFolder)) {
    eng::log("address not opened (not http, https, mailto, market, a PDF file or a pictures folder): " +
             eng::outsideText(url));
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
