#include "platform/opencv/calibration.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "platform/opencv/small_file.h"

namespace platform {

namespace {

// Every level of nesting takes an opening bracket or tag, or a block indicator ("- ",
// "? ", ": "), so their count bounds the depth whatever the reader makes of the rest.
int structureCount(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool spaceAfter =
        i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n' || text[i + 1] == '\r';
    if (c == '[' || c == '{' || c == '<' || ((c == '-' || c == '?' || c == ':') && spaceAfter)) ++n;
  }
  return n;
}

bool inRange(double v) { return std::isfinite(v) && v > 0 && v <= maxLensPixels; }

}  // namespace

std::optional<eng::CameraIntrinsics> parseCalibration(std::string_view text, const std::string& name,
                                                      std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<eng::CameraIntrinsics> {
    if (error) *error = "camera intrinsics " + name + ": " + why;
    return std::nullopt;
  };
  if (text.size() > maxCalibrationBytes) return fail("is larger than a calibration file");
  // OpenCV's other readers (XML, JSON) are reached by the first bytes alone, and it reads
  // text: a NUL byte took its XML reader into a null pointer.
  if (!text.starts_with("%YAML")) return fail("is not calibration YAML (it begins with \"%YAML\")");
  if (text.find('\0') != std::string_view::npos) return fail("is not text");
  if (const int n = structureCount(text); n > maxCalibrationStructure)
    return fail("has " + std::to_string(n) + " keys, brackets and tags; a calibration file has at most " +
                std::to_string(maxCalibrationStructure));
  try {
    cv::FileStorage in(std::string(text), cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!in.isOpened()) return fail("is not calibration YAML");
    // the matrix as declared, before OpenCV makes room for what it declares
    const cv::FileNode node = in["camera_matrix"];
    if (!node.isMap() || !node["rows"].isInt() || !node["cols"].isInt() || int(node["rows"]) != 3 ||
        int(node["cols"]) != 3)
      return fail("has no 3x3 camera_matrix");
    cv::Mat k;
    node >> k;
    int w = 0, h = 0;
    in["image_width"] >> w;
    in["image_height"] >> h;
    if (k.rows != 3 || k.cols != 3) return fail("has no 3x3 camera_matrix");
    if (w <= 0 || h <= 0 || w > maxLensPixels || h > maxLensPixels)
      return fail("has no image_width and image_height from 1 to " + std::to_string(int(maxLensPixels)));
    k.convertTo(k, CV_64F);
    // OpenCV counts from the first pixel's centre, we from its corner
    const eng::CameraIntrinsics lens{
        k.at<double>(0, 0), k.at<double>(1, 1), k.at<double>(0, 2) + 0.5, k.at<double>(1, 2) + 0.5, w, h};
    if (!inRange(lens.fx) || !inRange(lens.fy))
      return fail("camera_matrix has no focal lengths above 0 and up to " + std::to_string(int(maxLensPixels)));
    if (!inRange(lens.cx) || !inRange(lens.cy))
      return fail("camera_matrix has no centre above 0 and up to " + std::to_string(int(maxLensPixels)));
    return lens;
  } catch (const std::exception& e) {
    // OpenCV's own errors, and the standard library's it lets through (a length_error)
    return fail(std::string("is not calibration YAML (") + e.what() + ")");
  }
}

std::optional<eng::CameraIntrinsics> readCalibration(const std::string& file, std::string* error) {
  std::string why;
  const auto text = readSmallFile(file, maxCalibrationBytes, why);
  if (!text) {
    if (error) *error = "camera intrinsics " + file + ": " + why;
    return std::nullopt;
  }
  return parseCalibration(*text, file, error);
}

}  // namespace platform
