#pragma once
// What the tracker knows of one picture: binary features from synthetic views of it (so
// it is recognised tilted up to 60 degrees and at many sizes), points to follow from frame
// to frame, and a small thumbnail to verify what it follows. Built once per picture
// content and cached on disk.
//
// Coordinates are "model pixels": the picture scaled so that its longer side is
// TargetModel::side, with (0, 0) at the picture's top-left corner (pixel edges).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace platform {

struct TargetModel {
  static constexpr int side = 400;
  static constexpr int thumbSide = 32;

  std::string key;                       // contentKey() of the picture it was built from
  cv::Size pictureSize;                  // the original picture's pixels
  cv::Size modelSize;                    // longer side `side`
  std::vector<cv::Point2f> points;       // feature positions
  cv::Mat descriptors;                   // one 32-byte ORB row per point
  std::vector<cv::Point2f> trackPoints;  // corners that optical flow follows well
  cv::Mat thumb;                         // grey, longer side thumbSide
  cv::Mat picture;                       // grey, half the model's size: what tracking aligns to
  cv::Mat halfPicture;                   // half of that, for cards seen small (not stored)

  double modelScale() const { return double(modelSize.width) / pictureSize.width; }
};

// From a decoded picture (grey or BGR). Null when the picture is too small to use.
std::optional<TargetModel> buildTargetModel(const cv::Mat& picture);

// The picture scaled to model pixels, grey: what the model was built from.
cv::Mat modelImage(const cv::Mat& picture);

// The thumbnail of a grey picture scaled to model pixels, as the verification compares it.
cv::Mat makeThumb(const cv::Mat& modelGrey);

// A cache key for a picture's encoded bytes and the model's build settings.
std::string contentKey(std::span<const std::uint8_t> bytes);
// A key for any bytes, as hexadecimal text (BLAKE2b, 128 bits).
std::string hashKey(std::string_view text);

// A temporary name beside `file`, unique to this process and thread: several processes
// may fill one cache at once, and a shared temporary name would mix their writes.
std::filesystem::path partName(const std::filesystem::path& file);

// Atomic write (temporary file, then rename). Both report failure as false / null.
bool saveTargetModel(const std::filesystem::path& file, const TargetModel& model);
std::optional<TargetModel> loadTargetModel(const std::filesystem::path& file);

}  // namespace platform
