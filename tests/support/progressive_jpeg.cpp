/*
 * Encodes a grey square in memory with libjpeg, then reaches the wanted scan count by splicing
 * copies of the last scan's bytes in front of the two-byte EOI marker. A `scans` at or below the
 * encoder's own count adds nothing.
 */
#include "tests/support/progressive_jpeg.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>

#include <jpeglib.h>

namespace test_support {

std::vector<std::uint8_t> progressiveJpeg(int size, int scans) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so no call below reports one.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = JDIMENSION(size);
  c.image_height = JDIMENSION(size);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  const int ownScans = c.num_scans;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    // Each row is one shade: for size 128, row 127 gets 96 + 63 = 159.
    for (int x = 0; x < size; ++x) row[std::size_t(x)] = JSAMPLE(96 + (y * 64) / size);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> jpeg(out, out + outSize);
  // jpeg_mem_dest allocated this buffer, and jpeg_destroy_compress does not free it.
  std::free(out);
  jpeg_destroy_compress(&c);
  // Entropy-coded data stuffs every 0xFF, so FF DA is always a scan's header.
  std::size_t last = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  const std::vector<std::uint8_t> scan(jpeg.begin() + std::ptrdiff_t(last), jpeg.end() - 2);  // up to EOI
  for (int i = ownScans; i < scans; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
  return jpeg;
}

}  // namespace test_support
