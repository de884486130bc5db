// One seeded generator. A real range includes both ends; a whole-number range excludes
// its upper end.
#pragma once

#include <cstdint>
#include <random>

namespace eng {

class Random {
 public:
  static void seed(std::uint64_t s) { gen().seed(s); }
  static float range(float a, float b) {
    const double u = double(gen()()) / double(std::mt19937::max());  // 0 and 1 both possible
    return float(a + (b - a) * u);
  }
  static int range(int a, int b) {
    if (b <= a) return a;
    const std::uint64_t span = std::uint64_t(std::int64_t(b) - a);
    return int(a + std::int64_t((std::uint64_t(gen()()) * span) >> 32));
  }
  static float value() { return range(0.f, 1.f); }

 private:
  static std::mt19937& gen() {
    static std::mt19937 g(0);
    return g;
  }
};

}  // namespace eng
