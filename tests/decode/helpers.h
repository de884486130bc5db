/*
 * Gives decoder tests their input files and a scratch folder: fixtures are read whole into memory,
 * cut short or replaced by noise, and written to a folder that SetUp makes and TearDown deletes,
 * so fixtures are never changed.
 */
#pragma once
// Shared by the decoder tests: fixture paths and damaged copies of fixtures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace decode_test {

inline std::string data(const std::string& name) { return std::string(SORVIK_TEST_DATA) + "/" + name; }

inline std::vector<std::uint8_t> readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder per test for damaged files and saved output.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised tests have slashes in their names, which would turn into nested folders.
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() / ("sorvik_decode_" + name);
    // Clears what an interrupted run may have left behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The first `keep` bytes of a fixture (keep < 0 counts from the end).
  std::string truncated(const std::string& fixture, long keep) const {
    auto bytes = readBytes(data(fixture));
    // With 100 bytes, keep = 10 leaves 10 and keep = -10 leaves 90. A negative keep must not
    // exceed the fixture's size.
    bytes.resize(keep >= 0 ? std::size_t(keep) : bytes.size() - std::size_t(-keep));
    const std::string file = path("cut_" + std::to_string(keep) + "_" + fixture);
    writeBytes(file, bytes);
    return file;
  }

  std::string garbage(const std::string& name) const {
    std::vector<std::uint8_t> bytes(700);
    // A fixed formula (0, 138, 25, ...), so a failure repeats with the same bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7919 % 251);
    writeBytes(path(name), bytes);
    return path(name);
  }

  std::filesystem::path dir_;
};

}  // namespace decode_test
