// Unpacks the packed asset archive into the private files directory, one entry per frame,
// and publishes its progress in class-wide values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/routine.h"

class KirnaRes {
 public:
  static constexpr std::int32_t res_version = 2;
  // Cleared when an unpacking starts; set when it ends: finished, failed or disposed.
  static inline bool unzip_complete = false;
  static inline std::int64_t asset_process = 0;  // entries processed, directories included
  static inline std::int64_t asset_total = 0;    // entries in the archive
  // Empty when the last unpacking wrote every entry; else why it stopped. The counters
  // cannot tell: the last entry is counted before it is written, and an archive that
  // does not open leaves 0 of 0.
  static inline std::string unzip_error;

  // "data/data/<identifier>/files/", inside the device root.
  static std::string destinationRoot();

  // A routine for the caller to run: opens `zipData` (an empty `pass` means none), then
  // writes one entry per frame. Errors end it with one "ZIP ERROR: " line in the log.
  static eng::Routine unzipStreamingAssets(eng::Engine& engine, std::vector<std::byte> zipData, std::string pass);
};
