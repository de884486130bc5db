/*
 * Turns resource paths without extension into files below the current root and reads text assets
 * from them. The root, the clear functions and the set of reported files are function-local
 * statics, so they exist from their first use on. A text load goes through the cache to locate,
 * and changing the root runs the clear functions.
 */
#include "engine/resources.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "engine/log.h"

namespace eng {
namespace fs = std::filesystem;

namespace {
std::string& rootPath() {
  static std::string r = "resources";
  return r;
}
std::vector<void (*)()>& clearers() {
  static std::vector<void (*)()> v;
  return v;
}
std::set<std::string>& reported() {
  static std::set<std::string> s;
  return s;
}
bool safeRelative(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos) return false;
  for (std::size_t i = 0; i <= p.size();) {
    // Takes one piece between slashes at a time: "gfx/.." gives "gfx" with j = 3, then ".." from i
    // = 4, and is refused, while a name like "..b" passes.
    const auto j = std::min(p.find('/', i), p.size());
    if (p.substr(i, j - i) == "..") return false;
    i = j + 1;
  }
  return p.find('\0') == std::string_view::npos;
}
}  // namespace

void Resources::setRoot(std::string root) {
  rootPath() = std::move(root);
  // Cache keys hold the path without the root, so a result found under the old root must not
  // answer for the new one.
  clearCache();
}

const std::string& Resources::root() { return rootPath(); }

std::optional<std::string> Resources::locate(std::string_view path, std::initializer_list<const char*> exts) {
  if (!safeRelative(path)) return std::nullopt;
  for (const char* ext : exts) {
    std::string f = rootPath() + "/" + std::string(path) + ext;
    std::error_code ec;
    if (fs::is_regular_file(f, ec)) return f;
  }
  return std::nullopt;
}

void Resources::reportBroken(const std::string& file, const std::string& why) {
  if (reported().insert(file).second)
    log("resource " + outsideText(file) + " could not be loaded: " + outsideText(why));
}

void Resources::registerClear(void (*f)()) { clearers().push_back(f); }

void Resources::clearCache() {
  for (auto f : clearers()) f();
  reported().clear();
}

std::shared_ptr<TextAsset> TextAsset::load(const std::string& path) {
  return Resources::cached<TextAsset>(path, [&]() -> std::shared_ptr<TextAsset> {
    auto file = Resources::locate(path, {".json", ".txt", ".bytes"});
    if (!file) return nullptr;
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in && !in.eof()) {
      Resources::reportBroken(*file, "read error");
      return nullptr;
    }
    auto t = std::make_shared<TextAsset>();
    t->text = ss.str();
    return t;
  });
}

}  // namespace eng
