#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/libzip/libzip_reader.h"
#include "platform/libzip/zip_pack.h"

namespace {

using eng::ZipError;
using platform::ZipPackEntry;
using Bytes = std::vector<std::byte>;

const std::string password = "Kunci7Rahasia42";

Bytes bytesOf(std::string_view text) {
  Bytes out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Text-like data that deflates well, with some noise so it is not trivial.
Bytes compressible(std::size_t size, unsigned seed) {
  static const std::string words[] = {"gajah ", "harimau ", "kucing ", "burung ", "ikan "};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    Bytes word = bytesOf(words[random() % 5]);
    out.insert(out.end(), word.begin(), word.end());
    if (random() % 16 == 0) out.push_back(static_cast<std::byte>(random()));
  }
  out.resize(size);
  return out;
}

Bytes readAll(eng::ZipArchive& archive, std::int64_t i, std::size_t bufferSize = 4096) {
  Bytes buffer(bufferSize), out;
  archive.read(i, buffer, [&](std::span<const std::byte> chunk) {
    EXPECT_LE(chunk.size(), bufferSize);
    out.insert(out.end(), chunk.begin(), chunk.end());
  });
  return out;
}

std::string libzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

std::string openFailure(const Bytes& bytes) {
  try {
    platform::LibzipReader().open(bytes, password);
  } catch (const ZipError& e) {
    return e.what();
  }
  return "";
}

TEST(LibzipReader, DirectoryWithThreeFilesKeepsOrderAndFlags) {
  std::vector<ZipPackEntry> entries = {{"hewan/", {}},
                                       {"hewan/marker_hewan.json", bytesOf("{\"a\":1}")},
                                       {"hewan/gajah.png", compressible(5000, 1), true, false},
                                       {"hewan/kucing.png", compressible(7000, 2)}};
  Bytes zip = platform::packZip(entries, password);
  auto archive = platform::LibzipReader().open(zip, password);
  ASSERT_EQ(archive->entryCount(), 4);
  for (std::int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(archive->entryName(i), entries[i].name);
    EXPECT_EQ(archive->isDirectory(i), i == 0);
    EXPECT_EQ(readAll(*archive, i), entries[i].content) << entries[i].name;
  }
  EXPECT_THROW(archive->entryName(4), ZipError);
  Bytes buffer(16);
  EXPECT_THROW(archive->read(-1, buffer, [](auto) {}), ZipError);
}

TEST(LibzipReader, EmptyArchiveHasNoEntriesButNoBytesIsNoArchive) {
  EXPECT_EQ(platform::LibzipReader().open(platform::packZip({}, ""), "")->entryCount(), 0);
  EXPECT_EQ(openFailure({}), libzipMessage(ZIP_ER_NOZIP));
}

TEST(LibzipReader, LargeMixedEntriesRoundTripExactly) {
  std::vector<ZipPackEntry> entries = {{"big.bin", compressible(1 << 20, 3)},
                                       {"stored.bin", compressible(70000, 4), false, false},
                                       {"deflated.txt", compressible(30000, 5), false, true},
                                       {"empty.txt", {}}};
  Bytes zip = platform::packZip(entries, password);
  auto archive = platform::LibzipReader().open(zip, password);
  for (std::int64_t i = 0; i < archive->entryCount(); ++i)
    EXPECT_EQ(readAll(*archive, i), entries[i].content) << entries[i].name;
}

struct PasswordCase {
  std::string given;
  int expectedCode;
};

TEST(LibzipReader, WrongOrMissingPasswordFailsOnFirstFileRead) {
  Bytes zip = platform::packZip({{"data/", {}}, {"data/a.txt", bytesOf("rahasia")}}, password);
  for (const PasswordCase& c : {PasswordCase{"salah", ZIP_ER_WRONGPASSWD},
                                PasswordCase{"", ZIP_ER_NOPASSWD}}) {
    auto archive = platform::LibzipReader().open(zip, c.given);
    EXPECT_EQ(archive->entryCount(), 2);
    EXPECT_NO_THROW(readAll(*archive, 0));
    try {
      readAll(*archive, 1);
      ADD_FAILURE() << "read with password '" << c.given << "' succeeded";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.what(), libzipMessage(c.expectedCode));
    }
  }
}

TEST(LibzipReader, CorruptBytesFailToOpen) {
  Bytes valid = platform::packZip({{"a.txt", compressible(3000, 6)}}, password);
  Bytes noise = compressible(2000, 7);
  Bytes headerOnly(valid.begin(), valid.begin() + 40);
  Bytes firstHalf(valid.begin(), valid.begin() + valid.size() / 2);
  Bytes endRecordBroken = valid;
  endRecordBroken[endRecordBroken.size() - 22 + 10] ^= std::byte{0x5a};  // entry count
  for (const Bytes& bytes : {noise, bytesOf("PK"), headerOnly, firstHalf, endRecordBroken})
    EXPECT_NE(openFailure(bytes), "");
}

// Damaged copies of a valid AES archive: each open and read either works and yields the
// original bytes, or throws ZipError. Never a crash, never altered content.
TEST(LibzipReader, DamagedArchivesFailCleanly) {
  std::vector<ZipPackEntry> entries = {{"d/", {}},
                                       {"d/a.json", compressible(2000, 8)},
                                       {"d/b.bin", compressible(9000, 9)},
                                       {"plain.txt", compressible(500, 10), false, false}};
  const Bytes valid = platform::packZip(entries, password);
  std::mt19937 random(20240611);
  int openFailed = 0, readFailed = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = valid;
    if (round % 4 == 0) {
      damaged.resize(random() % valid.size());
    } else {
      for (int flips = 1 + random() % 3; flips > 0; --flips)
        damaged[random() % damaged.size()] ^= static_cast<std::byte>(1 + random() % 255);
    }
    std::unique_ptr<eng::ZipArchive> archive;
    try {
      archive = platform::LibzipReader().open(damaged, password);
    } catch (const ZipError&) {
      ++openFailed;
      continue;
    }
    for (std::int64_t i = 0; i < archive->entryCount(); ++i) {
      try {
        Bytes content = readAll(*archive, i);
        auto original = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return e.name == archive->entryName(i); });
        if (original != entries.end()) {
          EXPECT_EQ(content, original->content) << "round " << round << " entry " << i;
        }
      } catch (const ZipError&) {
        ++readFailed;
      }
    }
  }
  // Both kinds of damage were reached, so the loop tests what it claims.
  EXPECT_GT(openFailed, 0);
  EXPECT_GT(readFailed, 0);
}

TEST(IsSafeEntryName, RejectsNamesThatLeaveTheRoot) {
  struct Case {
    std::string_view name;
    bool safe;
  };
  const Case cases[] = {
      {"marker_hewan.json", true}, {"hewan/gajah.png", true}, {"hewan/", true},
      {"./a", true},               {"a..b/c", true},          {"..a/b", true},
      {"", false},                 {"/etc/passwd", false},    {"\\x", false},
      {"C:\\x", false},            {"c:x", false},            {"..", false},
      {"../x", false},             {"a/../../x", false},      {"a/..", false},
      {"a\\..\\x", false},         {"a/../", false},
      {std::string_view("a\0/../x", 7), false}, {std::string_view("a\0", 2), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(eng::isSafeEntryName(c.name), c.safe) << '"' << std::string(c.name) << '"';
}

}  // namespace
