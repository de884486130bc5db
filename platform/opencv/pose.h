#pragma once
// Camera-from-target pose of a flat rectangular picture from its four seen corners.

#include <array>
#include <optional>

#include "engine/math.h"
#include "engine/services/camera_device.h"

namespace platform {

// `corners` (top-left, top-right, bottom-right, bottom-left) in pixels of frames the
// intrinsics describe; `extent` the picture's width and height in target units. The
// target frame: origin at the picture's centre, x right, y down, z into the picture;
// the camera frame: x right, y down, z forward. Null when no pose fits.
std::optional<eng::Mat4> poseFromCorners(const std::array<eng::Vec2, 4>& corners, eng::Vec2 extent,
                                         const eng::CameraIntrinsics& intrinsics);

}  // namespace platform
