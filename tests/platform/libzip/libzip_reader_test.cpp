/*
 * Builds zip archives in memory, opens them with the libzip reader and compares what comes out
 * with what went in; a last group checks which entry names may be unpacked. Small helpers turn a
 * failed open or read into its message, with an empty string for success, so that tests compare
 * outcomes as text. To damage one exact field, a test first works out where it lies in a one-entry
 * archive and then rewrites its bytes in place. Content and damage are random but seeded, so a
 * failure comes back on the next run.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/libzip/libzip_reader.h"
#include "tests/support/zip_pack.h"

namespace {

using eng::ZipError;
using test_support::ZipPackEntry;
using Bytes = std::vector<std::byte>;

// Shared by the helpers that open archives and by the fixed archive of the content generator
// further down. That one is stored as bytes already encrypted with this password, so changing it
// here breaks that test.
const std::string password = "Kunci7Rahasia42";

Bytes bytesOf(std::string_view text) {
  Bytes out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Text-like data that deflates well, with some noise so it is not trivial.
Bytes compressible(std::size_t size, unsigned seed) {
  static const std::string words[] = {"gajah ", "harimau ", "kucing ", "burung ", "ikan "};
  // The standard fixes this generator's sequence, so a seed gives the same numbers everywhere.
  // Entries use different seeds, so mixing up two of them shows.
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    Bytes word = bytesOf(words[random() % 5]);
    out.insert(out.end(), word.begin(), word.end());
    // About one word in sixteen is followed by a random byte.
    if (random() % 16 == 0) out.push_back(static_cast<std::byte>(random()));
  }
  // The last word usually runs past the size, so the end is cut to get it exactly.
  out.resize(size);
  return out;
}

// Collects an entry through a buffer of the given size. The chunks are copied out as they come,
// and none may be larger than the buffer. A ZipError passes through to the caller, and what was
// read until then is dropped.
Bytes readAll(eng::ZipArchive& archive, std::int64_t i, std::size_t bufferSize = 4096) {
  Bytes buffer(bufferSize), out;
  archive.read(i, buffer, [&](std::span<const std::byte> chunk) {
    EXPECT_LE(chunk.size(), bufferSize);
    out.insert(out.end(), chunk.begin(), chunk.end());
  });
  return out;
}

// Takes the expected text from libzip itself, so the tests do not depend on its wording. The
// message is copied into a string before zip_error_fini, since it belongs to the error object.
std::string libzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

// The message of a failed open, or "" if it worked. Only a ZipError is caught: any other exception
// fails the calling test.
std::string openFailure(const Bytes& bytes) {
  try {
    platform::LibzipReader().open(bytes, password);
  } catch (const ZipError& e) {
    return e.what();
  }
  return "";
}

TEST(LibzipReader, DirectoryWithThreeFilesKeepsOrderAndFlags) {
  // A folder, two encrypted files and one between them that is encrypted but stored without
  // compression.
  std::vector<ZipPackEntry> entries = {{"hewan/", {}},
                                       {"hewan/marker_hewan.json", bytesOf("{\"a\":1}")},
                                       {"hewan/gajah.png", compressible(5000, 1), true, false},
                                       {"hewan/kucing.png", compressible(7000, 2)}};
  Bytes zip = test_support::packZip(entries, password);
  // The reader is a temporary that is gone after this line, so the archive has to work without it.
  auto archive = platform::LibzipReader().open(zip, password);
  ASSERT_EQ(archive->entryCount(), 4);
  for (std::int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(archive->entryName(i), entries[i].name);
    EXPECT_EQ(archive->isDirectory(i), i == 0);
    // Reading the folder is no error: it gives no bytes, like its empty content.
    EXPECT_EQ(readAll(*archive, i), entries[i].content) << entries[i].name;
  }
  // With four entries the valid indexes are 0 to 3. The first one past the end and a negative one
  // both throw.
  EXPECT_THROW(archive->entryName(4), ZipError);
  Bytes buffer(16);
  EXPECT_THROW(archive->read(-1, buffer, [](auto) {}), ZipError);
}

TEST(LibzipReader, EmptyArchiveHasNoEntriesButNoBytesIsNoArchive) {
  EXPECT_EQ(platform::LibzipReader().open(test_support::packZip({}, ""), "")->entryCount(), 0);
  // An archive without entries still has its end record. Zero bytes have not even that and are
  // refused as not being a zip.
  EXPECT_EQ(openFailure({}), libzipMessage(ZIP_ER_NOZIP));
}

TEST(LibzipReader, LargeMixedEntriesRoundTripExactly) {
  // The 1 MiB entry needs many rounds of the 4096-byte buffer. The others cover files without
  // encryption, stored and deflated, and one with no content.
  std::vector<ZipPackEntry> entries = {{"big.bin", compressible(1 << 20, 3)},
                                       {"stored.bin", compressible(70000, 4), false, false},
                                       {"deflated.txt", compressible(30000, 5), false, true},
                                       {"empty.txt", {}}};
  Bytes zip = test_support::packZip(entries, password);
  auto archive = platform::LibzipReader().open(zip, password);
  for (std::int64_t i = 0; i < archive->entryCount(); ++i)
    EXPECT_EQ(readAll(*archive, i), entries[i].content) << entries[i].name;
}

struct PasswordCase {
  std::string given;
  int expectedCode;
};

TEST(LibzipReader, WrongOrMissingPasswordFailsOnFirstFileRead) {
  Bytes zip = test_support::packZip({{"data/", {}}, {"data/a.txt", bytesOf("rahasia")}}, password);
  for (const PasswordCase& c : {PasswordCase{"salah", ZIP_ER_WRONGPASSWD}, PasswordCase{"", ZIP_ER_NOPASSWD}}) {
    // Opening works with any password, because the list of entries is not encrypted. Only reading
    // a file needs the right one, so the folder at index 0 still reads.
    auto archive = platform::LibzipReader().open(zip, c.given);
    EXPECT_EQ(archive->entryCount(), 2);
    EXPECT_NO_THROW(readAll(*archive, 0));
    try {
      readAll(*archive, 1);
      // Reached only if the read did not throw, which without this line would pass unnoticed.
      ADD_FAILURE() << "read with password '" << c.given << "' succeeded";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.what(), libzipMessage(c.expectedCode));
    }
  }
}

TEST(LibzipReader, CorruptBytesFailToOpen) {
  Bytes valid = test_support::packZip({{"a.txt", compressible(3000, 6)}}, password);
  Bytes noise = compressible(2000, 7);
  // Cut soon after the first local header of 30 bytes and its name, so the list of entries at the
  // end is missing, as it is in the half archive below.
  Bytes headerOnly(valid.begin(), valid.begin() + 40);
  Bytes firstHalf(valid.begin(), valid.begin() + valid.size() / 2);
  Bytes endRecordBroken = valid;
  // The end record is the last 22 bytes, and the number of entries stands at offset 10 in it. Its
  // low byte is 1 here, and 1 ^ 0x5a is 0x5b, so the record claims 91 entries.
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
  const Bytes valid = test_support::packZip(entries, password);
  std::mt19937 random(20240611);
  int openFailed = 0, readFailed = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = valid;
    // Every fourth round cuts the archive to a random shorter length, down to nothing. The other
    // rounds change one to three bytes, each by an XOR with 1 to 255, since 0 would change
    // nothing.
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
      // An archive that did not open has no entries to read, so the round ends here.
      continue;
    }
    for (std::int64_t i = 0; i < archive->entryCount(); ++i) {
      try {
        Bytes content = readAll(*archive, i);
        // The damage may have hit the name, so the entry is looked up by the name it has now. With
        // an unknown name there is no original to compare with.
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

// Little-endian fields of a packZip archive with one file entry, to damage or re-mark it.
std::uint32_t le(const Bytes& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // Starts at the highest byte, which comes last: the bytes 34 12 give 0x12 first and then 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint32_t>(b[at + i]);
  return v;
}

// The reverse of le: the lowest byte goes first, and bits of v beyond the given number of bytes
// are dropped.
void putLe(Bytes& b, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::byte>(v >> (8 * i));
}

struct OneEntryLayout {
  // The local CRC has a fixed place because the only entry's header starts the archive. The other
  // offsets depend on the name's length and are filled in by layoutOf.
  std::size_t localCrc = 14, centralCrc = 0;
  std::size_t localAesField = 0, centralAesField = 0;  // the 0x9901 extra field
  std::size_t stored = 0, storedSize = 0;              // salt to authentication code
};

std::size_t aesFieldIn(const Bytes& zip, std::size_t extra, std::size_t length) {
  // An extra field is a 2-byte id, a 2-byte length and the data, so the next one is 4 + length
  // further. The AES field has 7 bytes of data and takes 11 in all.
  for (std::size_t at = extra; at + 4 <= extra + length; at += 4 + le(zip, at + 2, 2))
    if (le(zip, at, 2) == 0x9901) return at;
  ADD_FAILURE() << "no AES extra field";
  return extra;
}

// Expects a single encrypted entry whose sizes stand in its local header, because the stored size
// is read from there.
OneEntryLayout layoutOf(const Bytes& zip) {
  OneEntryLayout l;
  // The local header has 30 fixed bytes, with the name's length at 26 and the extra fields' length
  // at 28. For "a.bin" the extra fields start at 35, and with only the AES field there the stored
  // data starts at 46.
  std::size_t localExtra = 30 + le(zip, 26, 2);
  l.localAesField = aesFieldIn(zip, localExtra, le(zip, 28, 2));
  l.stored = localExtra + le(zip, 28, 2);
  l.storedSize = le(zip, 18, 4);
  const Bytes central = bytesOf("PK\x01\x02");
  // The central record comes after the entry's data, so the search for its signature starts there
  // and not at the front.
  std::size_t record = std::search(zip.begin() + l.stored, zip.end(), central.begin(), central.end()) - zip.begin();
  l.centralCrc = record + 16;
  // The central record has 46 fixed bytes before the name. Its lengths stand at 28 and 30, not
  // where the local header has them.
  std::size_t centralExtra = record + 46 + le(zip, record + 28, 2);
  l.centralAesField = aesFieldIn(zip, centralExtra, le(zip, record + 30, 2));
  return l;
}

// The message of whichever fails first, the open or the read, or "" if both work.
std::string readFailure(const Bytes& zip, std::int64_t i) {
  try {
    readAll(*platform::LibzipReader().open(zip, password), i);
  } catch (const ZipError& e) {
    return e.what();
  }
  return "";
}

// Passwords of 64 and 65 bytes lie on either side of the limit named below, and the longest ends
// in a character of two bytes. An entry of 200001 bytes is 12500 AES blocks of 16 and one byte
// more.
TEST(LibzipReader, AesKeySizesAndPasswordLengthsRoundTrip) {
  struct Case {
    int aesBits;
    std::string password;
  };
  // Passwords beyond 64 bytes enter HMAC as their SHA-1 hash.
  const Case cases[] = {
      {128, "k"}, {192, std::string(64, 'q')}, {256, std::string(65, 'r')}, {256, std::string(200, 's') + "\xc3\xa9"}};
  for (const Case& c : cases) {
    // The stored entry spans several decoding chunks and ends inside an AES block.
    std::vector<ZipPackEntry> entries = {{"a.bin", compressible(200001, 11), true, false, c.aesBits},
                                         {"b.txt", compressible(90000, 12), true, true, c.aesBits}};
    Bytes zip = test_support::packZip(entries, c.password);
    auto archive = platform::LibzipReader().open(zip, c.password);
    for (std::int64_t i = 0; i < 2; ++i)
      EXPECT_EQ(readAll(*archive, i), entries[i].content) << c.aesBits << " " << c.password.size();
  }
}

// Written by the content generator's AES writer (deflate level 9, AE-2 with its CRC): a
// directory, a marker file and an empty file. Read through tiny and ordinary buffers.
TEST(LibzipReader, ReadsArchiveOfTheContentGenerator) {
  const std::string hex =
      "504b03041400000800000000215000000000000000000000000006000000686577616e2f504b0304"
      "3300010863000000215000a3edd8500000009f00000017000b00686577616e2f6d61726b65725f68"
      "6577616e2e6a736f6e0199070002004145030800b84cb19ff98b441ad995404b03388ea35535da4d"
      "b66ef8fed8b5566f31359fce226d004ce10dbb8b32e0b10b8ca874ad7494fa4e7a43d52eb7b44881"
      "ed02972ef0ce7caeca5a13b103b1499f40973627504b030433000108630000002150000000001e00"
      "00000000000010000b00686577616e2f6b6f736f6e672e74787401990700020041450308005f6d43"
      "ff2a8cb98455e780ebb2031b4538639afe816c6431259120196eae504b01023f0314000008000000"
      "002150000000000000000000000000060000000000000000001000ed4100000000686577616e2f50"
      "4b01023f033300010863000000215000a3edd8500000009f00000017000b000000000000000000a4"
      "8124000000686577616e2f6d61726b65725f686577616e2e6a736f6e019907000200414503080050"
      "4b01023f0333000108630000002150000000001e0000000000000010000b000000000000000000a4"
      "81b4000000686577616e2f6b6f736f6e672e7478740199070002004145030800504b050600000000"
      "03000300cd0000000b0100000000";
  // Two hex digits make one byte.
  Bytes zip;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    zip.push_back(static_cast<std::byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  std::string marker;
  for (int i = 0; i < 3; ++i) marker += "{\"hewan\": [\"gajah\", \"kucing\", \"burung\"], \"versi\": 3}\n";
  auto archive = platform::LibzipReader().open(zip, password);
  ASSERT_EQ(archive->entryCount(), 3);
  EXPECT_EQ(archive->entryName(0), "hewan/");
  // A buffer of 1 byte breaks the output at every place, 7 does not divide the AES block of 16,
  // and 4096 holds the whole file at once.
  for (std::size_t bufferSize : {1, 7, 4096}) {
    EXPECT_EQ(readAll(*archive, 1, bufferSize), bytesOf(marker)) << bufferSize;
    EXPECT_EQ(readAll(*archive, 2, bufferSize), Bytes{}) << bufferSize;
  }
}

// Any changed stored byte (data or code) fails the read with the authentication error,
// although the data decrypts to something of the right size.
TEST(LibzipReader, AlteredAesDataFailsAuthentication) {
  struct Case {
    bool compressed;
    std::string where;
  };
  const Case cases[] = {
      {false, "first data byte"}, {false, "middle"}, {false, "last code byte"}, {true, "last code byte"}};
  for (const Case& c : cases) {
    Bytes zip = test_support::packZip({{"a.bin", compressible(5000, 13), true, c.compressed}}, password);
    OneEntryLayout l = layoutOf(zip);
    // The stored data starts with the salt, 16 bytes for AES-256, and 2 bytes that check the
    // password, so the first encrypted byte is at 18. The authentication code is the last 10
    // bytes.
    std::size_t at = c.where == "first data byte" ? l.stored + 18
                     : c.where == "middle"        ? l.stored + l.storedSize / 2
                                                  : l.stored + l.storedSize - 1;
    // A single bit is enough.
    zip[at] ^= std::byte{0x01};
    EXPECT_EQ(readFailure(zip, 0), "authentication failed") << c.where;
  }
}

// AE-1 entries carry the content's CRC and must match it; AE-2 entries from other writers
// (7z, WinZip) may leave it 0, and read on their authentication code alone.
TEST(LibzipReader, CrcOfAesEntryIsCheckedWhenPresent) {
  enum class Crc { kept, wrong, zero };
  struct Case {
    int version;
    Crc crc;
    std::string failure;
  };
  const Case cases[] = {{1, Crc::kept, ""}, {1, Crc::wrong, libzipMessage(ZIP_ER_CRC)}, {2, Crc::zero, ""}};
  const Bytes content = compressible(3000, 14);
  for (const Case& c : cases) {
    Bytes zip = test_support::packZip({{"a.bin", content}}, password);
    OneEntryLayout l = layoutOf(zip);
    std::uint32_t crc = le(zip, l.localCrc, 4);
    // Flipping one bit makes sure the value differs from the right one.
    if (c.crc == Crc::wrong) crc ^= 0x00010000;
    if (c.crc == Crc::zero) crc = 0;
    // The CRC and the AES version stand in both the local header and the central record. Both
    // copies are changed alike, so a failure comes from the value and not from the two
    // disagreeing.
    for (std::size_t at : {l.localCrc, l.centralCrc}) putLe(zip, at, 4, crc);
    for (std::size_t field : {l.localAesField, l.centralAesField})
      putLe(zip, field + 4, 2, static_cast<std::uint32_t>(c.version));
    EXPECT_EQ(readFailure(zip, 0), c.failure) << "AE-" << c.version;
    if (c.failure.empty()) {
      // An empty failure text only says that nothing was thrown, so the bytes are compared as
      // well.
      EXPECT_EQ(readAll(*platform::LibzipReader().open(zip, password), 0), content);
    }
  }
}

// The actual method sits in the AES extra field, outside the authenticated data: an entry
// marked with the other method must fail even without a CRC, never yield the wrong bytes.
TEST(LibzipReader, AesEntryMarkedWithTheOtherMethodFails) {
  for (bool compressed : {true, false}) {
    Bytes zip = test_support::packZip({{"a.bin", compressible(3000, 15), true, compressed}}, password);
    OneEntryLayout l = layoutOf(zip);
    // With the CRC at zero it cannot be what gives the wrong method away.
    for (std::size_t at : {l.localCrc, l.centralCrc}) putLe(zip, at, 4, 0);
    // The method is at offset 9 of the field: 4 bytes of id and length, 2 of version, 2 of vendor
    // and 1 of key strength come before it.
    for (std::size_t field : {l.localAesField, l.centralAesField})
      putLe(zip, field + 9, 2, compressed ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    EXPECT_NE(readFailure(zip, 0), "") << "compressed " << compressed;
  }
}

TEST(IsSafeEntryName, RejectsNamesThatLeaveTheRoot) {
  struct Case {
    std::string_view name;
    bool safe;
  };
  // Only a whole part named .. is refused, so a..b and ..a pass, while a/.. fails although it
  // would stay in the root. A backslash separates parts like a slash, and a drive letter is
  // refused. The names with a zero byte need their length given, since a plain literal would end
  // at that byte.
  const Case cases[] = {
      {"marker_hewan.json", true},
      {"hewan/gajah.png", true},
      {"hewan/", true},
      {"./a", true},
      {"a..b/c", true},
      {"..a/b", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\x", false},
      {"C:\\x", false},
      {"c:x", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a/..", false},
      {"a\\..\\x", false},
      {"a/../", false},
      {std::string_view("a\0/../x", 7), false},
      {std::string_view("a\0", 2), false},
  };
  for (const Case& c : cases) EXPECT_EQ(eng::isSafeEntryName(c.name), c.safe) << '"' << std::string(c.name) << '"';
}

}  // namespace

// Found by the unpacker's fuzzer: a directory entry whose central record claims strong
// encryption and more (flags 0x00ff) fails to read with a ZipError. libzip leaks its own
// objects on that path (lsan_suppressions.cpp), nothing of ours.
TEST(LibzipReader, AnEntryWithImpossibleFlagsFailsToRead) {
  Bytes zip = test_support::packZip({{"cards/", {}}, {"a.txt", bytesOf("isi")}}, password);
  const Bytes central = bytesOf("PK\x01\x02");
  // The central records follow all the local entries, so the first signature found belongs to the
  // folder, entry 0.
  const std::size_t record = std::search(zip.begin(), zip.end(), central.begin(), central.end()) - zip.begin();
  // Stops the test if no record was found, because the write below would then go past the end.
  ASSERT_LT(record, zip.size());
  // The flags are 2 bytes at offset 8 of the central record, and this sets the low one.
  zip[record + 8] = std::byte{0xff};
  EXPECT_NE(readFailure(zip, 0), "");
  // The damage stays with its own entry: the file after it still reads.
  EXPECT_EQ(readAll(*platform::LibzipReader().open(zip, password), 1), bytesOf("isi"));
}
