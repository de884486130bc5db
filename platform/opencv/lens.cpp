#include "platform/opencv/lens.h"

#include <algorithm>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace platform {

void Lens::prepare(const eng::CameraIntrinsics& k, cv::Size working) {
  const bool same = working == working_ && k.fx == k_.fx && k.fy == k_.fy && k.cx == k_.cx && k.cy == k_.cy &&
                    k.width == k_.width && k.height == k_.height && k.distortion == k_.distortion;
  if (same) return;
  k_ = k;
  working_ = working;
  bends_ = k.valid() && std::any_of(k.distortion.begin(), k.distortion.end(), [](double d) { return d != 0; });
  if (!bends_) {
    mapXY_.release();
    mapFraction_.release();
    return;
  }
  // OpenCV's matrices count from the first pixel's centre, ours from its corner
  const double sx = double(working.width) / k.width, sy = double(working.height) / k.height;
  const cv::Matx33d camera(k.fx * sx, 0, k.cx * sx - 0.5, 0, k.fy * sy, k.cy * sy - 0.5, 0, 0, 1);
  const std::vector<double> d(k.distortion.begin(), k.distortion.end());
  cv::initUndistortRectifyMap(camera, d, cv::noArray(), camera, working, CV_16SC2, mapXY_, mapFraction_);
}

void Lens::straighten(const cv::Mat& grey, cv::Mat& out) const {
  cv::remap(grey, out, mapXY_, mapFraction_, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

cv::Point2f Lens::bend(cv::Point2f ideal) const {
  if (!bends_) return ideal;
  const auto& [k1, k2, p1, p2, k3] = k_.distortion;
  const double x = (ideal.x - k_.cx) / k_.fx, y = (ideal.y - k_.cy) / k_.fy;
  const double r2 = x * x + y * y, radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
  const double xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x);
  const double yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y;
  return {float(xd * k_.fx + k_.cx), float(yd * k_.fy + k_.cy)};
}

}  // namespace platform
