#pragma once
// Helpers shared by the decoders; not part of the interface.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/decode/image.h"

namespace eng::decode::detail {

// Sets the error text (if wanted) and yields nullopt, so failures read `return fail(...)`.
inline std::nullopt_t fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return std::nullopt;
}

// Bigger pictures are refused before allocating: 64 M pixels is 256 MB of RGBA.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;

// `source` names the input in error texts (a file name, or a description of the bytes).
std::optional<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const std::string& source, std::string* error);
std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, const std::string& source, std::string* error);

}  // namespace eng::decode::detail
