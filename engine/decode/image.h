#pragma once
// Picture decoding and encoding: PNG through libpng, JPEG for reading only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace eng::decode {

// 8-bit RGBA, rows top to bottom, no padding: rgba.size() == width * height * 4.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// On failure these return nullopt and, if error is given, a text naming the input.
std::optional<Image> loadPng(const std::string& file, std::string* error);
std::optional<Image> loadPngMemory(std::span<const std::uint8_t> bytes, std::string* error);
bool savePng(const std::string& file, const Image& image, std::string* error);

// PNG or JPEG, chosen by the content's signature, not the file name.
std::optional<Image> loadImage(const std::string& file, std::string* error);
std::optional<Image> loadImageMemory(std::span<const std::uint8_t> bytes, std::string* error);

}  // namespace eng::decode
