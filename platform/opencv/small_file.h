#pragma once
// Small files from outside (lens files, target lists), read whole.

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The bytes of a regular file of at most `maxBytes`, opened without waiting, so that a FIFO
// or a device in its place cannot hold the caller. Null and a reason otherwise.
std::optional<std::string> readSmallFile(const std::string& file, std::size_t maxBytes, std::string& why);

}  // namespace platform
