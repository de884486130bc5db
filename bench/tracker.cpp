// The card tracker on generated 640 x 480 sequences with known corners, one core: time
// per frame (the tracker's own), found-within frames, tracked share, corner error,
// jitter, false reports on card-free frames, 26 against 1,000 targets, the database's
// build and cache load, and the plain pipeline a first attempt would be.
//
// Targets are the shipped cards when the build has made them, else generated pictures;
// pictures and caches live under the system's temporary folder between runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/opencv/frame_image.h"
#include "platform/opencv/opencv_image_tracker.h"
#include "tests/support/card_scenes.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double secondsSince(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

const fs::path work = fs::temp_directory_path() / "sorvik-bench-tracker";

struct TargetSet {
  std::vector<cv::Mat> pictures;  // BGR, for drawing the scenes
  std::vector<platform::OpenCvImageTracker::TargetSpec> specs;
};

// The shipped cards (and the test picture) if built, topped up with generated pictures.
const TargetSet& targets(std::size_t count) {
  static std::map<std::size_t, TargetSet> sets;
  if (auto it = sets.find(count); it != sets.end()) return it->second;
  TargetSet s;
  const fs::path shipped = fs::path(SORVIK_BINARY_DIR) / "content-extra" / "work";
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(shipped / "cards", ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (fs::exists(shipped / "test-scan-AR.jpg")) files.push_back(shipped / "test-scan-AR.jpg");
  fs::create_directories(work / "pictures");
  for (std::size_t i = 0; files.size() < count; ++i) {
    const fs::path p = work / "pictures" / ("generated" + std::to_string(i) + ".jpg");
    if (!fs::exists(p))
      cv::imwrite(p.string(), cards::makeCardPicture(5000 + i, {800, 1000}), {cv::IMWRITE_JPEG_QUALITY, 90});
    files.push_back(p);
  }
  files.resize(count);
  for (std::size_t i = 0; i < files.size(); ++i) {
    s.specs.push_back({"target" + std::to_string(i), files[i].string(), 1.0f});
    if (i < 26) s.pictures.push_back(cv::imread(files[i].string(), cv::IMREAD_COLOR));
  }
  return sets.emplace(count, std::move(s)).first->second;
}

std::unique_ptr<platform::OpenCvImageTracker> makeTracker(std::size_t count, const fs::path& cache,
                                                          unsigned threads = 0) {
  platform::OpenCvImageTracker::Options o;
  o.cacheDir = cache;
  o.log = [](const std::string&) {};
  auto t = std::make_unique<platform::OpenCvImageTracker>(o);
  t->addImageTargets(targets(count).specs, threads);
  t->prepare();
  return t;
}

std::vector<cards::SceneFrame> render(const cards::SceneSpec& spec, int frames) {
  cards::SceneRenderer r(spec);
  std::vector<cards::SceneFrame> out;
  for (int f = 0; f < frames; ++f) out.push_back(r.render(f));
  return out;
}

struct Run {
  std::vector<double> ms;  // the tracker's own time per frame
  std::vector<int> tracked;
  cards::Quality quality;
  int foundEvents = 0;
  int lastFoundFrame = -1;
  // where the time went, summed over the frames (milliseconds)
  double pyramid = 0, follow = 0, refine = 0, recognise = 0, features = 0, matching = 0, geometry = 0;
  int looks = 0;
};

Run track(platform::OpenCvImageTracker& t, const std::vector<cards::SceneFrame>& frames,
          cards::QualityMeter meter = cards::QualityMeter()) {
  Run run;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto frame = platform::frameFromMat(frames[f].image, std::int64_t(f), f / 30.0);
    t.track(frame);
    run.ms.push_back(t.lastMilliseconds());
    const auto timing = t.lastTiming();
    run.pyramid += timing.pyramid;
    run.follow += timing.follow;
    run.refine += timing.refine;
    run.recognise += timing.recognise;
    if (timing.recognised) {
      const auto r = t.lastRecognition();
      ++run.looks;
      run.features += r.features;
      run.matching += r.matching;
      run.geometry += r.geometry;
    }
    eng::TargetEvent e;
    while (t.pollEvent(e))
      if (e.kind == eng::TargetEvent::Kind::Found) {
        ++run.foundEvents;
        run.lastFoundFrame = int(f);
      }
    std::vector<cards::Reported> reported;
    for (const auto& tt : t.tracked()) {
      cards::Reported r{std::stoi(tt.name.substr(6)), {}};
      for (int i = 0; i < 4; ++i) r.corners[i] = {tt.corners[i].x, tt.corners[i].y};
      reported.push_back(r);
    }
    run.tracked.push_back(int(reported.size()));
    meter.add(frames[f], reported);
  }
  run.quality = meter.result();
  return run;
}

double mean(const std::vector<double>& v, std::size_t from = 0) {
  if (v.size() <= from) return 0;
  double s = 0;
  for (std::size_t i = from; i < v.size(); ++i) s += v[i];
  return s / double(v.size() - from);
}

void qualityCounters(benchmark::State& state, const Run& run) {
  state.counters["tracked_pct"] = 100 * run.quality.trackedShare();
  state.counters["corner_err_px"] = run.quality.meanError;
  state.counters["found_after_frames"] = run.quality.worstFoundAfter;
  state.counters["found_mean_frames"] = run.quality.meanFoundAfter;
  state.counters["never_found"] = run.quality.neverFound;
  state.counters["wrong_reports"] = run.quality.wrongReports;
}

// The average frame's time by step, and the average look for new cards by its steps.
void stepCounters(benchmark::State& state, const Run& run) {
  const double n = double(std::max<std::size_t>(run.ms.size(), 1)), looks = std::max(run.looks, 1);
  state.counters["step_pyramid"] = run.pyramid / n;
  state.counters["step_follow"] = run.follow / n;
  state.counters["step_refine"] = run.refine / n;
  state.counters["step_recognise"] = run.recognise / n;
  state.counters["look_share"] = run.looks / n;
  state.counters["look_features"] = run.features / looks;
  state.counters["look_matching"] = run.matching / looks;
  state.counters["look_geometry"] = run.geometry / looks;
}

// Ten seconds at 30 frames a second; SORVIK_BENCH_FRAMES shortens the cases for a run under
// callgrind, whose instruction counts hold on a loaded machine where times do not.
const int sequenceFrames = [] {
  const char* n = std::getenv("SORVIK_BENCH_FRAMES");
  return n && std::atoi(n) > 1 ? std::atoi(n) : 300;
}();

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

const cv::Size inputSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

// Every measured case at each input size: time per frame and quality, the shipped cards
// in the database (and the trial picture for the table of every card, which is judged on
// the six cards most in view that are at least a tenth of the frame).
void BM_Case(benchmark::State& state) {
  cv::setNumThreads(1);
  const auto kind = cards::Case(state.range(0));
  const cv::Size size = inputSizes[state.range(1)];
  state.SetLabel(std::string(cards::caseName(kind)) + " " + std::to_string(size.width) + "x" +
                 std::to_string(size.height));
  const bool table = kind == cards::Case::Table;
  const std::size_t count = table ? 27 : 26;
  const cards::SceneSpec spec =
      cards::atSize(cards::makeCase(kind, targets(count).pictures, 11 + state.range(0)), size);
  const auto frames = render(spec, sequenceFrames);
  const cv::Matx33d k = cards::SceneRenderer(spec).cameraMatrix();
  Run run;
  for (auto _ : state) {
    auto tracker = makeTracker(count, work / "cache");
    // the lens as its calibration gives it
    tracker->setIntrinsics({k(0, 0), k(1, 1), k(0, 2), k(1, 2), size.width, size.height, spec.distortion});
    // a report is wrong when 10 pixels of a 640 pixel wide frame off, in the input's pixels
    const double wrong = 10.0 * size.width / 640;
    run = track(*tracker, frames, table ? cards::QualityMeter(wrong, 6, 0.10) : cards::QualityMeter(wrong));
  }
  state.counters["ms_per_frame"] = mean(run.ms);
  // once every card of the scene has been found and none comes or goes
  state.counters["ms_stable"] = mean(run.ms, std::size_t(std::max(run.lastFoundFrame + 1, 0)));
  state.counters["ms_p95"] = percentile(run.ms, 0.95);
  state.counters["ms_worst"] = *std::max_element(run.ms.begin() + 1, run.ms.end());
  qualityCounters(state, run);
  stepCounters(state, run);
  if (kind == cards::Case::Still) state.counters["jitter_rms_px"] = run.quality.jitterRms;
}
BENCHMARK(BM_Case)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(cards::lastTrackedCase), 1), {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Six cards at once, the limit six: the whole sequence, and once all six are followed.
void BM_SixCards(benchmark::State& state) {
  cv::setNumThreads(1);
  const auto frames = render(cards::makeCase(cards::Case::Six, targets(26).pictures, 21), sequenceFrames);
  Run run;
  for (auto _ : state) {
    auto tracker = makeTracker(26, work / "cache");
    tracker->setMaxTracked(int(state.range(0)));
    run = track(*tracker, frames);
  }
  state.SetLabel("limit " + std::to_string(state.range(0)));
  state.counters["ms_per_frame"] = mean(run.ms);
  state.counters["ms_stable"] = mean(run.ms, std::size_t(run.lastFoundFrame + 1));
  state.counters["max_tracked"] = *std::max_element(run.tracked.begin(), run.tracked.end());
  qualityCounters(state, run);
}
BENCHMARK(BM_SixCards)->Arg(6)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first one to three of those six cards, below the limit: the tracker follows them
// and goes on looking for new ones.
void BM_FewCards(benchmark::State& state) {
  cv::setNumThreads(1);
  cards::SceneSpec spec = cards::makeCase(cards::Case::Six, targets(26).pictures, 21);
  spec.cards.resize(std::size_t(state.range(0)));
  const auto frames = render(spec, sequenceFrames);
  Run run;
  for (auto _ : state) run = track(*makeTracker(26, work / "cache"), frames);
  state.SetLabel(std::to_string(state.range(0)) + " card(s)");
  state.counters["ms_per_frame"] = mean(run.ms);
  state.counters["ms_stable"] = mean(run.ms, std::size_t(run.lastFoundFrame + 1));
  qualityCounters(state, run);
  stepCounters(state, run);
}
BENCHMARK(BM_FewCards)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10,000 card-free frames: twenty rooms of 500 frames, each with card-like pictures that
// are no target.
void BM_FalseReports(benchmark::State& state) {
  cv::setNumThreads(1);
  int found = 0, frames = 0;
  double ms = 0;
  for (auto _ : state) {
    auto tracker = makeTracker(26, work / "cache");
    for (int room = 0; room < 20; ++room) {
      cards::SceneSpec spec = cards::makeCase(cards::Case::Empty, targets(26).pictures, 9000 + room);
      const Run run = track(*tracker, render(spec, 500));
      found += run.foundEvents;
      frames += int(run.ms.size());
      ms += mean(run.ms) * double(run.ms.size());
    }
  }
  state.counters["frames"] = frames;
  state.counters["found_events"] = found;
  state.counters["ms_per_frame"] = ms / frames;
}
BENCHMARK(BM_FalseReports)->Iterations(1)->Unit(benchmark::kSecond);

// The cost of a frame with 26 targets and with 1,000, in the same run: a hand-held card
// (found, then followed with a quick look for new cards every third frame) and an empty room
// (a look every frame).
void BM_Scale(benchmark::State& state) {
  cv::setNumThreads(1);
  const auto held = render(cards::makeCase(cards::Case::Handheld, targets(26).pictures, 31), sequenceFrames);
  const auto empty = render(cards::makeCase(cards::Case::Empty, targets(26).pictures, 32), sequenceFrames);
  std::map<std::size_t, std::pair<double, double>> ms;
  std::map<std::size_t, double> tracked;
  for (auto _ : state)
    for (std::size_t n : {std::size_t(26), std::size_t(1000)}) {
      auto tracker = makeTracker(n, work / "cache");
      const Run a = track(*tracker, held);
      ms[n].first = mean(a.ms, 1);
      tracked[n] = 100 * a.quality.trackedShare();
      ms[n].second = mean(track(*tracker, empty).ms, 1);
    }
  state.counters["held_ms_26"] = ms[26].first;
  state.counters["held_ms_1000"] = ms[1000].first;
  state.counters["held_ratio"] = ms[1000].first / ms[26].first;
  state.counters["held_tracked_pct_1000"] = tracked[1000];
  state.counters["empty_ms_26"] = ms[26].second;
  state.counters["empty_ms_1000"] = ms[1000].second;
  state.counters["empty_ratio"] = ms[1000].second / ms[26].second;
}
BENCHMARK(BM_Scale)->Iterations(1)->Unit(benchmark::kSecond);

// The database of 1,000 pictures built from nothing (models and index), on one thread
// or on every core, then loaded from its cache by a new tracker.
void BM_Database1000(benchmark::State& state) {
  cv::setNumThreads(1);
  const unsigned threads = unsigned(state.range(0));
  const fs::path cache = work / ("fresh-cache-" + std::to_string(threads));
  double build = 0, load = 0;
  targets(1000);
  for (auto _ : state) {
    fs::remove_all(cache);
    auto t0 = clock_type::now();
    makeTracker(1000, cache, threads);
    build = secondsSince(t0);
    t0 = clock_type::now();
    makeTracker(1000, cache, 1);
    load = secondsSince(t0);
  }
  state.SetLabel(threads ? std::to_string(threads) + " thread(s)" : "every core");
  state.counters["build_s"] = build;
  state.counters["load_s"] = load;
}
BENCHMARK(BM_Database1000)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A scene's start: 26 targets added one a frame from a warm cache, then the first frame
// with all of them in the index.
void BM_SceneStart26(benchmark::State& state) {
  cv::setNumThreads(1);
  makeTracker(26, work / "cache");  // warm the cache
  const auto frames = render(cards::makeCase(cards::Case::Still, targets(26).pictures, 41), 30);
  double ready = 0, found = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    platform::OpenCvImageTracker::Options o;
    o.cacheDir = work / "cache";
    o.log = [](const std::string&) {};
    platform::OpenCvImageTracker tracker(o);
    int f = 0;
    for (const auto& s : targets(26).specs) {
      tracker.addImageTarget(s.name, s.picturePath, s.size);
      tracker.track(platform::frameFromMat(frames[std::size_t(f)].image, f, f / 30.0));
      ++f;
    }
    ready = secondsSince(t0);
    for (eng::TargetEvent e; found == 0 && f < int(frames.size()); ++f) {
      tracker.track(platform::frameFromMat(frames[std::size_t(f)].image, f, f / 30.0));
      while (tracker.pollEvent(e)) found = secondsSince(t0);
    }
  }
  state.counters["all_added_s"] = ready;
  state.counters["first_found_s"] = found;
}
BENCHMARK(BM_SceneStart26)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a first attempt does: ORB (1,000 features) every frame, brute-force kNN against
// every target with a ratio test, RANSAC homography, no tracking.
void BM_PlainPipeline(benchmark::State& state) {
  cv::setNumThreads(1);
  const TargetSet& set = targets(26);
  auto orb = cv::ORB::create(1000);
  std::vector<cv::Mat> descriptors;
  std::vector<std::vector<cv::KeyPoint>> keys;
  std::vector<double> shrink;  // the pictures at 400 pixels, near the size a card is seen at
  for (const auto& p : set.pictures) {
    cv::Mat grey, d;
    cv::cvtColor(p, grey, cv::COLOR_BGR2GRAY);
    shrink.push_back(400.0 / std::max(grey.cols, grey.rows));
    cv::resize(grey, grey, {}, shrink.back(), shrink.back(), cv::INTER_AREA);
    std::vector<cv::KeyPoint> k;
    orb->detectAndCompute(grey, cv::noArray(), k, d);
    keys.push_back(k);
    descriptors.push_back(d);
  }
  const auto frames = render(cards::makeCase(cards::Case::Handheld, set.pictures, 31), 20);
  cv::BFMatcher matcher(cv::NORM_HAMMING);
  std::vector<double> ms;
  cards::QualityMeter meter;
  for (auto _ : state) {
    for (const auto& frame : frames) {
      const auto t0 = clock_type::now();
      cv::Mat grey, d;
      cv::cvtColor(frame.image, grey, cv::COLOR_BGR2GRAY);
      std::vector<cv::KeyPoint> k;
      orb->detectAndCompute(grey, cv::noArray(), k, d);
      std::vector<cards::Reported> reported;
      for (std::size_t t = 0; t < descriptors.size(); ++t) {
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(d, descriptors[t], knn, 2);
        std::vector<cv::Point2f> from, to;
        for (const auto& m : knn)
          if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
            from.push_back(keys[t][m[0].trainIdx].pt);
            to.push_back(k[m[0].queryIdx].pt);
          }
        if (from.size() < 10) continue;
        std::vector<unsigned char> inlier;
        const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 5.0, inlier);
        if (h.empty() || std::count(inlier.begin(), inlier.end(), 1) < 10) continue;
        const cv::Size2f s(set.pictures[t].cols * float(shrink[t]), set.pictures[t].rows * float(shrink[t]));
        std::vector<cv::Point2f> c{{0, 0}, {s.width, 0}, {s.width, s.height}, {0, s.height}}, seen;
        cv::perspectiveTransform(c, seen, h);
        cards::Reported r{int(t), {}};
        std::copy(seen.begin(), seen.end(), r.corners.begin());
        reported.push_back(r);
      }
      ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
      meter.add(frame, reported);
    }
  }
  const cards::Quality q = meter.result();
  state.counters["ms_per_frame"] = mean(ms);
  state.counters["tracked_pct"] = 100 * q.trackedShare();
  state.counters["corner_err_px"] = q.meanError;
  state.counters["wrong_reports"] = q.wrongReports;
}
BENCHMARK(BM_PlainPipeline)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
