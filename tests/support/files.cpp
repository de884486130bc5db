/*
 * Makes scratch folders and moves whole files through binary streams. Named folders sit under one
 * TempDir, built on the first request and destroyed with the program's static objects.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "sorvik-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so afterwards pattern holds the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder in " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

fs::path tempFolder(const std::string& name) {
  static const TempDir base;
  const fs::path folder = base.path() / name;
  // Asking for a name again wipes what the earlier call's folder held.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, std::string_view content) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), std::streamsize(content.size()));
}

void writeFile(const fs::path& file, std::span<const std::byte> content) {
  writeFile(file, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

}  // namespace test_support
