// The lens file of --camera-intrinsics (OpenCV's calibration YAML), read as the camera
// reads it: it ends without a crash, and a lens it gives is one a frame can be seen through.
#include <cmath>

#include "fuzz/fuzz.h"
#include "platform/opencv/calibration.h"

namespace {

bool sane(double v) { return std::isfinite(v) && v > 0 && v <= platform::maxLensPixels; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  const auto lens = platform::parseCalibration(fuzz::text(data, size), "fuzz.yml", &why);
  if (lens.has_value() == !why.empty()) std::abort();
  if (lens && !(sane(lens->fx) && sane(lens->fy) && sane(lens->cx) && sane(lens->cy) && sane(lens->width) &&
                sane(lens->height)))
    std::abort();
  return 0;
}
