#pragma once
// Finding and following printed pictures (image targets) in the camera's frames.
//
// Frames. Corners are in pixels of the frame the results belong to (frame()), origin at
// its top-left corner, x right, y down. A pose is "camera from target": it maps a point
// of the target's frame (origin at the picture's centre, x toward its right edge, y
// toward its bottom edge, z into the picture, units such that the picture is `size` wide)
// to the camera's frame (x right, y down, z forward along the optical axis), in the same
// units. A point p of the target is seen at pixel (fx * X / Z + cx, fy * Y / Z + cy) for
// (X, Y, Z) = cameraFromTarget * p and the intrinsics(), bent by their distortion when
// they have one.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/services/camera_device.h"

namespace eng {

// One entry of a target-list file {"targets":[{"name":..., "meta":..., "size":...}]}.
struct TargetListEntry {
  std::string name;
  std::string meta;   // the scenes keep the picture's file name here
  float size = 1.0f;  // the picture's width in scene units
};

// On failure `targets` is empty and `error` says why (a line for the log).
struct TargetList {
  std::vector<TargetListEntry> targets;
  std::string error;
};

struct TargetEvent {
  enum class Kind { Found, Lost };
  Kind kind = Kind::Found;
  std::string name;
  std::int64_t frame = 0;  // index of the frame in which it happened
};

struct TrackedTarget {
  std::string name;
  std::array<Vec2, 4> corners;  // top-left, top-right, bottom-right, bottom-left of the picture
  Mat4 cameraFromTarget{1.0f};
  Vec2 extent{1.0f};  // the picture's width (its `size`) and height, in target units
};

class ImageTracker {
 public:
  virtual ~ImageTracker() = default;

  // Never more targets are tracked at once than this (at least 0; 0 tracks none).
  virtual void setMaxTracked(int limit) = 0;
  virtual int maxTracked() const = 0;

  // Reads a target-list file by filesystem path, in file order. Never throws.
  virtual TargetList readTargetList(const std::string& path) = 0;

  // Adds an image target; `size` > 0 is the picture's width in scene units. Returns an
  // empty text on success, else why (naming the picture); the other targets keep working.
  // A name already present is replaced.
  virtual std::string addImageTarget(const std::string& name, const std::string& picturePath, float size) = 0;
  // A tracked target that is removed is reported lost.
  virtual void removeTarget(const std::string& name) = 0;
  virtual void removeAllTargets() = 0;

  // For frames handed to track(), scaled to each frame's size. Until set: a lens of 60
  // degrees across the frame. A followed camera's own intrinsics take precedence.
  virtual void setIntrinsics(const CameraIntrinsics& intrinsics) = 0;

  // Tracks `frame` on the caller's thread; results and reports are ready on return.
  virtual void track(std::shared_ptr<const CameraFrame> frame) = 0;

  // Follows a camera (null: none) from then on, through update(). With `background`,
  // frames are taken and tracked on a thread of the tracker's own, so update() never
  // waits for the camera or the tracking; otherwise update() tracks the camera's newest
  // frame itself (headless runs: one frame per call of a stepped camera). The camera must
  // outlive its following: setCamera(nullptr, false) before it goes. All calls of this
  // interface come from the main loop.
  virtual void setCamera(CameraDevice* camera, bool background) = 0;
  // Once per main-loop frame: makes the newest results and reports visible.
  virtual void update() = 0;

  // Found and lost reports since the last call, oldest first; false when there are none.
  virtual bool pollEvent(TargetEvent& event) = 0;
  // The targets tracked in frame(), at most maxTracked().
  virtual std::vector<TrackedTarget> tracked() const = 0;
  // The frame the current results belong to (what to draw behind them); null before any.
  virtual std::shared_ptr<const CameraFrame> frame() const = 0;
  // The intrinsics for frame().
  virtual CameraIntrinsics intrinsics() const = 0;
};

}  // namespace eng
