// The working image: a frame of any size reduced to the tracker's size in grey, with the
// scale back to the frame's pixels.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "platform/opencv/frame_image.h"

namespace {

cv::Mat noise(cv::Size size, int channels, int seed) {
  cv::Mat m(size, CV_8UC(channels));
  cv::RNG rng{std::uint64_t(seed)};
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// What OpenCV makes of a frame of RGB order: grey, then each block's mean.
cv::Mat reference(const cv::Mat& frame, cv::Size size) {
  cv::Mat grey = frame;
  if (frame.channels() == 3) cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
  if (frame.channels() == 4) cv::cvtColor(frame, grey, cv::COLOR_RGBA2GRAY);
  cv::Mat out;
  cv::resize(grey, out, size, 0, 0, cv::INTER_AREA);
  return out;
}

eng::CameraFrame cameraFrame(const cv::Mat& m) {
  eng::CameraFrame f;
  f.width = m.cols;
  f.height = m.rows;
  f.channels = m.channels();
  f.pixels.assign(m.datastart, m.dataend);
  return f;
}

struct Shape {
  cv::Size frame;
  int channels;
  cv::Size working;
};

class WorkingSizes : public ::testing::TestWithParam<Shape> {};

// A frame that a whole factor reduces is each block's grey mean, to a grey level; the
// buffers of one frame take the next one of another shape.
TEST_P(WorkingSizes, BlockMeansInGrey) {
  const Shape s = GetParam();
  platform::WorkingImage work;
  for (int seed = 0; seed < 2; ++seed) {
    const cv::Mat frame = noise(s.frame, s.channels, seed);
    const cv::Mat warm = noise({s.frame.width / 2 * 2 + 2, s.frame.height}, s.channels, 9);
    ASSERT_TRUE(platform::toWorking(cameraFrame(warm), 640, work));
    ASSERT_TRUE(platform::toWorking(cameraFrame(frame), 640, work));
    ASSERT_EQ(work.grey.size(), s.working);
    ASSERT_EQ(work.grey.type(), CV_8U);
    EXPECT_DOUBLE_EQ(work.scale.x, double(s.frame.width) / s.working.width);
    EXPECT_DOUBLE_EQ(work.scale.y, double(s.frame.height) / s.working.height);
    EXPECT_LE(cv::norm(work.grey, reference(frame, s.working), cv::NORM_INF), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, WorkingSizes,
                         ::testing::Values(Shape{{640, 480}, 3, {640, 480}}, Shape{{1280, 720}, 3, {640, 360}},
                                           Shape{{1920, 1080}, 3, {640, 360}}, Shape{{1080, 1920}, 3, {360, 640}},
                                           Shape{{2560, 1440}, 4, {640, 360}}, Shape{{1920, 1080}, 1, {640, 360}},
                                           Shape{{1280, 960}, 4, {640, 480}}, Shape{{320, 240}, 1, {320, 240}}),
                         [](const auto& info) {
                           const Shape& s = info.param;
                           return std::to_string(s.frame.width) + "x" + std::to_string(s.frame.height) + "c" +
                                  std::to_string(s.channels);
                         });

// Rows whose pixels are not a whole number of the vectors the reduction works in.
TEST(WorkingImage, ReducedRowsOfAnyLength) {
  std::vector<std::uint16_t> column;
  for (const int channels : {1, 3, 4})
    for (const int n : {2, 3, 5})
      for (const int width : {1, 7, 8, 13, 25}) {
        const cv::Mat frame = noise({width * n, 2 * n}, channels, width);
        cv::Mat out;
        platform::greyReduced(frame, n, out, column);
        ASSERT_EQ(out.size(), cv::Size(width, 2));
        EXPECT_LE(cv::norm(out, reference(frame, out.size()), cv::NORM_INF), 1) << channels << " " << n << " " << width;
      }
}

// Sides no whole factor divides: still the frame's scale, and close to its block means.
TEST(WorkingImage, OddSides) {
  platform::WorkingImage work;
  for (const cv::Size size : {cv::Size(1281, 721), cv::Size(1600, 1200), cv::Size(1366, 768), cv::Size(641, 1)}) {
    cv::Mat smooth;
    cv::resize(noise({8, 8}, 3, 1), smooth, size, 0, 0, cv::INTER_CUBIC);
    ASSERT_TRUE(platform::toWorking(cameraFrame(smooth), 640, work)) << size;
    ASSERT_EQ(std::max(work.grey.cols, work.grey.rows), 640) << size;
    EXPECT_NEAR(work.scale.x * work.grey.cols, size.width, 1e-9);
    EXPECT_NEAR(work.scale.y * work.grey.rows, size.height, 1e-9);
    EXPECT_LE(cv::norm(work.grey, reference(smooth, work.grey.size()), cv::NORM_INF), 3) << size;
  }
}

}  // namespace
