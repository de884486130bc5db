#pragma once
// A webcam's lens bending: the tracker works on a working image with the bending taken out
// (a homography holds for a card only there) and puts its corners back through the lens.

#include <opencv2/core.hpp>

#include "engine/services/camera_device.h"

namespace platform {

class Lens {
 public:
  // For frames the intrinsics describe, seen as a working image `working` pixels large.
  // Maps are made again only when either changes.
  void prepare(const eng::CameraIntrinsics& k, cv::Size working);
  bool bends() const { return bends_; }
  // The working image as an ideal pinhole with the same focal length and centre would see it.
  void straighten(const cv::Mat& grey, cv::Mat& out) const;
  // Where the lens shows an ideal frame pixel (edge coordinates, the frame's pixels).
  cv::Point2f bend(cv::Point2f ideal) const;

 private:
  eng::CameraIntrinsics k_;
  cv::Size working_;
  bool bends_ = false;
  cv::Mat mapXY_, mapFraction_;
};

}  // namespace platform
