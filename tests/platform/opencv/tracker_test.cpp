// The tracker on generated sequences with known corners: found, followed, lost, the limit,
// occlusion, an empty room, the pose's frames, frames of every shape, determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/opencv/pose.h"
#include "tests/platform/opencv/helpers.h"

namespace {

using namespace trackertest;
using Kind = eng::TargetEvent::Kind;

struct CaseExpectation {
  cards::Case kind;
  int frames;
  double minTracked;  // share of the frames the card is in view
  double maxError;    // pixels, mean corner distance
};

class TrackedCase : public ::testing::TestWithParam<CaseExpectation> {};

// A card that comes into view is found within three frames and followed closely.
TEST_P(TrackedCase, FoundWithinThreeFramesAndFollowed) {
  const CaseExpectation c = GetParam();
  auto tracker = makeTracker();
  const SequenceRun r = run(*tracker, cards::makeCase(c.kind, targets().pictures, 7), c.frames / slowdown);
  SCOPED_TRACE(cards::caseName(c.kind));
  EXPECT_LE(r.quality.worstFoundAfter, 3);
  // the frames before it is found weigh more in the sanitizers' shorter runs
  const int frames = c.frames / slowdown;
  EXPECT_GE(r.quality.trackedShare(), std::min(c.minTracked, (frames - 3.0) / frames));
  EXPECT_LT(r.quality.meanError, c.maxError);
  EXPECT_EQ(r.quality.wrongReports, 0);
  EXPECT_EQ(countEvents(r, Kind::Found), 1);
  EXPECT_EQ(countEvents(r, Kind::Lost), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackedCase,
                         ::testing::Values(CaseExpectation{cards::Case::Handheld, 90, 0.95, 3},
                                           CaseExpectation{cards::Case::Tilt60, 60, 0.95, 3},
                                           CaseExpectation{cards::Case::Small, 60, 0.95, 3},
                                           CaseExpectation{cards::Case::Dim, 60, 0.95, 3},
                                           CaseExpectation{cards::Case::Occluded, 60, 0.85, 3}),
                         [](const auto& info) { return std::string(cards::caseName(info.param.kind)); });

// What a webcam adds: larger frames, a wide lens's bending (given as its calibration), a
// rolling shutter, MJPEG blocks, hunting exposure, a dim room's noise, a glossy print.
struct WebcamExpectation {
  cards::Case kind;
  cv::Size size;
};

class ThroughAWebcam : public ::testing::TestWithParam<WebcamExpectation> {};

TEST_P(ThroughAWebcam, FoundFollowedAndPlacedRight) {
  const WebcamExpectation c = GetParam();
  const cards::SceneSpec spec = cards::atSize(cards::makeCase(c.kind, targets().pictures, 7), c.size);
  auto tracker = makeTracker();
  tracker->setIntrinsics(intrinsicsOf(spec));
  const int frames = 90 / slowdown;
  const SequenceRun r = run(*tracker, spec, frames);
  EXPECT_LE(r.quality.worstFoundAfter, 3);
  EXPECT_GE(r.quality.trackedShare(), std::min(0.98, (frames - 3.0) / frames));
  EXPECT_LT(r.quality.meanError, 3);  // pixels of the input
  EXPECT_EQ(r.quality.wrongReports, 0);
  EXPECT_EQ(countEvents(r, Kind::Found), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThroughAWebcam,
                         ::testing::Values(WebcamExpectation{cards::Case::Lens, {640, 480}},
                                           WebcamExpectation{cards::Case::Lens, {1920, 1080}},
                                           WebcamExpectation{cards::Case::Rolling, {640, 480}},
                                           WebcamExpectation{cards::Case::Mjpeg, {1280, 720}},
                                           WebcamExpectation{cards::Case::Hunting, {640, 480}},
                                           WebcamExpectation{cards::Case::Noisy, {640, 480}},
                                           WebcamExpectation{cards::Case::Glossy, {640, 480}},
                                           WebcamExpectation{cards::Case::Handheld, {1920, 1080}}),
                         [](const auto& info) {
                           return std::string(cards::caseName(info.param.kind)) + std::to_string(info.param.size.width);
                         });

// The pose through a bent lens is the card's true one, as it is without a lens.
TEST(Tracker, PoseThroughABentLens) {
  cards::SceneSpec spec = cards::makeCase(cards::Case::Lens, targets().pictures, 3);
  spec.cards[0].motion.wobble = {};
  spec.cards[0].motion.centre = {0.07, 0.04, 0.3};  // off the axis, where the lens bends most
  auto tracker = makeTracker();
  tracker->setIntrinsics(intrinsicsOf(spec));
  cards::SceneRenderer renderer(spec);
  for (int f = 0; f < 8; ++f) tracker->track(frameOf(renderer.render(f), f));
  ASSERT_EQ(tracker->tracked().size(), 1u);
  const eng::TrackedTarget t = tracker->tracked()[0];
  const cards::Pose truth = cards::poseAt(spec.cards[0].motion, 7);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.cameraFromTarget[3][i] * spec.cards[0].width, truth.translation[i], 0.005);
  const auto corners = renderer.render(7).cards.at(0).corners;
  for (int i = 0; i < 4; ++i) EXPECT_LT(cv::norm(cv::Point2f(t.corners[i].x, t.corners[i].y) - corners[i]), 3) << i;
}

// A child lays every card out on the table and sweeps the camera over them, a dozen in
// view at times and the limit six: the six most in view are followed, each found within
// three frames of being among them.
TEST(Tracker, TableOfEveryCard) {
  auto tracker = makeTracker(nullptr, manyTargets());
  const int frames = 300 / slowdown;
  const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Table, manyTargets().pictures, 5), frames,
                            cards::QualityMeter(10, 6, 0.1));
  std::size_t most = 0;
  for (const auto& f : r.frames) most = std::max(most, f.size());
  EXPECT_EQ(most, 6u);
  EXPECT_GT(r.quality.framesInView, frames * 2);  // two to four cards at a time are a tenth of the frame
  EXPECT_LE(r.quality.worstFoundAfter, 3);
  EXPECT_EQ(r.quality.neverFound, 0);
  EXPECT_GE(r.quality.trackedShare(), 0.98);
  EXPECT_LT(r.quality.meanError, 3);
  EXPECT_EQ(r.quality.wrongReports, 0);
}

// The camera pans away from a card and back, again and again: the card is found again
// within two frames of showing 30 % of itself.
TEST(Tracker, ReturningCardFoundWithinTwoFramesOfShowingAThird) {
  cards::SceneSpec spec = cards::makeCase(cards::Case::Handheld, targets().pictures, 4);
  spec.cards[0].motion.wobble = {0.22, 0.01, 0.01};  // a pan to and fro, up to 16 pixels a frame
  spec.cards[0].motion.wobblePeriod = 120;
  spec.cards[0].motion.tiltWobble = 0;
  spec.cards[0].motion.rollSpeed = 0;
  auto tracker = makeTracker();
  cards::SceneRenderer renderer(spec);
  int returns = 0, worst = 0, since = -1;
  double before = 0;
  for (int f = 0; f < 360 / slowdown; ++f) {
    const cards::SceneFrame frame = renderer.render(f);
    tracker->track(frameOf(frame, f));
    const double shown = frame.cards.empty() ? 0 : frame.cards[0].inFrame;
    if (shown >= 0.3 && before < 0.3 && f > 0) since = f;
    before = shown;
    if (since < 0) continue;
    const auto seen = reported(*tracker);
    if (!seen.empty() && cards::cornerError(seen[0].corners, frame.cards[0].corners) < 10) {
      worst = std::max(worst, f - since);
      ++returns;
      since = -1;
    } else if (f - since > 10) {
      ADD_FAILURE() << "not found again by frame " << f;
      since = -1;
    }
  }
  EXPECT_GE(returns, 3 / slowdown);
  EXPECT_LE(worst, 2);
}

// A tilted card the camera pans away from, across each edge of the frame: while it is
// reported its corners stay on it, the ones outside the frame too (a few points in a strip
// of it let a fit tilt about the strip), and it is reported until little of it shows.
TEST(Tracker, CardLeavingAcrossTheEdgeKeepsItsCorners) {
  const cv::Vec3d ways[] = {{0.004, 0, 0}, {-0.004, 0, 0}, {0, 0.003, 0}, {0.003, -0.002, 0}};
  for (const cv::Vec3d& way : ways) {
    cards::SceneSpec spec = cards::makeCase(cards::Case::Still, targets().pictures, 3);
    spec.cards[0].motion.velocity = way;
    spec.cards[0].motion.tilt = 40;
    spec.cards[0].motion.tiltAxis = 70;
    auto tracker = makeTracker();
    cards::SceneRenderer renderer(spec);
    double worst = 0, lastShown = 1;
    for (int f = 0; f < 70; ++f) {  // not shortened under the sanitizers: it must reach the edge
      const cards::SceneFrame frame = renderer.render(f);
      tracker->track(frameOf(frame, f));
      const auto seen = reported(*tracker);
      if (frame.cards.empty()) break;
      if (seen.empty()) continue;
      worst = std::max(worst, cards::cornerError(seen[0].corners, frame.cards[0].corners));
      lastShown = frame.cards[0].inFrame;
    }
    SCOPED_TRACE(::testing::Message() << way);
    EXPECT_LT(worst, 4);
    EXPECT_LT(lastShown, 0.35);
  }
}

// A shipped card on a glossy print, its highlight hiding part of the detail the picture
// is aligned by: still reported in the video's first frame.
TEST(Tracker, GlossyShippedCardInTheFirstFrameIsReportedInIt) {
  const fs::path folder = fs::path(SORVIK_BINARY_DIR) / "content-extra" / "work" / "cards";
  if (!fs::exists(folder)) GTEST_SKIP() << "the build made no content";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  platform::OpenCvImageTracker::Options o;
  o.cacheDir = cacheDir();
  o.log = [](const std::string&) {};
  platform::OpenCvImageTracker tracker(o);
  std::vector<platform::OpenCvImageTracker::TargetSpec> specs;
  for (const auto& f : files) specs.push_back({f.stem().string(), f.string(), 1.0f});
  tracker.addImageTargets(specs);
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Glossy, {cv::imread(files[0].string())}, 27);
  const cards::SceneFrame first = cards::SceneRenderer(spec).render(0);
  tracker.track(frameOf(first, 0));
  ASSERT_EQ(tracker.tracked().size(), 1u);
  EXPECT_EQ(tracker.tracked()[0].name, files[0].stem().string());
  std::array<cv::Point2f, 4> corners;
  for (int i = 0; i < 4; ++i) corners[i] = {tracker.tracked()[0].corners[i].x, tracker.tracked()[0].corners[i].y};
  EXPECT_LT(cards::cornerError(corners, first.cards[0].corners), 3);
}

// A card in view when the video starts is reported with the first frame, not the second.
TEST(Tracker, CardInTheFirstFrameIsReportedInIt) {
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Still, targets().pictures, 3);
  auto tracker = makeTracker();
  const cards::SceneFrame first = cards::SceneRenderer(spec).render(0);
  tracker->track(frameOf(first, 0));
  eng::TargetEvent e;
  ASSERT_TRUE(tracker->pollEvent(e));
  EXPECT_EQ(e.kind, Kind::Found);
  EXPECT_EQ(e.frame, 0);
  const auto seen = reported(*tracker);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LT(cards::cornerError(seen[0].corners, first.cards[0].corners), 3);
}

// A card swung fast, blurred by about 14 pixels, is found in its first frames, not only
// once it slows down: the look for cards reads most of its features on the halved frame.
TEST(Tracker, FastSwungCardFoundWithinThreeFrames) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    auto tracker = makeTracker();
    const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Fast, targets().pictures, seed), 12);
    EXPECT_GT(r.quality.framesTracked, 0) << "seed " << seed;
    EXPECT_LE(r.quality.worstFoundAfter, 3) << "seed " << seed;
    EXPECT_EQ(r.quality.wrongReports, 0) << "seed " << seed;
  }
}

// While one card is followed the tracker looks for others less often and more cheaply:
// a card that comes into view beside it (small, tilted 60 degrees, turned) is still found
// within three frames, at whatever phase of those looks it arrives.
TEST(Tracker, CardBesideAFollowedOneFoundWithinThreeFrames) {
  auto tracker = makeTracker();
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Joining, targets().pictures, 6);
  const int frames = 225 / slowdown;
  const SequenceRun r = run(*tracker, spec, frames);
  EXPECT_LE(r.quality.worstFoundAfter, 3);
  EXPECT_EQ(r.quality.wrongReports, 0);
  int arrivals = 0;
  for (const auto& c : spec.cards) arrivals += c.motion.first < frames - 4;
  EXPECT_EQ(countEvents(r, Kind::Found), arrivals);
  for (const auto& e : r.events) EXPECT_FALSE(e.kind == Kind::Lost && e.name == "card0") << e.frame;
}

// A card held still and then jerked aside within one frame: it is followed through the
// jump, not lost and found again (still cards are followed on the coarser levels only).
TEST(Tracker, StillCardJerkedAsideIsFollowedThroughTheJump) {
  auto tracker = makeTracker();
  cards::SceneRenderer renderer(cards::makeCase(cards::Case::Still, targets().pictures, 3));
  cards::QualityMeter meter;
  SequenceRun r;
  const int jumpAt = 20, frames = 30;
  const cv::Point2f jump(48, 20);
  for (int f = 0; f < frames; ++f) {
    cards::SceneFrame frame = renderer.render(f);
    if (f >= jumpAt) {
      const cv::Matx23d shift(1, 0, jump.x, 0, 1, jump.y);
      cv::warpAffine(frame.image, frame.image, shift, frame.image.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
      for (auto& c : frame.cards)
        for (auto& p : c.corners) p += jump;
    }
    tracker->track(frameOf(frame, f));
    for (eng::TargetEvent e; tracker->pollEvent(e);) r.events.push_back(e);
    meter.add(frame, reported(*tracker));
  }
  r.quality = meter.result();
  EXPECT_EQ(countEvents(r, Kind::Found), 1);
  EXPECT_EQ(countEvents(r, Kind::Lost), 0);
  EXPECT_EQ(r.quality.wrongReports, 0);
}

TEST(Tracker, StillCardHardlyJitters) {
  auto tracker = makeTracker();
  const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Still, targets().pictures, 3), 60 / slowdown);
  EXPECT_GT(r.quality.framesTracked, 0);
  EXPECT_LT(r.quality.jitterRms, 0.3);
}

// A card slides out of the view, another is taken away at once, the first comes back:
// each loss is reported within two frames, and the return is found again.
TEST(Tracker, LostWithinTwoFramesAndFoundAgain) {
  auto tracker = makeTracker();
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Leaving, targets().pictures, 5);
  const SequenceRun r = run(*tracker, spec, 260);
  auto lostAt = [&](const std::string& name, std::int64_t after) {
    for (const auto& e : r.events)
      if (e.kind == Kind::Lost && e.name == name && e.frame > after) return e.frame;
    return std::int64_t(-1);
  };
  const int takenAway = spec.cards[1].motion.last;  // card1 is gone from the next frame on
  const std::int64_t lost1 = lostAt("card1", takenAway - 10);
  ASSERT_GE(lost1, 0);
  EXPECT_LE(lost1, takenAway + 2);
  // card0 has left on the right by frame 200 (its last); it is lost before it is gone
  const std::int64_t lost0 = lostAt("card0", 100);
  ASSERT_GE(lost0, 0);
  EXPECT_LE(lost0, spec.cards[0].motion.last + 2);
  bool foundAgain = false;
  for (const auto& e : r.events) foundAgain |= e.kind == Kind::Found && e.name == "card0" && e.frame >= 230;
  EXPECT_TRUE(foundAgain);
  EXPECT_LE(r.quality.wrongReports, 2);  // the frame or two before a loss is reported
}

// A card slides behind a nearer one and out the other side: it is followed while much of it
// shows (the other card's picture is no reason to doubt it), and reported again as soon as
// half of it is out.
TEST(Tracker, CardPassingBehindAnotherIsFollowedAndFoundAgain) {
  cards::SceneSpec spec = cards::makeCase(cards::Case::Leaving, targets().pictures, 5);
  spec.cards.resize(2);
  spec.cards[0].motion.centre = {-0.14, 0, 0.32};
  spec.cards[0].motion.last = 1 << 30;
  spec.cards[1].motion.first = 0;
  spec.cards[1].motion.last = 1 << 30;
  auto tracker = makeTracker();
  const cards::SceneRenderer renderer(spec);
  bool found = false, cameOut = false;
  double showingWhenLost = -1;
  for (int f = 0; f < 72; ++f) {
    const cards::SceneFrame frame = renderer.render(f);
    tracker->track(frameOf(frame, f));
    const auto& truth = frame.cards.at(0);
    ASSERT_EQ(truth.card, 0);
    for (eng::TargetEvent e; tracker->pollEvent(e);)
      if (e.kind == Kind::Lost && e.name == "card0" && showingWhenLost < 0) showingWhenLost = truth.visible;
    bool shown = false;
    for (const auto& r : reported(*tracker))
      shown |= r.target == 0 && cards::cornerError(r.corners, truth.corners) < 10;
    found |= shown;
    if (found && showingWhenLost >= 0 && truth.visible >= 0.5) {
      EXPECT_TRUE(shown) << "frame " << f << ", visible " << truth.visible;
      cameOut = true;
    }
  }
  ASSERT_TRUE(found);
  // it did go out of sight, after less than two fifths of it showed
  EXPECT_GE(showingWhenLost, 0);
  EXPECT_LT(showingWhenLost, 0.4);
  EXPECT_TRUE(cameOut);
}

TEST(Tracker, EmptyRoomReportsNothing) {
  auto tracker = makeTracker();
  for (int room = 0; room < 3; ++room) {
    const SequenceRun r =
        run(*tracker, cards::makeCase(cards::Case::Empty, targets().pictures, 300 + room), 100 / slowdown);
    EXPECT_TRUE(r.events.empty()) << "room " << room << ": " << r.events.front().name;
  }
}

// Six cards in view: all six followed, never more than the limit, and a lower limit
// drops the cards above it with a lost report each.
TEST(Tracker, SixCardsAndTheLimit) {
  for (int limit : {6, 3}) {
    SCOPED_TRACE(limit);
    auto tracker = makeTracker();
    tracker->setMaxTracked(limit);
    const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Six, targets().pictures, 9), 40 / slowdown);
    std::size_t most = 0;
    for (const auto& f : r.frames) most = std::max(most, f.size());
    EXPECT_EQ(most, std::size_t(limit));
    EXPECT_EQ(countEvents(r, Kind::Found), limit);
    EXPECT_EQ(r.frames.back().size(), std::size_t(limit));
  }
  auto tracker = makeTracker();
  const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Six, targets().pictures, 9), 20);
  ASSERT_EQ(tracker->tracked().size(), 6u);
  tracker->setMaxTracked(2);
  tracker->update();
  int lost = 0;
  for (eng::TargetEvent e; tracker->pollEvent(e);) lost += e.kind == Kind::Lost;
  EXPECT_EQ(lost, 4);
  EXPECT_EQ(tracker->tracked().size(), 2u);
  EXPECT_EQ(tracker->maxTracked(), 2);
}

// The pose maps the target's frame (origin at the picture's centre, x right, y down, units
// of the picture's width) to the camera's (x right, y down, z forward).
TEST(Tracker, PoseIsCameraFromTargetInTheDocumentedFrames) {
  auto tracker = makeTracker();
  cards::SceneSpec spec = cards::makeCase(cards::Case::Still, targets().pictures, 3);
  spec.noise = 1;
  cards::SceneRenderer renderer(spec);
  for (int f = 0; f < 12; ++f) tracker->track(frameOf(renderer.render(f), f));
  ASSERT_EQ(tracker->tracked().size(), 1u);
  const eng::TrackedTarget t = tracker->tracked()[0];
  const cards::Pose truth = cards::poseAt(spec.cards[0].motion, 11);
  const double unit = spec.cards[0].width;  // metres per target unit (size 1 = the width)
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.cameraFromTarget[3][i] * unit, truth.translation[i], 0.01) << i;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) EXPECT_NEAR(t.cameraFromTarget[col][row], truth.rotation(row, col), 0.03);
  EXPECT_NEAR(t.extent.y / t.extent.x, 1.25, 1e-4);
  // the picture's top-left corner projects onto the reported top-left corner
  const eng::CameraIntrinsics k = tracker->intrinsics();
  const eng::Vec4 p = t.cameraFromTarget * eng::Vec4(-0.5f * t.extent.x, -0.5f * t.extent.y, 0, 1);
  EXPECT_NEAR(k.fx * p.x / p.z + k.cx, t.corners[0].x, 1.0);
  EXPECT_NEAR(k.fy * p.y / p.z + k.cy, t.corners[0].y, 1.0);
}

TEST(Tracker, SameFramesGiveTheSameResults) {
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Handheld, targets().pictures, 4);
  auto a = makeTracker(), b = makeTracker();
  const SequenceRun ra = run(*a, spec, 30 / slowdown), rb = run(*b, spec, 30 / slowdown);
  ASSERT_EQ(ra.frames.size(), rb.frames.size());
  for (std::size_t f = 0; f < ra.frames.size(); ++f) {
    ASSERT_EQ(ra.frames[f].size(), rb.frames[f].size()) << f;
    for (std::size_t i = 0; i < ra.frames[f].size(); ++i)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(ra.frames[f][i].corners[c], rb.frames[f][i].corners[c]);
  }
}

// Frames of every shape the camera may give: the corners come in the frame's own pixels.
TEST(Tracker, GreyColourHugeAndTinyFrames) {
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Still, targets().pictures, 3);
  cards::SceneRenderer renderer(spec);
  auto follow = [&](auto convert) {
    auto tracker = makeTracker();
    for (int f = 0; f < 6; ++f) tracker->track(convert(renderer.render(f), f));
    return tracker->tracked();
  };
  const auto truth = renderer.render(5).cards[0].corners;
  const auto grey = follow([](const cards::SceneFrame& s, int f) {
    cv::Mat g;
    cv::cvtColor(s.image, g, cv::COLOR_BGR2GRAY);
    return platform::frameFromMat(g, f, f / 30.0);
  });
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_NEAR(grey[0].corners[0].x, truth[0].x, 2);
  const auto huge = follow([](const cards::SceneFrame& s, int f) {
    cv::Mat big;
    cv::resize(s.image, big, {}, 4, 4, cv::INTER_LINEAR);
    return platform::frameFromMat(big, f, f / 30.0);
  });
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_NEAR(huge[0].corners[2].x, truth[2].x * 4, 8);
  EXPECT_NEAR(huge[0].corners[2].y, truth[2].y * 4, 8);
  const auto tiny = follow([](const cards::SceneFrame& s, int f) {
    cv::Mat t;
    cv::resize(s.image, t, {8, 6}, 0, 0, cv::INTER_AREA);
    return platform::frameFromMat(t, f, f / 30.0);
  });
  EXPECT_TRUE(tiny.empty());
}

TEST(Tracker, MalformedFramesAreSkippedAndSaidOnce) {
  Logged logged;
  auto tracker = makeTracker(&logged);
  auto broken = std::make_shared<eng::CameraFrame>();
  broken->width = 640;
  broken->height = 480;
  broken->channels = 3;
  broken->pixels.resize(100);  // far fewer than 640 x 480 x 3
  for (int i = 0; i < 3; ++i) tracker->track(broken);
  auto empty = std::make_shared<eng::CameraFrame>();
  empty->width = 0;
  tracker->track(empty);
  tracker->track(nullptr);
  EXPECT_TRUE(tracker->tracked().empty());
  EXPECT_EQ(std::count_if(logged.lines.begin(), logged.lines.end(),
                          [](const std::string& l) { return l.find("malformed") != std::string::npos; }),
            1);
}

TEST(Pose, NoneForAnImpossibleQuad) {
  const eng::CameraIntrinsics k = eng::CameraIntrinsics::fromFieldOfView(640, 480, 60);
  EXPECT_FALSE(
      platform::poseFromCorners({eng::Vec2(1, 1), eng::Vec2(1, 1), eng::Vec2(1, 1), eng::Vec2(1, 1)}, {1, 1.25f}, k));
  EXPECT_FALSE(platform::poseFromCorners({eng::Vec2(0, 0), eng::Vec2(100, 0), eng::Vec2(100, 100), eng::Vec2(0, 100)},
                                         {1, 1}, {}));
}

}  // namespace
