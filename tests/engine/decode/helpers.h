#pragma once
// Shared by the decoder tests: fixture paths and damaged copies of fixtures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace decode_test {

inline std::string data(const std::string& name) { return std::string(SORVIK_TEST_DATA) + "/" + name; }

inline std::vector<std::uint8_t> readBytes(const std::string& file) {
  const std::string content = test_support::readFile(file);
  return {content.begin(), content.end()};
}

inline void writeBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  test_support::writeFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A fresh folder per test for damaged files and saved output.
class TempDir : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  // The first `keep` bytes of a fixture (keep < 0 counts from the end).
  std::string truncated(const std::string& fixture, long keep) const {
    auto bytes = readBytes(data(fixture));
    bytes.resize(keep >= 0 ? std::size_t(keep) : bytes.size() - std::size_t(-keep));
    const std::string file = path("cut_" + std::to_string(keep) + "_" + fixture);
    writeBytes(file, bytes);
    return file;
  }

  std::string garbage(const std::string& name) const {
    std::vector<std::uint8_t> bytes(700);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7919 % 251);
    writeBytes(path(name), bytes);
    return path(name);
  }

  test_support::TempDir dir_;
};

}  // namespace decode_test
