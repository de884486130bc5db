#pragma once
// Builds a ZIP archive in memory with libzip: for tests and benchmarks.

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

struct ZipPackEntry {
  std::string name;  // ends in "/" for a directory entry
  std::vector<std::byte> content;
  bool encrypted = true;   // WinZip AES (aesBits) with the archive password, when one is given
  bool compressed = true;  // deflate, else stored
  int aesBits = 256;       // 128, 192 or 256
};

// Entries keep their order. Throws eng::ZipError with libzip's message on failure.
std::vector<std::byte> packZip(const std::vector<ZipPackEntry>& entries, const std::string& password);

}  // namespace test_support
