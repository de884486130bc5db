// A target list whose entries all name one picture, as a long list a card designer copies
// together: what the tracker holds for it once its index is built. The counter "MB" is the
// growth of the process's resident memory, "kB_per_target" its share per entry; the
// models are shared, so what grows with the list is the recognition index.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/opencv/opencv_image_tracker.h"

namespace {

namespace fs = std::filesystem;

double residentMB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A busy picture: blurred noise under random boxes and circles.
const std::string& picture() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / ("sorvik-bench-target-list-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cv::Mat m(800, 640, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(m, m, {0, 0}, 3);
    for (int i = 0; i < 60; ++i) {
      const cv::Scalar c(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
      const cv::Point p(rng.uniform(0, 640), rng.uniform(0, 800));
      if (i % 2) cv::circle(m, p, rng.uniform(10, 60), c, -1);
      else cv::rectangle(m, p, p + cv::Point(rng.uniform(10, 90), rng.uniform(10, 90)), c, -1);
    }
    const std::string file = (dir / "card.jpg").string();
    cv::imwrite(file, m);
    return file;
  }();
  return path;
}

void BM_TargetsOfOnePicture(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<platform::OpenCvImageTracker::TargetSpec> specs;
  for (int i = 0; i < n; ++i) specs.push_back({"K" + std::to_string(i), picture(), 1});
  double grown = 0;
  for (auto _ : state) {
    const double before = residentMB();
    platform::OpenCvImageTracker tracker({{}, 640, [](const std::string&) {}, true});  // no cache: built here
    tracker.addImageTargets(specs, 1);
    tracker.prepare();
    grown = residentMB() - before;
  }
  state.counters["MB"] = grown;
  state.counters["kB_per_target"] = grown * 1024 / n;
}
BENCHMARK(BM_TargetsOfOnePicture)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
