// OpenCV is built for WebAssembly without exception catching of its own: a failure inside
// it must still reach the tracker's catch, and the tracker must go on. Run by Node with a
// card picture: the card is found after a frame that made OpenCV throw.
//   node opencv_throw_test.js CARD.jpg
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/opencv/model_store.h"
#include "platform/opencv/opencv_camera.h"
#include "platform/opencv/opencv_image_tracker.h"

namespace {

int failures = 0;
void check(const std::string& name, bool ok, const std::string& detail = {}) {
  if (!ok) ++failures;
  std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
}

std::shared_ptr<eng::CameraFrame> greyFrame(const cv::Mat& grey, std::int64_t index) {
  auto f = std::make_shared<eng::CameraFrame>();
  f->width = grey.cols;
  f->height = grey.rows;
  f->channels = 1;
  f->index = index;
  f->time = index / 30.0;
  f->pixels.assign(grey.datastart, grey.dataend);
  return f;
}

// An OpenCV assertion arrives as cv::Exception with its code and its text.
void assertionReachesCaller() {
  cv::Mat out;
  bool caught = false;
  std::string what;
  try {
    cv::resize(cv::Mat(), out, cv::Size(4, 4));
  } catch (const cv::Exception& e) {
    caught = e.code == cv::Error::StsAssert;
    what = e.what();
  }
  check("an assertion inside OpenCV is caught as cv::Exception", caught, what);
  // and OpenCV's state is sound after it
  cv::Mat small;
  cv::resize(cv::Mat(8, 8, CV_8U, cv::Scalar(7)), small, cv::Size(4, 4), 0, 0, cv::INTER_AREA);
  check("OpenCV works after the throw", small.rows == 4 && small.at<std::uint8_t>(0, 0) == 7);
}

void trackerGoesOn(const std::string& card) {
  std::vector<std::string> lines;
  platform::OpenCvImageTracker::Options options;
  // a working size beyond what OpenCV's remap takes: the bent frame below makes it throw
  options.workingSide = 40000;
  options.log = [&lines](const std::string& l) { lines.push_back(l); };
  platform::OpenCvImageTracker tracker(options);
  const std::string error = tracker.addImageTarget("gajah", card, 1);
  check("the card is added", error.empty(), error);
  eng::CameraIntrinsics k{560, 560, 320, 240, 640, 480, {}};
  k.distortion[0] = 0.02;  // a bending lens: every frame is straightened first
  tracker.setIntrinsics(k);

  lines.clear();
  tracker.track(greyFrame(cv::Mat(2, 33000, CV_8U, cv::Scalar(128)), 0));
  const bool skipped = lines.size() == 1 && lines[0].find("frame skipped") != std::string::npos;
  check("the frame OpenCV refuses is skipped and said", skipped, lines.empty() ? "nothing said" : lines[0]);

  cv::Mat picture;
  {
    std::string why;
    const auto bytes = platform::readFileBytes(card);
    if (bytes)
      if (auto grey = platform::decodeGrey(*bytes, why)) picture = *grey;
  }
  check("the card picture is read", !picture.empty());
  if (picture.empty()) return;
  cv::Mat frame(480, 640, CV_8U, cv::Scalar(90));
  const double s = 360.0 / std::max(picture.cols, picture.rows);
  cv::Mat scaled;
  cv::resize(picture, scaled, cv::Size(), s, s, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2, (480 - scaled.rows) / 2, scaled.cols, scaled.rows)));

  lines.clear();
  bool found = false;
  for (int i = 1; i <= 10 && !found; ++i) {
    tracker.track(greyFrame(frame, i));
    eng::TargetEvent e;
    while (tracker.pollEvent(e)) found = found || (e.kind == eng::TargetEvent::Kind::Found && e.name == "gajah");
  }
  check("the card is found on the next frames", found);
  check("nothing more is skipped", lines.empty(), lines.empty() ? "" : lines[0]);
}

// Video input tries its backends in turn and catches each one's failure (in this build
// one of them throws on every file): a file none of them reads is refused with the
// camera's notice, not thrown at its caller.
void videoNoneReads() {
  const auto file = std::filesystem::temp_directory_path() / "sorvik-opencv-throw-notavideo.avi";
  std::ofstream(file) << "not a video";
  std::vector<std::string> lines;
  platform::OpenCvCamera::Options options;
  options.source = file.string();
  options.live = false;
  options.log = [&lines](const std::string& l) { lines.push_back(l); };
  std::string error;
  try {
    platform::OpenCvCamera camera(options);
    error = camera.error();
  } catch (const std::exception& e) {
    error = std::string("thrown: ") + e.what();
  }
  std::filesystem::remove(file);
  check("a file no video backend reads is refused", error.find("cannot be opened") != std::string::npos, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: opencv_throw_test CARD.jpg\n");
    return 2;
  }
  assertionReachesCaller();
  trackerGoesOn(argv[1]);
  videoNoneReads();
  return failures == 0 ? 0 : 1;
}
