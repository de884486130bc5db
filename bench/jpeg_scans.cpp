// Decoding a progressive JPEG of many scans, as a picture from outside may be: each scan
// is a pass over the whole picture. "scans" is what the file holds; one of more than the
// decoder's limit is refused once the limit is passed, so its time is the most any such
// picture of that size can cost. Ten scans is an ordinary progressive picture.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "engine/decode/image.h"
#include "tests/support/progressive_jpeg.h"

namespace {

const std::vector<std::uint8_t>& picture(int size, int scans) {
  static std::map<std::pair<int, int>, std::vector<std::uint8_t>> made;
  auto& p = made[{size, scans}];
  if (p.empty()) p = test_support::progressiveJpeg(size, scans);
  return p;
}

void BM_ProgressiveJpeg(benchmark::State& state) {
  const int size = int(state.range(0)), scans = int(state.range(1));
  const auto& bytes = picture(size, scans);
  bool decoded = false;
  for (auto _ : state) {
    std::string error;
    decoded = bool(eng::decode::loadImageMemory(bytes, &error));
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["decoded"] = decoded;
  state.counters["file_kb"] = double(bytes.size()) / 1024;
}

BENCHMARK(BM_ProgressiveJpeg)->ArgsProduct({{1024, 8192}, {10, 10000}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
