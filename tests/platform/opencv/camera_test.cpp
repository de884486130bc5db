// Camera sources: a folder of frames, a video file, a webcam that is not there, the
// intrinsics from a calibration file; and the tracker following a camera.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/opencv/opencv_camera.h"
#include "tests/platform/opencv/helpers.h"

namespace {

using namespace trackertest;
using platform::OpenCvCamera;

OpenCvCamera::Options stepped(const fs::path& source, bool loop, Logged* logged = nullptr) {
  OpenCvCamera::Options o;
  o.source = source.string();
  o.live = false;
  o.loop = loop;
  o.log = [logged](const std::string& l) {
    if (logged) logged->lines.push_back(l);
  };
  return o;
}

// Frames 0..n-1 with their number written in, named so that a plain sort would misorder
// a numeric one (9 before 10 only because of the zero padding).
fs::path folderOfFrames(const std::string& name, int n) {
  const fs::path dir = freshDir(name);
  for (int i = 0; i < n; ++i) {
    cv::Mat m(48, 64, CV_8UC3, cv::Scalar(i * 20, 0, 0));
    char file[32];
    std::snprintf(file, sizeof file, "frame%03d.png", i);
    cv::imwrite((dir / file).string(), m);
  }
  return dir;
}

int blueOf(const eng::CameraFrame& f) { return f.pixels[2]; }  // RGB: blue is the third byte

TEST(Camera, FolderPlaysInNameOrderThenEnds) {
  const fs::path dir = folderOfFrames("frames", 4);
  std::ofstream(dir / "notes.txt") << "not a frame";
  OpenCvCamera camera(stepped(dir, false));
  EXPECT_EQ(camera.error(), "");
  for (int i = 0; i < 4; ++i) {
    auto f = camera.frame();
    ASSERT_TRUE(f) << i;
    EXPECT_EQ(f->index, i);
    EXPECT_EQ(blueOf(*f), i * 20);
    EXPECT_EQ(f->width, 64);
    EXPECT_EQ(f->channels, 3);
    EXPECT_NEAR(f->time, i / 30.0, 1e-9);
  }
  EXPECT_FALSE(camera.frame());
  EXPECT_TRUE(camera.ended());
  EXPECT_EQ(camera.error(), "");
  const auto k = camera.intrinsics();
  EXPECT_EQ(k.width, 64);
  EXPECT_NEAR(k.cx, 32, 1e-9);
}

TEST(Camera, FolderLoopsWithItsClockGoingOn) {
  OpenCvCamera camera(stepped(folderOfFrames("loop", 3), true));
  double last = -1;
  for (int i = 0; i < 7; ++i) {
    auto f = camera.frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(blueOf(*f), (i % 3) * 20);
    EXPECT_GT(f->time, last);
    last = f->time;
  }
  EXPECT_FALSE(camera.ended());
}

TEST(Camera, BrokenFramesAreSkippedAndSaid) {
  const fs::path dir = folderOfFrames("broken", 3);
  std::ofstream(dir / "frame001.png", std::ios::trunc) << "garbage";
  Logged logged;
  OpenCvCamera camera(stepped(dir, false, &logged));
  std::vector<int> blues;
  while (auto f = camera.frame()) blues.push_back(blueOf(*f));
  EXPECT_EQ(blues, (std::vector<int>{0, 40}));
  ASSERT_EQ(logged.lines.size(), 1u);
  EXPECT_NE(logged.lines[0].find("frame001.png"), std::string::npos);
}

struct SourceCase {
  const char* name;
  std::string source;
  const char* says;
};

class UnusableSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(UnusableSource, SaysWhyAndGivesNoFrames) {
  Logged logged;
  const fs::path dir = freshDir(std::string("source-") + GetParam().name);
  std::ofstream(dir / "clip.mp4") << "no video at all";
  fs::create_directories(dir / "empty");
  std::string source = GetParam().source;
  if (source.rfind("@", 0) == 0) source = (dir / source.substr(1)).string();
  OpenCvCamera::Options o = stepped(source, true, &logged);
  OpenCvCamera camera(o);
  EXPECT_NE(camera.error().find(GetParam().says), std::string::npos) << camera.error();
  EXPECT_FALSE(camera.frame());
  EXPECT_FALSE(camera.waitFrame(-1, std::chrono::milliseconds(10)));
  EXPECT_EQ(logged.lines.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sources, UnusableSource,
                         ::testing::Values(SourceCase{"missing", "@nothing-here", "does not exist"},
                                           SourceCase{"emptyfolder", "@empty", "holds no PNG or JPEG"},
                                           SourceCase{"notavideo", "@clip.mp4", "cannot"},
                                           SourceCase{"nowebcam", "/dev/video97", "cannot be opened"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Camera, VideoFilePlaysItsFrames) {
  const fs::path dir = freshDir("video");
  const fs::path file = dir / "clip.avi";
  {
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, {64, 48});
    if (!writer.isOpened()) GTEST_SKIP() << "this OpenCV writes no MJPG video";
    for (int i = 0; i < 5; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 40 * i)));
  }
  OpenCvCamera camera(stepped(file, false));
  ASSERT_EQ(camera.error(), "");
  int n = 0;
  while (auto f = camera.frame()) {
    EXPECT_NEAR(f->pixels[0], 40 * n, 12);  // red, through JPEG
    EXPECT_NEAR(f->time, n / 25.0, 1e-6);
    ++n;
  }
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(camera.ended());
}

TEST(Camera, IntrinsicsFromCalibrationScaledToTheFrames) {
  const fs::path dir = folderOfFrames("calibrated", 1);
  const fs::path yaml = freshDir("yaml") / "camera.yml";
  {
    cv::FileStorage out(yaml.string(), cv::FileStorage::WRITE);
    out << "image_width" << 128 << "image_height" << 96;
    out << "camera_matrix" << cv::Mat(cv::Matx33d(100, 0, 63.5, 0, 110, 47.5, 0, 0, 1));
    out << "distortion_coefficients" << cv::Mat::zeros(5, 1, CV_64F);
  }
  OpenCvCamera::Options o = stepped(dir, false);
  o.intrinsicsFile = yaml.string();
  OpenCvCamera camera(o);
  ASSERT_TRUE(camera.frame());
  const auto k = camera.intrinsics();  // the frames are 64 x 48: half the calibration's size
  EXPECT_NEAR(k.fx, 50, 1e-9);
  EXPECT_NEAR(k.fy, 55, 1e-9);
  EXPECT_NEAR(k.cx, 32, 1e-9);  // 63.5 from the first pixel's centre is 64 from its corner
  EXPECT_NEAR(k.cy, 24, 1e-9);
  std::ofstream(yaml, std::ios::trunc) << "%YAML:1.0\nimage_width: [";
  std::string why;
  EXPECT_FALSE(platform::readCalibration(yaml.string(), &why));
  EXPECT_NE(why.find("camera.yml"), std::string::npos);
  Logged logged;
  OpenCvCamera fallback([&] {
    auto f = stepped(dir, false, &logged);
    f.intrinsicsFile = yaml.string();
    return f;
  }());
  ASSERT_TRUE(fallback.frame());
  EXPECT_NEAR(fallback.intrinsics().fx, 32 / std::tan(30 * 3.14159265358979 / 180), 1e-6);
  EXPECT_EQ(logged.lines.size(), 1u);
}

// A wide webcam's lens comes with its bending; a fuller model than k1 to k3 is refused
// rather than followed wrongly.
TEST(Camera, LensDistortionFromCalibration) {
  const fs::path yaml = freshDir("yaml-lens") / "lens.yml";
  auto write = [&](const cv::Mat& d) {
    cv::FileStorage out(yaml.string(), cv::FileStorage::WRITE);
    out << "image_width" << 640 << "image_height" << 480;
    out << "camera_matrix" << cv::Mat(cv::Matx33d(400, 0, 319.5, 0, 400, 239.5, 0, 0, 1));
    out << "distortion_coefficients" << d;
  };
  write(cv::Mat(cv::Matx<double, 1, 5>(-0.35, 0.12, 0.001, -0.002, 0.01)));
  std::string why;
  const auto k = platform::readCalibration(yaml.string(), &why);
  ASSERT_TRUE(k) << why;
  EXPECT_EQ(k->distortion, (std::array<double, 5>{-0.35, 0.12, 0.001, -0.002, 0.01}));
  EXPECT_EQ(k->scaledTo(1280, 960).distortion, k->distortion);  // over normalised coordinates
  write(cv::Mat(cv::Matx<double, 1, 8>(-0.35, 0.12, 0, 0, 0, 0.2, 0, 0)));
  EXPECT_FALSE(platform::readCalibration(yaml.string(), &why));
  EXPECT_NE(why.find("distortion_coefficients"), std::string::npos);
}

// Headless: one frame per update; on a thread of its own the main loop only collects.
TEST(TrackerWithCamera, SteppedAndInTheBackground) {
  const fs::path dir = freshDir("scene");
  cards::SceneRenderer renderer(cards::makeCase(cards::Case::Still, targets().pictures, 3));
  for (int i = 0; i < 12; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "%02d.png", i);
    cv::imwrite((dir / file).string(), renderer.render(i).image);
  }
  for (bool background : {false, true}) {
    SCOPED_TRACE(background);
    auto tracker = makeTracker();
    OpenCvCamera::Options o = stepped(dir, true);
    o.live = background;
    o.folderFramesPerSecond = 60;
    OpenCvCamera camera(o);
    tracker->setCamera(&camera, background);
    eng::TargetEvent found;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int updates = 0;
    while (found.name.empty() && std::chrono::steady_clock::now() < until) {
      tracker->update();
      ++updates;
      for (eng::TargetEvent e; tracker->pollEvent(e);) found = e;
      if (background) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(found.name, "card0");
    ASSERT_TRUE(tracker->frame());
    ASSERT_EQ(tracker->tracked().size(), 1u);
    if (!background) {
      EXPECT_LE(updates, 3);
      EXPECT_EQ(tracker->frame()->index, updates - 1);
    }
    EXPECT_TRUE(tracker->intrinsics().valid());
    tracker->setCamera(nullptr, false);
  }
}

}  // namespace
