// Tween actions. Each returns a routine for the caller's startRoutine; the
// first step runs at once, then one step per frame. Each step starts from the current
// value; a destroyed target ends the tween quietly.
#pragma once

#include "engine/math.h"
#include "engine/routine.h"

namespace eng {
class Image;
class Object;
}  // namespace eng

namespace tween {
inline float smoothstep(float t) {
  const float u = eng::clamp01(t);
  return u * u * (3.0f - 2.0f * u);
}
inline eng::Vec3 lerp(const eng::Vec3& a, const eng::Vec3& b, float u) {
  u = eng::clamp01(u);
  return a + (b - a) * u;
}
}  // namespace tween

class FadeAction {
 public:
  static eng::Routine FadeIn(float duration, eng::Image* image);
  static eng::Routine FadeOut(float duration, eng::Image* image);
};

class MoveAction {
 public:
  static eng::Routine MoveBy(float duration, eng::Vec3 moveDiff, eng::Object* transform);
};

class ScaleAction {
 public:
  static eng::Routine ScaleTo(float duration, eng::Vec3 scale, eng::Object* transform);
};
