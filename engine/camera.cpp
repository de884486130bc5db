/*
 * Builds a camera's view and projection matrices from its settings and its object's place in the
 * world, and uses them to go between pixels and world space. A pixel goes back through the inverse
 * of both matrices to become a ray; a world point goes forward through them. The Screen size is
 * read on each call, so results follow a resize.
 */
#include "engine/camera.h"

#include <limits>

#include "engine/fields.h"
#include "engine/object.h"
#include "engine/screen.h"

namespace eng {

void Camera::declare(Fields& f) {
  f("fieldOfView", fieldOfView);
  f("near", nearClip);
  f("far", farClip);
  f("orthographic", orthographic);
  f("orthographicSize", orthographicSize);
  f("main", main);
  f("depth", depth);
  f("background", background);
  f("clear", clearColor);
}

Mat4 Camera::view() const {
  Mat4 m = object().worldMatrix();
  // Unit axes keep scale on the object out of the view.
  m[0] = glm::normalize(m[0]);
  m[1] = glm::normalize(m[1]);
  m[2] = glm::normalize(m[2]);
  return glm::inverse(m);
}

Mat4 Camera::projection() const {
  if (projectionOverride) return *projectionOverride;
  const float aspect = float(Screen::width()) / float(std::max(1, Screen::height()));
  if (orthographic) {
    const float h = orthographicSize, w = h * aspect;
    return glm::ortho(-w, w, -h, h, nearClip, farClip);
  }
  return glm::perspective(glm::radians(fieldOfView), aspect, nearClip, farClip);
}

Ray Camera::screenPointToRay(Vec2 s) const {
  const Vec2 ndc(2 * s.x / Screen::width() - 1, 2 * s.y / Screen::height() - 1);
  const Mat4 inv = glm::inverse(projection() * view());
  // The same pixel at both ends of clip depth; the ray starts at the first.
  Vec4 a = inv * Vec4(ndc, -1, 1), b = inv * Vec4(ndc, 1, 1);
  a /= a.w;
  b /= b.w;
  return {Vec3(a), glm::normalize(Vec3(b - a))};
}

Vec3 Camera::worldToScreenPoint(const Vec3& world) const {
  const Vec4 v = view() * Vec4(world, 1);
  Vec4 c = projection() * v;
  // Keeps the division finite for a point level with the camera.
  if (std::abs(c.w) < 1e-12f) c.w = 1e-12f;
  const Vec3 ndc = Vec3(c) / c.w;
  return {(ndc.x + 1) / 2 * Screen::width(), (ndc.y + 1) / 2 * Screen::height(), -v.z};
}

Camera* Camera::mainCamera(World& w) {
  const std::vector<Camera*> all = w.members<Camera>();
  for (Camera* c : all)
    if (c->main && c->enabled()) return c;
  // This fallback may be a disabled camera.
  return all.empty() ? nullptr : all.front();
}

}  // namespace eng
