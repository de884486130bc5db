#pragma once
// Shared by the content tests: where the build put the generated resources, and how the
// runtime finds a resource by its path without extension.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace content_test {

namespace fs = std::filesystem;

inline const fs::path resources = fs::path(SORVIK_BINARY_DIR) / "resources";

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first of the extensions that exists, in the order the runtime tries them.
inline fs::path find(const std::string& resourcePath, std::initializer_list<const char*> exts) {
  for (const char* e : exts) {
    fs::path p = resources / (resourcePath + e);
    if (fs::exists(p)) return p;
  }
  return {};
}

// The extensions the runtime tries for a sound, in its order.
inline fs::path findSound(const std::string& resourcePath) { return find(resourcePath, {".wav", ".ogg"}); }

}  // namespace content_test
