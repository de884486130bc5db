#pragma once
// The lens from OpenCV's calibration YAML (camera_matrix, image_width, image_height and
// optionally distortion_coefficients, as its calibration sample writes it), read with libyaml. The file comes from
// outside: it is read only when it is a regular file of a calibration's size and shape in YAML text, and its values
// only when they are ones a lens can have.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/services/camera_device.h"

namespace platform {

// A calibration with the views' corners in it is some tens of kilobytes.
inline constexpr std::size_t maxCalibrationBytes = std::size_t(1) << 20;
// A reader's stack grows with each level of nesting (OpenCV's overflowed some tens of
// thousands down); a calibration holds a few dozen keys and brackets.
inline constexpr int maxCalibrationStructure = 4096;
// Focal lengths, centres and sizes in pixels.
inline constexpr double maxLensPixels = 100000;
// Distortion coefficients: a fisheye's k1 to k3 are a few units at most.
inline constexpr double maxDistortion = 1000;

// Null and a reason when the file does not hold a lens.
std::optional<eng::CameraIntrinsics> readCalibration(const std::string& file, std::string* error);
// The same for the file's bytes; `name` names it in the reason.
std::optional<eng::CameraIntrinsics> parseCalibration(std::string_view text, const std::string& name,
                                                      std::string* error);

}  // namespace platform
