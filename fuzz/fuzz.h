// Shared by the fuzz targets: the bytes as text, and an engine with the headless services
// made once per process (the resource cache then lasts across inputs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/trace.h"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The resources scenes and prefabs load: SORVIK_FUZZ_RESOURCES (scripts/fuzz.sh points it
// at the build's generated content), else the runtime's test fixtures.
inline std::string resourceRoot() {
  const char* r = std::getenv("SORVIK_FUZZ_RESOURCES");
  return r && *r ? r : SORVIK_SOURCE_DIR "/tests/engine/data/resources";
}

// Logs go nowhere: a fuzzer is judged by crashes and sanitizer reports.
inline void quiet() {
  eng::setLogSink([](const std::string&) {});
}

}  // namespace fuzz
