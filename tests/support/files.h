// Temporary folders and whole-file reads and writes for tests and benchmarks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

namespace fs = std::filesystem;

// A new empty folder under the system's temporary folder, removed with its content when
// the TempDir goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An empty folder `name` (made afresh) that lasts until the program ends, for a test's
// resources, device root or trace; all of them go then.
fs::path tempFolder(const std::string& name);

// The whole file, or "" when it cannot be read.
std::string readFile(const fs::path& file);

// Writes the whole file, making its folder first.
void writeFile(const fs::path& file, std::string_view content);
void writeFile(const fs::path& file, std::span<const std::byte> content);

}  // namespace test_support
