/*
 * Caches the lookup maps that undo a lens's bending for one camera and working size. prepare()
 * must come first; straighten() then resamples through the maps, while bend() goes the other way
 * for single points, in full-frame pixels rather than working ones.
 */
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
  bends_ = k.valid() && k.bends();
  if (!bends_) {
    mapXY_.release();
    mapFraction_.release();
    return;
  }
  // OpenCV's matrices count from the first pixel's centre, ours from its corner
  const double sx = double(working.width) / k.width, sy = double(working.height) / k.height;
  // From 1280 to 640 pixels wide, sx is 0.5, so a centre cx of 640 becomes 319.5.
  const cv::Matx33d camera(k.fx * sx, 0, k.cx * sx - 0.5, 0, k.fy * sy, k.cy * sy - 0.5, 0, 0, 1);
  const std::vector<double> d(k.distortion.begin(), k.distortion.end());
  cv::initUndistortRectifyMap(camera, d, cv::noArray(), camera, working, CV_16SC2, mapXY_, mapFraction_);
}

// Needs bends() to be true: otherwise prepare() has released the maps.
void Lens::straighten(const cv::Mat& grey, cv::Mat& out) const {
  cv::remap(grey, out, mapXY_, mapFraction_, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

cv::Point2f Lens::bend(cv::Point2f ideal) const {
  if (!bends_) return ideal;
  const auto [x, y] = k_.bent(ideal.x, ideal.y);
  return {float(x), float(y)};
}

}  // namespace platform
