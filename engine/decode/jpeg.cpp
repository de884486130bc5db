// JPEG through stb_image (header only, so the engine links no further library).
#include "engine/decode/internal.h"

#include <limits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace eng::decode::detail {
namespace {

// stb does not set a reason on every failure path.
std::string reason() {
  const char* text = stbi_failure_reason();
  return text ? text : "cannot decode";
}

}  // namespace

std::optional<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const std::string& source, std::string* error) {
  if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) return fail(error, source + ": JPEG data too large");
  const int size = int(bytes.size());
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &components))
    return fail(error, source + ": not a readable JPEG (" + reason() + ")");
  if (std::uint64_t(width) * std::uint64_t(height) > kMaxPixels)
    return fail(error, source + ": JPEG too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), size, &width, &height, &components, 4);
  if (!pixels) return fail(error, source + ": broken JPEG (" + reason() + ")");
  Image image{width, height, {}};
  image.rgba.assign(pixels, pixels + std::size_t(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace eng::decode::detail
