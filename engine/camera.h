// Cameras: perspective or orthographic projection, screen-point rays and projection of
// world points. Screen points are pixels with the origin at the bottom left.
#pragma once

#include <optional>

#include "engine/component_registry.h"
#include "engine/math.h"

namespace eng {

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
};

class Camera : public Component {
 public:
  ENG_TYPE(Camera)
  ENG_SYSTEM(Camera)
  float fieldOfView = 60;  // vertical, degrees
  float nearClip = 0.3f, farClip = 1000;
  bool orthographic = false;
  float orthographicSize = 5;  // half the view height in world units
  bool main = false;           // the scene's main camera
  float depth = 0;             // drawing order among cameras
  Color background{0.55f, 0.8f, 0.95f, 1};
  bool clearColor = true;
  // Set by a tracker that knows the real camera's projection.
  std::optional<Mat4> projectionOverride;

  void declare(Fields& f) override;
  Mat4 view() const;
  Mat4 projection() const;
  Ray screenPointToRay(Vec2 screen) const;
  // x, y in screen pixels; z the distance in front of the camera (negative: behind).
  Vec3 worldToScreenPoint(const Vec3& world) const;

  // The enabled camera marked main, else the first camera; of the engine that runs, or of `w`.
  static Camera* mainCamera();
  static Camera* mainCamera(World& w);
};

}  // namespace eng
