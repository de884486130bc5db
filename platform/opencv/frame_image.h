#pragma once
// Between the engine's camera frames and OpenCV images.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/services/camera_device.h"

namespace platform {

// A view of the frame's pixels (1 channel grey, 3 RGB, 4 RGBA); empty when the frame's
// size, channels and pixel count do not agree.
cv::Mat frameView(const eng::CameraFrame& frame);

// The frame in grey with its longer side at most `maxSide`; `scale` is frame pixels per
// working pixel along x and y. False for a malformed frame. Kept from frame to frame, it
// lends its buffers to the next one.
struct WorkingImage {
  cv::Mat grey;
  cv::Point2d scale{1, 1};
  cv::Mat reduced;                    // the frame reduced by a whole factor, when more is left
  std::vector<std::uint16_t> column;  // one row of that reduction's column sums
};
bool toWorking(const eng::CameraFrame& frame, int maxSide, WorkingImage& out);

// The frame (1, 3 or 4 channels, RGB order) in grey, each pixel the mean of an n x n
// block of it: `out` is frame.cols / n by frame.rows / n. One pass over the frame.
void greyReduced(const cv::Mat& frame, int n, cv::Mat& out, std::vector<std::uint16_t>& column);

// A frame from an OpenCV picture (BGR, BGRA or grey), in RGB or grey.
std::shared_ptr<eng::CameraFrame> frameFromMat(const cv::Mat& picture, std::int64_t index, double time);

}  // namespace platform
