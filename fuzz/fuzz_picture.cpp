// A picture from outside: the body of an HTTP answer (the trial's download, the URL
// loader's texture) or a picture file on the device, decoded as the engine decodes it.
#include <span>

#include "engine/decode/image.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  if (auto image = eng::decode::loadImageMemory(std::span(data, size), &why)) {
    // A decoded picture is exactly as big as it says: reading its last pixel is safe.
    const std::size_t n = std::size_t(image->width) * std::size_t(image->height) * 4;
    if (image->rgba.size() != n || n == 0) std::abort();
    volatile std::uint8_t last = image->rgba[n - 1];
    (void)last;
  } else if (why.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
