#pragma once
// Reading a ZIP archive held in memory, password-protected entries included.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace eng {

// Carries the reader's own message (wrong password, broken entry, CRC or auth failure, ...).
struct ZipError : std::runtime_error {
  using runtime_error::runtime_error;
};

// Entries in archive order. Every call with an index outside [0, entryCount()) throws ZipError.
class ZipArchive {
 public:
  virtual ~ZipArchive() = default;
  virtual std::int64_t entryCount() const = 0;
  virtual std::string entryName(std::int64_t i) const = 0;
  virtual bool isDirectory(std::int64_t i) const = 0;  // the name ends in "/"

  // What the archive states of an entry's content, unchecked until it is read: its size,
  // and its CRC-32 unless the archive leaves it 0 (AE-2 entries may).
  struct Stated {
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;
  };
  virtual Stated stated(std::int64_t i) const = 0;

  // Streams the entry's uncompressed content through `buffer` (not empty) into `sink`.
  // Throws ZipError on a wrong or missing password, a broken entry, a CRC or auth failure;
  // the sink may have seen part of the content by then.
  virtual void read(std::int64_t i, std::span<std::byte> buffer,
                    const std::function<void(std::span<const std::byte>)>& sink) = 0;
};

class ZipReader {
 public:
  virtual ~ZipReader() = default;
  // `bytes` must stay alive and unchanged as long as the archive. An empty password means
  // none. Throws ZipError when the bytes are not a readable archive.
  virtual std::unique_ptr<ZipArchive> open(std::span<const std::byte> bytes, const std::string& password) = 0;
};

// True when `name` stays inside any destination root it is joined to: not empty, no NUL,
// not absolute ("/x", "\x", "C:..."), and no ".." component ("/" and "\" both separate).
bool isSafeEntryName(std::string_view name);

}  // namespace eng
