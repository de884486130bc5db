#include "platform/opencv/frame_image.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace platform {

cv::Mat frameView(const eng::CameraFrame& f) {
  if (f.width <= 0 || f.height <= 0 || (f.channels != 1 && f.channels != 3 && f.channels != 4)) return {};
  const std::uint64_t bytes = std::uint64_t(f.width) * std::uint64_t(f.height) * std::uint64_t(f.channels);
  if (f.pixels.size() != bytes) return {};
  return cv::Mat(f.height, f.width, CV_8UC(f.channels), const_cast<std::uint8_t*>(f.pixels.data()));
}

bool toWorking(const eng::CameraFrame& f, int maxSide, WorkingImage& out) {
  const cv::Mat view = frameView(f);
  if (view.empty()) return false;
  // grey first: a colour frame costs three times as much to shrink
  cv::Mat grey = view;
  if (view.channels() == 3) cv::cvtColor(view, grey, cv::COLOR_RGB2GRAY);
  else if (view.channels() == 4) cv::cvtColor(view, grey, cv::COLOR_RGBA2GRAY);
  const int longer = std::max(view.cols, view.rows);
  cv::Size size = view.size();
  if (longer > maxSide) {
    const double s = double(maxSide) / longer;
    size = cv::Size(std::max(1, int(std::lround(view.cols * s))), std::max(1, int(std::lround(view.rows * s))));
    // OpenCV averages 2 x 2 blocks quickly and other factors slowly: halvings first, then
    // what is left (less than a halving) bilinear
    while (grey.cols >= 2 * size.width && grey.rows >= 2 * size.height) {
      cv::Mat half;
      cv::resize(grey, half, {grey.cols / 2, grey.rows / 2}, 0, 0, cv::INTER_AREA);
      grey = half;
    }
    if (grey.size() != size) {
      cv::Mat fitted;
      cv::resize(grey, fitted, size, 0, 0, cv::INTER_LINEAR);
      grey = fitted;
    }
  }
  out.grey = grey.data == view.data ? grey.clone() : grey;
  out.scale = {double(view.cols) / size.width, double(view.rows) / size.height};
  return true;
}

std::shared_ptr<eng::CameraFrame> frameFromMat(const cv::Mat& picture, std::int64_t index, double time) {
  auto f = std::make_shared<eng::CameraFrame>();
  cv::Mat out;
  if (picture.channels() == 1) out = picture;
  else if (picture.channels() == 4) cv::cvtColor(picture, out, cv::COLOR_BGRA2RGB);
  else cv::cvtColor(picture, out, cv::COLOR_BGR2RGB);
  if (out.depth() != CV_8U) out.convertTo(out, CV_8U);
  f->width = out.cols;
  f->height = out.rows;
  f->channels = out.channels();
  f->index = index;
  f->time = time;
  f->pixels.resize(out.total() * out.elemSize());
  if (out.isContinuous()) std::copy(out.datastart, out.dataend, f->pixels.begin());
  else
    for (int y = 0; y < out.rows; ++y)
      std::copy(out.ptr(y), out.ptr(y) + out.cols * out.elemSize(),
                f->pixels.begin() + std::ptrdiff_t(y * out.cols * out.elemSize()));
  return f;
}

}  // namespace platform
