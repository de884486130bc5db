#pragma once
// Decoding of one WinZip AES entry from its stored bytes: salt, 2-byte password verifier,
// AES-CTR data (little-endian counter from 1), first 10 bytes of HMAC-SHA1 of the data.
// Done here rather than in libzip, whose per-block OpenSSL calls made unpacking slow.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

struct AesEntry {
  int keyBytes = 32;              // 16, 24 or 32 (AES-128/192/256)
  int method = 0;                 // 0 stored or 8 deflated, before encryption
  std::uint64_t storedSize = 0;   // all stored bytes, salt to authentication code
  std::uint64_t size = 0;         // uncompressed
  std::optional<std::uint32_t> crc;  // checked when the entry carries one
};

// Fills the whole span with the next stored bytes, or throws eng::ZipError.
using StoredReader = std::function<void(std::span<std::byte>)>;
using Sink = std::function<void(std::span<const std::byte>)>;

// Streams the content through `buffer` into `sink`. Throws eng::ZipError for a missing or
// wrong password, an unsupported method, broken data, a failed authentication or CRC.
// The sink may have seen content by then: it is final only when this returns.
void readAesEntry(const AesEntry& entry, std::string_view password, const StoredReader& stored,
                  std::span<std::byte> buffer, const Sink& sink);

}  // namespace platform
