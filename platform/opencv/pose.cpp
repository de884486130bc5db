/*
 * Turns four picture corners seen in a frame into a rigid transform from the picture's frame to
 * the camera's, by solving the planar point problem against a rectangle centred on the origin.
 */
#include "platform/opencv/pose.h"

#include <opencv2/calib3d.hpp>

namespace platform {

std::optional<eng::Mat4> poseFromCorners(const std::array<eng::Vec2, 4>& corners, eng::Vec2 extent,
                                         const eng::CameraIntrinsics& k) {
  // Negated comparisons also refuse a NaN extent.
  if (!k.valid() || !(extent.x > 0) || !(extent.y > 0)) return std::nullopt;
  const float w = extent.x / 2, h = extent.y / 2;
  const std::vector<cv::Point3f> object{{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
  std::vector<cv::Point2f> image;
  for (const auto& c : corners) image.emplace_back(c.x, c.y);
  const cv::Matx33d camera(k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1);
  cv::Vec3d rvec, tvec;
  try {
    // IPPE: the exact solution for a plane, with no local minimum to fall into
    if (!cv::solvePnP(object, image, camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE)) return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  // A picture centre at or behind the camera can satisfy the equations but cannot have been seen.
  if (!(tvec[2] > 0)) return std::nullopt;
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  eng::Mat4 m(1.0f);
  // OpenCV's matrix is indexed row first and the engine's column first, so the indices swap.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m[col][row] = float(r(row, col));
    m[3][row] = float(tvec[row]);
  }
  return m;
}

}  // namespace platform
