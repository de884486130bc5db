// Camera sources: a folder of frames, a video file, a webcam that is not there, the
// intrinsics from a calibration file; and the tracker following a camera.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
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
  ASSERT_EQ(logged.lines.size(), 2u);
  EXPECT_EQ(logged.lines[0], "camera: folder " + dir.string() + " (3 frames)");
  EXPECT_NE(logged.lines[1].find("frame001.png"), std::string::npos);
}

// A frame past 4096 on a side is refused once with a line, and not decoded again at each loop.
TEST(Camera, OversizedFramesAreSkippedAndSaidOnce) {
  const fs::path dir = folderOfFrames("oversized", 2);
  cv::imwrite((dir / "frame000b.png").string(), cv::Mat(8, 4097, CV_8UC3, cv::Scalar(0, 0, 0)));
  Logged logged;
  OpenCvCamera camera(stepped(dir, true, &logged));
  std::vector<int> widths;
  for (int i = 0; i < 6; ++i) {
    auto f = camera.frame();
    ASSERT_TRUE(f) << i;
    widths.push_back(f->width);
  }
  EXPECT_EQ(widths, std::vector<int>(6, 64));
  ASSERT_EQ(logged.lines.size(), 2u);
  EXPECT_NE(logged.lines[1].find("frame000b.png is 4097x8 pixels"), std::string::npos) << logged.lines[1];
}

// A looping video or folder that is gone when it should start again has failed, in one
// line: it has not ended, and its last frame is not shown on.
TEST(Camera, ALoopingSourceThatIsGoneHasFailed) {
  const fs::path dir = freshDir("gone");
  const fs::path video = dir / "clip.avi";
  {
    cv::VideoWriter writer(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, {64, 48});
    for (int i = 0; writer.isOpened() && i < 3; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 40)));
  }
  std::vector<fs::path> sources{folderOfFrames("gone-folder", 3)};
  std::error_code ec;
  if (const auto size = fs::file_size(video, ec); !ec && size > 0) sources.push_back(video);
  for (const fs::path& source : sources) {
    SCOPED_TRACE(source);
    Logged logged;
    OpenCvCamera camera(stepped(source, true, &logged));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(camera.frame()) << i;
    fs::remove_all(source);
    EXPECT_FALSE(camera.frame());
    EXPECT_NE(camera.error().find("cannot be opened again"), std::string::npos) << camera.error();
    EXPECT_FALSE(camera.ended());
    EXPECT_EQ(logged.lines.size(), 2u) << "what was opened, then why it stopped";
  }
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
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);  // opened, it would wait for a writer for ever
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
                                           SourceCase{"fifo", "@pipe", "is not a video file, a folder"},
                                           SourceCase{"nowebcam", "/dev/video97", "does not exist"},
                                           SourceCase{"notawebcam", "/dev/null", "cannot be opened"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Live, the caller does not wait for the opening: it learns how it went from error().
TEST(Camera, ALiveCameraOpensOnItsOwnThread) {
  const fs::path pipe = freshDir("live-fifo") / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& source : {pipe, folderOfFrames("live", 2)}) {
    Logged logged;
    OpenCvCamera::Options o = stepped(source, true, &logged);
    o.live = true;
    OpenCvCamera camera(o);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (camera.error().empty() && !camera.frame() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (source == pipe) {
      EXPECT_NE(camera.error().find("is not a video file"), std::string::npos) << camera.error();
    } else {
      EXPECT_EQ(camera.error(), "");
      EXPECT_TRUE(camera.frame());
      EXPECT_EQ(camera.description(), "folder " + source.string() + " (2 frames)");
    }
    camera.flushLog();  // the thread's lines reach the log once a frame, as the engine asks
    EXPECT_EQ(logged.lines.size(), 1u);
  }
}

// A source that has not opened within the time limit has failed, and stays so when it
// opens after all; a camera dropped while its source opens does not wait for it. Listing
// a folder of 20,000 frames takes milliseconds, a limit of 0 is up at once.
TEST(Camera, ALiveSourceThatDoesNotOpenInTimeHasFailed) {
  const fs::path dir = freshDir("slow-folder");
  for (int i = 0; i < 20000; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".png"));
  Logged logged;
  OpenCvCamera::Options o = stepped(dir, true, &logged);
  o.live = true;
  o.openTimeout = std::chrono::milliseconds(0);
  {
    OpenCvCamera camera(o);
    EXPECT_EQ(camera.error(), "camera: " + dir.string() + " gave no answer within 0 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it has opened by now
    EXPECT_FALSE(camera.frame());
    EXPECT_NE(camera.error().find("gave no answer"), std::string::npos);
  }
  EXPECT_EQ(logged.lines.size(), 1u) << "not what opened too late";
  OpenCvCamera dropped(o);  // and gone before its folder is read
}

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
  ASSERT_EQ(logged.lines.size(), 2u);  // the lens refused, then what was opened
  EXPECT_NE(logged.lines[0].find("using a default field of view"), std::string::npos);
}

struct LensCase {
  const char* name;
  std::string text;  // empty: a FIFO in its place
  const char* says;
};

std::string lens(const std::string& matrix, int width = 128) {
  return "%YAML:1.0\nimage_width: " + std::to_string(width) +
         "\nimage_height: 96\ncamera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n   data: [ " + matrix +
         " ]\n";
}

class LensFile : public ::testing::TestWithParam<LensCase> {};

// Refused with a reason that names the file, without a reader that overflows its stack,
// waits for a writer or goes round for ever, and never with a lens no frame can be seen
// through.
TEST_P(LensFile, IsRefusedWithAReason) {
  const fs::path file = freshDir(std::string("lens-") + GetParam().name) / "camera.yml";
  if (GetParam().text.empty()) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  else std::ofstream(file, std::ios::binary) << GetParam().text;
  std::string why;
  EXPECT_FALSE(platform::readCalibration(file.string(), &why));
  const std::size_t named = why.find(file.string());
  ASSERT_NE(named, std::string::npos) << why;
  EXPECT_NE(why.find(GetParam().says, named + file.string().size()), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LensFile,
    ::testing::Values(
        LensCase{"nested", "%YAML:1.0\nx: " + std::string(50000, '['), "brackets"},
        LensCase{"nestedblocks",
                 "%YAML:1.0\nx: " +
                     [] {
                       std::string s;
                       for (int i = 0; i < 50000; ++i) s += "- ";
                       return s;
                     }(),
                 "brackets"},
        LensCase{"huge", lens("100., 0., 63.5, 0., 110., 47.5, 0., 0., 1.") + std::string(1 << 20, '#'), "bytes"},
        LensCase{"fifo", "", "not a regular file"},
        LensCase{"xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n", "YAML"},
        // what took OpenCV's XML reader to a null pointer
        LensCase{"fuzzcrash",
                 std::string("<?xml v\x0a"
                             "=\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "02000\x00"
                             "0\x22"
                             "?>\x0a"
                             "<bi\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "\x00"
                             "<reprojection_error>0000",
                             61),
                 "YAML"},
        // found by the fuzzer: OpenCV made room for the matrix it declares before reading it
        LensCase{"hugematrix",
                 "%YAML:1.0\nimage_width: 128\nimage_height: 96\ncamera_matrix: !!opencv-matrix\n   rows: 3\n   cols: "
                 "1000000000\n   dt: d\n   data: [ 100., 0., 63.5, 0., 110., 47.5, 0., 0., 1. ]\n",
                 "3x3"},
        // and where it let a std::length_error out
        LensCase{"lengtherror",
                 std::string("%YAML:1.0\x0a"
                             "---\x0a"
                             "calibration_time: \x22"
                             "Fri 25 Dec 2026 09:00:00\x22"
                             "\x0a"
                             "im: 480\x0a"
                             "camera_matrixe_height: 480\x0a"
                             "camera_matrix: !!opencv-mt\xef"
                             "a\xef"
                             "\xef"
                             "\xef"
                             "rix\x0a"
                             "   rows: 3\x0a"
                             "   cols: 3\x0a"
                             "   dt: d\x0a"
                             "   data: [ 6.5050000000000000e+02, 0., 3.1950000000000000e+02, 0.,\x0a"
                             "       6.5125000000000000e+02, 2.3950000000000000e+02, 0., 0., 1. ]\x0a"
                             "distortion_coefficients: !!opencv-rix\x0a"
                             "   rows: 3\x0a"
                             "   cols: 3\x0a"
                             "   :dt d\x0a"
                             "   data: [ 6.50\x92"
                             "50000000000000e+02, 0., 3.1950000000000000e+02, 0.,\x0a"
                             "       6.5125000000000000e+02, 2.3950000000000000e+02, 0., 0., 1. ]\x0a"
                             "distortion_coefficients: !!opencv-mat00e-01\x0a"
                             "",
                             544),
                 "not calibration YAML"},
        // and where it went round for ever
        LensCase{"loop",
                 std::string("%YAML:1.\x0a"
                             "---ML:1.\x0a"
                             "----[[[[[[[\x0a"
                             "i--A---L:1.\x0a"
                             "----[[[[[[--",
                             54),
                 "not calibration YAML"},
        LensCase{"oneline", "%YAML.?&", "not calibration YAML"},  // libyaml takes no null text
        LensCase{"nul", lens("100., 0., 63.5, 0., 110., 47.5, 0., 0., 1.") + std::string(1, '\0'), "text"},
        LensCase{"nanfocal", lens("nan, 0., 63.5, 0., 110., 47.5, 0., 0., 1."), "focal"},
        LensCase{"hugefocal", lens("1e6, 0., 63.5, 0., 1e6, 47.5, 0., 0., 1."), "focal"},
        LensCase{"infcentre", lens("100., 0., inf, 0., 110., 47.5, 0., 0., 1."), "centre"},
        LensCase{"nancentre", lens("100., 0., 63.5, 0., 110., nan, 0., 0., 1."), "centre"},
        LensCase{"yamlnan", lens("100., 0., 63.5, 0., .nan, 47.5, 0., 0., 1."), "not a number"},
        LensCase{"negativecentre", lens("100., 0., -20., 0., 110., 47.5, 0., 0., 1."), "centre"},
        LensCase{"nowidth", lens("100., 0., 63.5, 0., 110., 47.5, 0., 0., 1.", 0), "image_width"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wide webcam's lens comes with its bending; a fuller model than k1 to k3, or values no
// lens has, are refused rather than followed wrongly.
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
  EXPECT_EQ(k->scaledTo(1280, 960).distortion, k->distortion);   // over normalised coordinates
  write(cv::Mat(cv::Matx<double, 5, 1>(-0.35, 0.12, 0, 0, 0)));  // as OpenCV's calibration writes it
  ASSERT_TRUE(platform::readCalibration(yaml.string(), &why)) << why;
  for (const cv::Mat& bad :
       {cv::Mat(cv::Matx<double, 1, 8>(-0.35, 0.12, 0, 0, 0, 0.2, 0, 0)),
        cv::Mat(cv::Matx<double, 1, 3>(-0.35, 0.12, 0)), cv::Mat(cv::Matx<double, 1, 5>(-0.35, 1e9, 0, 0, 0))}) {
    write(bad);
    EXPECT_FALSE(platform::readCalibration(yaml.string(), &why)) << bad;
    EXPECT_NE(why.find("distortion_coefficients"), std::string::npos) << why;
  }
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

// A camera only the main thread may touch (the browser's): every call is checked to come
// from the thread that made it, and each frame() call gives the next rendered frame.
class MainThreadCamera final : public eng::CameraDevice {
 public:
  explicit MainThreadCamera(std::vector<cv::Mat> frames) : frames_(std::move(frames)) {}
  std::shared_ptr<const eng::CameraFrame> frame() override {
    here();
    const int i = next_++;
    return platform::frameFromMat(frames_[std::size_t(i) % frames_.size()], i, i / 30.0);
  }
  std::shared_ptr<const eng::CameraFrame> waitFrame(std::int64_t, std::chrono::milliseconds) override {
    ADD_FAILURE() << "the worker waited on a main-thread camera";
    return nullptr;
  }
  eng::CameraIntrinsics intrinsics() const override {
    here();
    return {};
  }
  std::string error() const override {
    here();
    return {};
  }
  bool ended() const override { return false; }
  int frames() const { return next_; }

 private:
  void here() const { EXPECT_EQ(std::this_thread::get_id(), owner_) << "a camera call off the main thread"; }
  std::vector<cv::Mat> frames_;
  int next_ = 0;
  const std::thread::id owner_ = std::this_thread::get_id();
};

// The frame loop hands the worker its frames; a camera taken away ends the worker on its
// own, and nothing it was still working on comes out after; a new camera gets a new worker.
TEST(TrackerWithCamera, HandedFramesOnAWorkerThatEndsOnItsOwn) {
  cards::SceneRenderer renderer(cards::makeCase(cards::Case::Still, targets().pictures, 3));
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(renderer.render(i).image);
  Logged logged;
  auto tracker = makeTracker(&logged);
  tracker->spareTheLoop(true);
  std::shared_ptr<const eng::CameraFrame> last;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto camera = std::make_unique<MainThreadCamera>(frames);
    tracker->setCamera(camera.get(), true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto seen = [&] { return tracker->frame() && tracker->frame() != last && tracker->tracked().size() == 1; };
    while (!seen() && std::chrono::steady_clock::now() < until) {
      tracker->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(seen());
    EXPECT_EQ(tracker->tracked()[0].name, "card0");
    EXPECT_TRUE(tracker->intrinsics().valid());  // the default lens: the camera gave none
    // One more frame handed, then the camera let go while the worker may be on it: the
    // camera can go at once, and the old worker's results stay out.
    tracker->update();
    tracker->setCamera(nullptr, false);
    camera.reset();
    tracker->update();  // what it published before it was asked to end
    last = tracker->frame();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      tracker->update();
    }
    EXPECT_EQ(tracker->frame(), last);
  }
  EXPECT_EQ(std::count(logged.lines.begin(), logged.lines.end(), "image tracker: tracking on a thread of its own"), 2);
  for (eng::TargetEvent e; tracker->pollEvent(e);) EXPECT_EQ(e.name, "card0");
}

// Spared, the loop adds a target at once and its model comes from a thread of its own; a
// target removed before its model came stays out, a picture that is not there is refused
// at once.
TEST(TrackerWithCamera, ModelsBuiltBesideTheLoop) {
  cards::SceneRenderer renderer(cards::makeCase(cards::Case::Six, targets().pictures, 3));
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(renderer.render(i).image);
  Logged logged;
  platform::OpenCvImageTracker::Options o;
  o.cacheDir = freshDir("spared-cache");  // built, not read
  o.log = [&logged](const std::string& line) { logged.lines.push_back(line); };
  platform::OpenCvImageTracker tracker(o);
  tracker.spareTheLoop(true);
  const fs::path dir = targets().list.parent_path();
  const auto targetList = tracker.readTargetList(targets().list.string()).targets;
  ASSERT_GE(targetList.size(), 2u);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(tracker.addImageTarget(targetList[i].name, (dir / targetList[i].meta).string(), 1), "");
  tracker.removeTarget(targetList[1].name);
  EXPECT_NE(tracker.addImageTarget("nowhere", (dir / "no-such.png").string(), 1), "");
  MainThreadCamera camera(frames);
  tracker.setCamera(&camera, true);
  std::set<std::string> seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen.count(targetList[0].name) && std::chrono::steady_clock::now() < until) {
    tracker.update();
    for (const auto& t : tracker.tracked()) seen.insert(t.name);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 30; ++i) {  // time for the removed one to show up, were it there
    tracker.update();
    for (const auto& t : tracker.tracked()) seen.insert(t.name);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, std::set<std::string>{targetList[0].name});
  tracker.setCamera(nullptr, false);
}

}  // namespace
