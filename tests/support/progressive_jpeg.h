// Progressive JPEGs of many scans, made with libjpeg's encoder for the decoder's tests and
// its benchmark.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

// A grey progressive JPEG of `size` x `size` (a gentle ramp, so that its later scans are
// a few bytes each) from libjpeg's own scan script, then its last
// scan (a refinement pass over every block) repeated until the file has `scans` scans.
std::vector<std::uint8_t> progressiveJpeg(int size, int scans);

}  // namespace test_support
