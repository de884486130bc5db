#pragma once
// Between the engine's camera frames and OpenCV images.

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "engine/services/camera_device.h"

namespace platform {

// A view of the frame's pixels (1 channel grey, 3 RGB, 4 RGBA); empty when the frame's
// size, channels and pixel count do not agree.
cv::Mat frameView(const eng::CameraFrame& frame);

// The frame in grey with its longer side at most `maxSide`; `scale` is frame pixels per
// working pixel along x and y. False for a malformed frame.
struct WorkingImage {
  cv::Mat grey;
  cv::Point2d scale{1, 1};
};
bool toWorking(const eng::CameraFrame& frame, int maxSide, WorkingImage& out);

// A frame from an OpenCV picture (BGR, BGRA or grey), in RGB or grey.
std::shared_ptr<eng::CameraFrame> frameFromMat(const cv::Mat& picture, std::int64_t index, double time);

}  // namespace platform
