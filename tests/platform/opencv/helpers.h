// Shared by the tracker's tests: generated targets on disk, a tracker that knows them, and
// a run of a generated sequence through it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "platform/opencv/frame_image.h"
#include "platform/opencv/opencv_image_tracker.h"
#include "tests/support/card_scenes.h"

namespace trackertest {

namespace fs = std::filesystem;

// Sanitizer builds run a dozen times slower: they follow shorter sequences.
#if defined(__SANITIZE_ADDRESS__)
constexpr int slowdown = 3;
#else
constexpr int slowdown = 1;
#endif

// Models are cached across the test processes of a build (they run side by side).
inline fs::path cacheDir() { return fs::path(SORVIK_BINARY_DIR) / "test-cache" / "tracker"; }

inline fs::path freshDir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("sorvik-tracker-test-" + std::to_string(::getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

constexpr int targetCount = 8;

// Eight card-like pictures named "card0" to "card7", as files and a target list.
struct Targets {
  std::vector<cv::Mat> pictures;
  std::vector<std::string> names;
  fs::path list;
};
inline const Targets& targets() {
  static const Targets t = [] {
    Targets t;
    for (int i = 0; i < targetCount; ++i) {
      t.pictures.push_back(cards::makeCardPicture(100 + i));
      t.names.push_back("card" + std::to_string(i));
    }
    t.list = cards::writeTargets(freshDir("targets"), t.pictures, t.names);
    return t;
  }();
  return t;
}

// Twenty-six card-like pictures, "card0" to "card25" (the first eight those above): a
// table with every card of the product.
inline const Targets& manyTargets() {
  static const Targets t = [] {
    Targets t;
    for (int i = 0; i < 26; ++i) {
      t.pictures.push_back(cards::makeCardPicture(100 + i));
      t.names.push_back("card" + std::to_string(i));
    }
    t.list = cards::writeTargets(freshDir("many-targets"), t.pictures, t.names);
    return t;
  }();
  return t;
}

struct Logged {
  std::vector<std::string> lines;
};

inline std::unique_ptr<platform::OpenCvImageTracker> makeTracker(Logged* logged = nullptr,
                                                                 const Targets& t = targets()) {
  cv::setNumThreads(1);
  platform::OpenCvImageTracker::Options o;
  o.cacheDir = cacheDir();
  o.log = [logged](const std::string& line) {
    if (logged) logged->lines.push_back(line);
  };
  auto tracker = std::make_unique<platform::OpenCvImageTracker>(o);
  for (const auto& e : tracker->readTargetList(t.list.string()).targets)
    EXPECT_EQ(tracker->addImageTarget(e.name, (t.list.parent_path() / e.meta).string(), e.size), "");
  return tracker;
}

inline std::shared_ptr<eng::CameraFrame> frameOf(const cards::SceneFrame& f, int index) {
  return platform::frameFromMat(f.image, index, index / 30.0);
}

inline std::vector<cards::Reported> reported(const platform::OpenCvImageTracker& t) {
  std::vector<cards::Reported> out;
  for (const auto& tt : t.tracked()) {
    cards::Reported r{std::stoi(tt.name.substr(4)), {}};
    for (int i = 0; i < 4; ++i) r.corners[i] = {tt.corners[i].x, tt.corners[i].y};
    out.push_back(r);
  }
  return out;
}

struct SequenceRun {
  cards::Quality quality;
  std::vector<eng::TargetEvent> events;
  std::vector<std::vector<cards::Reported>> frames;
};

// The lens a scene was rendered through, as a calibration gives it.
inline eng::CameraIntrinsics intrinsicsOf(const cards::SceneSpec& spec) {
  const cards::SceneRenderer r(spec);
  const cv::Matx33d k = r.cameraMatrix();
  return {k(0, 0), k(1, 1), k(0, 2), k(1, 2), spec.frameSize.width, spec.frameSize.height, spec.distortion};
}

inline SequenceRun run(platform::OpenCvImageTracker& tracker, const cards::SceneSpec& spec, int frames,
                       cards::QualityMeter meter = cards::QualityMeter()) {
  SequenceRun r;
  cards::SceneRenderer renderer(spec);
  for (int f = 0; f < frames; ++f) {
    const cards::SceneFrame frame = renderer.render(f);
    tracker.track(frameOf(frame, f));
    for (eng::TargetEvent e; tracker.pollEvent(e);) r.events.push_back(e);
    r.frames.push_back(reported(tracker));
    meter.add(frame, r.frames.back());
  }
  r.quality = meter.result();
  return r;
}

inline int countEvents(const SequenceRun& r, eng::TargetEvent::Kind kind) {
  int n = 0;
  for (const auto& e : r.events) n += e.kind == kind;
  return n;
}

}  // namespace trackertest
