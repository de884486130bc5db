// JPEG through libjpeg-turbo: pictures come from outside (downloads, cards, photos), and a
// decoder of outside data must be one that is fuzzed and patched for a living.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include "engine/decode/internal.h"

namespace eng::decode::detail {
namespace {

struct JpegError {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void onJpegError(j_common_ptr jpeg) {
  auto* error = reinterpret_cast<JpegError*>(jpeg->err);
  error->manager.format_message(jpeg, error->message);
  longjmp(error->jump, 1);
}

// Warnings of damaged but decodable data pass, but a picture cut short is broken: libjpeg
// would fill its missing rows with grey.
void onJpegMessage(j_common_ptr jpeg, int level) {
  if (level < 0 && jpeg->err->msg_code == JWRN_JPEG_EOF) onJpegError(jpeg);
}

// Every scan of a progressive JPEG is a pass over the whole picture, so a small file of
// thousands of tiny scans would cost minutes; real pictures have about ten. This is the
// defence libjpeg-turbo documents, a progress monitor that stops at a scan limit, with the
// limit lowered for big pictures so that no picture costs more than 64 passes of the
// biggest one allowed (about two seconds).
constexpr int kMaxScans = 500;
constexpr std::uint64_t kMaxPixelPasses = 64 * kMaxPixels;

int scanLimit(const jpeg_decompress_struct& jpeg) {
  const std::uint64_t pixels = std::max<std::uint64_t>(1, std::uint64_t(jpeg.image_width) * jpeg.image_height);
  return int(std::min<std::uint64_t>(kMaxScans, std::max<std::uint64_t>(kMaxPixelPasses / pixels, 1)));
}

void onJpegProgress(j_common_ptr jpeg) {
  const auto& decompress = *reinterpret_cast<j_decompress_ptr>(jpeg);
  const int limit = scanLimit(decompress);
  if (decompress.input_scan_number <= limit) return;
  auto* error = reinterpret_cast<JpegError*>(jpeg->err);
  std::snprintf(error->message, sizeof error->message, "more than %d scans", limit);
  longjmp(error->jump, 1);
}

// Adobe's CMYK JPEGs store the inks inverted: full ink is 0.
void cmykToRgba(const std::uint8_t* cmyk, std::uint8_t* rgba, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    const unsigned k = cmyk[3];
    for (int i = 0; i < 3; ++i) rgba[i] = std::uint8_t(cmyk[i] * k / 255);
    rgba[3] = 0xFF;
  }
}

enum class Read { ok, broken, tooLarge };

// Errors longjmp back here, so this frame owns no object with a destructor; the picture and
// the row buffer live in the caller.
Read readJpegPixels(jpeg_decompress_struct& jpeg, JpegError& error, std::span<const std::uint8_t> bytes, Image& image,
                    std::vector<std::uint8_t>& row) {
  if (setjmp(error.jump)) return Read::broken;
  jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  if (std::uint64_t(jpeg.image_width) * jpeg.image_height > kMaxPixels) return Read::tooLarge;
  const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
  jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&jpeg);
  const JDIMENSION width = jpeg.output_width;
  image.width = int(width);
  image.height = int(jpeg.output_height);
  image.rgba.resize(std::size_t(width) * jpeg.output_height * 4);
  row.resize(std::size_t(width) * 4);
  while (jpeg.output_scanline < jpeg.output_height) {
    std::uint8_t* out = image.rgba.data() + std::size_t(jpeg.output_scanline) * width * 4;
    JSAMPROW target = cmyk ? row.data() : out;
    jpeg_read_scanlines(&jpeg, &target, 1);
    if (cmyk) cmykToRgba(row.data(), out, width);
  }
  jpeg_finish_decompress(&jpeg);
  return Read::ok;
}

}  // namespace

std::optional<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const std::string& source, std::string* error) {
  if (bytes.size() > std::size_t(0xFFFFFFFFu)) return fail(error, source + ": JPEG data too large");
  jpeg_decompress_struct jpeg{};
  JpegError jerr{};
  jpeg.err = jpeg_std_error(&jerr.manager);
  jerr.manager.error_exit = onJpegError;
  jerr.manager.emit_message = onJpegMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onJpegProgress;
  jpeg_create_decompress(&jpeg);
  jpeg.progress = &progress;
  Image image;
  std::vector<std::uint8_t> row;
  const Read read = readJpegPixels(jpeg, jerr, bytes, image, row);
  const std::string size = std::to_string(jpeg.image_width) + "x" + std::to_string(jpeg.image_height);
  jpeg_destroy_decompress(&jpeg);
  if (read == Read::tooLarge) return fail(error, source + ": JPEG too large (" + size + ")");
  if (read == Read::broken)
    return fail(error, source + ": broken JPEG (" + (jerr.message[0] ? jerr.message : "cannot decode") + ")");
  return image;
}

}  // namespace eng::decode::detail
