#pragma once
// ZipReader on libzip: opens the caller's bytes in place (no copy, no temporary file).
// Reads stored, deflated and WinZip AES (128/192/256) entries; messages are libzip's.
// libzip 1.7 checks the CRC even of AE-2 entries, whose CRC field may be 0 (7z and WinZip
// write it so above 20 bytes): such entries fail with "CRC error". packZip writes the CRC.

#include "engine/services/zip_archive.h"

namespace platform {

class LibzipReader final : public eng::ZipReader {
 public:
  std::unique_ptr<eng::ZipArchive> open(std::span<const std::byte> bytes,
                                        const std::string& password) override;
};

}  // namespace platform
