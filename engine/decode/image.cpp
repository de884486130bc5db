/*
 * Decodes PNG and JPEG bytes into tightly packed RGBA and writes such pictures as PNG. Loading
 * from a file first reads it whole, then takes the same path as bytes in memory, where the
 * signature picks the decoder. PNG reading runs through libpng callbacks that share one PngInput;
 * an error stores its text there and jumps back to readPngPixels, and decodePng then frees
 * libpng's structures and reports the failure.
 */
#include "engine/decode/image.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/decode/internal.h"
#include "engine/files.h"

namespace eng::decode {
namespace {

using detail::fail;

// Failures other than "read error" all get the same text about opening the file.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& file, std::string* error) {
  std::string why;
  auto bytes = eng::readFile(file, &why);
  if (!bytes)
    return fail(error, file + (why == "read error" ? ": read error" : ": cannot open file (missing or unreadable)"));
  return bytes;
}

// The size test comes first because png_sig_cmp reads eight bytes.
bool isPng(std::span<const std::uint8_t> bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }

bool isJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Serves as both libpng's error pointer and its read pointer, so it must outlive the png struct's
// use.
struct PngInput {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  std::string message;  // libpng's error text
};

// libpng requires that this handler does not return. The text is copied before the jump, since
// decodePng needs it afterwards.
void onPngError(png_structp png, png_const_charp message) {
  static_cast<PngInput*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto& input = *static_cast<PngInput*>(png_get_io_ptr(png));
  // offset stays at or below the size, so the subtraction cannot wrap, whereas offset + count
  // could.
  if (input.bytes.size() - input.offset < count) png_error(png, "file is truncated");
  std::memcpy(out, input.bytes.data() + input.offset, count);
  input.offset += count;
}

// Errors longjmp back here, so this frame owns no object with a destructor. Gamma chunks
// are ignored on purpose: values come out as stored, as art tools and browsers show them.
bool readPngPixels(png_structp png, png_infop info, Image& image, std::vector<png_bytep>& rows) {
  // The first pass gets 0 and goes on; a later png_error lands here again with 1.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Checked before the pixel buffer is allocated: 8192x8192 just passes, 8193x8192 does not.
  if (std::uint64_t(width) * height > detail::kMaxPixels) png_error(png, "picture too large");
  png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Opaque alpha is added only where the picture has none, so each pixel ends up as four bytes.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Applies the conversions requested above, so they must all come before it.
  png_read_update_info(png, info);
  image.width = int(width);
  image.height = int(height);
  image.rgba.resize(std::size_t(width) * height * 4);
  rows.resize(height);
  // The pointers lead into rgba, which must not be resized until the read is over. With width 3,
  // row 2 starts at byte 24.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.rgba.data() + std::size_t(y) * width * 4;
  png_read_image(png, rows.data());
  return true;
}

std::optional<Image> decodePng(std::span<const std::uint8_t> bytes, const std::string& source, std::string* error) {
  if (!isPng(bytes)) return fail(error, source + ": not a PNG (bad signature)");
  PngInput input{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Also covers a failed png struct, as info is null then too; destroying accepts the null.
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail(error, source + ": out of memory for PNG reader");
  }
  png_set_read_fn(png, &input, readPngBytes);
  Image image;
  std::vector<png_bytep> rows;
  const bool ok = readPngPixels(png, info, image, rows);
  // Runs before the result is looked at, so success and failure both release the structs.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return fail(error, source + ": broken PNG (" + input.message + ")");
  return image;
}

}  // namespace

namespace detail {

std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, const std::string& source, std::string* error) {
  if (isPng(bytes)) return decodePng(bytes, source, error);
  if (isJpeg(bytes)) return decodeJpeg(bytes, source, error);
  return fail(error, source + ": neither PNG nor JPEG");
}

}  // namespace detail

std::optional<Image> loadPng(const std::string& file, std::string* error) {
  auto bytes = readFile(file, error);
  if (!bytes) return std::nullopt;
  return decodePng(*bytes, file, error);
}

std::optional<Image> loadPngMemory(std::span<const std::uint8_t> bytes, std::string* error) {
  return decodePng(bytes, "PNG in memory", error);
}

std::optional<Image> loadImage(const std::string& file, std::string* error) {
  auto bytes = readFile(file, error);
  if (!bytes) return std::nullopt;
  return detail::decodeImage(*bytes, file, error);
}

std::optional<Image> loadImageMemory(std::span<const std::uint8_t> bytes, std::string* error) {
  return detail::decodeImage(bytes, "picture in memory", error);
}

bool savePng(const std::string& file, const Image& image, std::string* error) {
  const auto failed = [&](const std::string& what) {
    detail::fail(error, file + ": cannot save PNG (" + what + ")");
    return false;
  };
  if (image.width <= 0 || image.height <= 0) return failed("empty picture");
  // libpng takes the buffer's length on trust, so a short one would be read past its end. A 2x3
  // picture needs 24 bytes.
  if (image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return failed("pixel data does not match " + std::to_string(image.width) + "x" + std::to_string(image.height));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGBA;
  // The zero after the pixels is the row stride and means rows without padding.
  if (!png_image_write_to_file(&png, file.c_str(), 0, image.rgba.data(), 0, nullptr)) return failed(png.message);
  return true;
}

}  // namespace eng::decode
