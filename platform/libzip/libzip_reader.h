#pragma once
// ZipReader on libzip: opens the caller's bytes in place (no copy, no temporary file).
// Reads stored, deflated and WinZip AES (128/192/256) entries; messages are libzip's, plus
// "authentication failed" for an AES entry whose data or authentication code was altered.
// libzip decrypts and authenticates AES entries; a deflated one's CRC is checked when not 0
// (AE-2 entries may leave it 0), a stored one's always, as libzip does.

#include "engine/services/zip_archive.h"

namespace platform {

class LibzipReader final : public eng::ZipReader {
 public:
  std::unique_ptr<eng::ZipArchive> open(std::span<const std::byte> bytes, const std::string& password) override;
};

}  // namespace platform
