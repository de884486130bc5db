// One seeded generator per engine; `Random` draws from the one of the engine that runs. A
// real range includes both ends; a whole-number range excludes its upper end.
#pragma once

#include <cstdint>
#include <random>

namespace eng {

class RandomGenerator {
 public:
  // Every 64-bit seed gives its own numbers; one below 2^32 gives the numbers it always gave.
  void seed(std::uint64_t s) {
    if (s <= 0xffffffffu) {
      gen_.seed(std::uint32_t(s));
    } else {
      std::seed_seq seq{std::uint32_t(s), std::uint32_t(s >> 32)};
      gen_.seed(seq);
    }
  }
  float range(float a, float b) {
    const double u = double(gen_()) / double(std::mt19937::max());  // 0 and 1 both possible
    return float(a + (b - a) * u);
  }
  int range(int a, int b) {
    if (b <= a) return a;
    const std::uint64_t span = std::uint64_t(std::int64_t(b) - a);
    return int(a + std::int64_t((std::uint64_t(gen_()) * span) >> 32));
  }

 private:
  std::mt19937 gen_{0};
};

class Random {
 public:
  static void seed(std::uint64_t s) { gen().seed(s); }
  static float range(float a, float b) { return gen().range(a, b); }
  static int range(int a, int b) { return gen().range(a, b); }
  static float value() { return range(0.f, 1.f); }

 private:
  static RandomGenerator& gen();  // the running engine's (engine.cpp)
};

}  // namespace eng
