/*
 * Casts rays against the capsules in a world and returns the nearest hit. raycast gathers the
 * colliders on active objects and asks the enabled ones to intersect, which moves the ray into the
 * object's local space and tests a cylinder and two end spheres there. Distances stay in multiples
 * of the world ray's direction, so hits on differently scaled objects compare directly.
 */
#include "engine/physics.h"

#include <cmath>

#include "engine/fields.h"

namespace eng {

void CapsuleCollider::declare(Fields& f) {
  f("center", center);
  f("radius", radius);
  f("height", height);
  f("direction", direction);
}

Vec3 CapsuleCollider::worldCenter() const { return Vec3(object().worldMatrix() * Vec4(center, 1)); }

namespace {

// Ray against a sphere; smallest t >= 0.
std::optional<float> hitSphere(const Vec3& o, const Vec3& d, const Vec3& c, float r) {
  const Vec3 m = o - c;
  const float b = glm::dot(m, d), cc = glm::dot(m, m) - r * r;
  const float a = glm::dot(d, d);
  // From a*t^2 + 2*b*t + cc = 0. Origin (0,0,-3), direction (0,0,1) and a unit sphere at zero give
  // b = -3, cc = 8, disc = 1, t = 2.
  const float disc = b * b - a * cc;
  if (disc < 0) return std::nullopt;
  const float s = std::sqrt(disc);
  float t = (-b - s) / a;
  // The near root is negative when the origin is inside the sphere; the far root is then the exit.
  if (t < 0) t = (-b + s) / a;
  if (t < 0) return std::nullopt;
  return t;
}

// Ray against a capsule from p to q; the ray direction need not be unit length.
std::optional<float> hitCapsule(const Vec3& o, const Vec3& d, const Vec3& p, const Vec3& q, float r) {
  std::optional<float> best;
  auto keep = [&](std::optional<float> t) {
    if (t && (!best || *t < *best)) best = t;
  };
  const Vec3 axis = q - p;
  const float len2 = glm::dot(axis, axis);
  if (len2 > 1e-12f) {
    // Infinite cylinder, then keep hits between the caps.
    const Vec3 ax = axis / std::sqrt(len2);
    const Vec3 m = o - p;
    const Vec3 dp = d - ax * glm::dot(d, ax), mp = m - ax * glm::dot(m, ax);
    const float a = glm::dot(dp, dp), b = glm::dot(dp, mp), c = glm::dot(mp, mp) - r * r;
    // A ray parallel to the axis can't cross the side, only the caps.
    if (a > 1e-12f) {
      const float disc = b * b - a * c;
      if (disc >= 0) {
        const float s = std::sqrt(disc);
        for (float t : {(-b - s) / a, (-b + s) / a}) {
          if (t < 0) continue;
          const float h = glm::dot(m + d * t, ax);
          if (h >= 0 && h * h <= len2) keep(t);
        }
      }
    }
  }
  keep(hitSphere(o, d, p, r));
  keep(hitSphere(o, d, q, r));
  return best;
}

}  // namespace

std::optional<float> CapsuleCollider::intersect(const Ray& ray) const {
  const Mat4 world = object().worldMatrix();
  const Mat4 inv = glm::inverse(world);
  const Vec3 o = Vec3(inv * Vec4(ray.origin, 1));
  const Vec3 d = Vec3(inv * Vec4(ray.direction, 0));
  Vec3 axis(0);
  axis[std::clamp(direction, 0, 2)] = 1;
  // height includes both caps: 2 with radius 0.5 gives 0.5. Below twice the radius it gives 0, a
  // sphere.
  const float half = std::max(0.f, height / 2 - radius);
  auto t = hitCapsule(o, d, center - axis * half, center + axis * half, radius);
  if (!t) return std::nullopt;
  // t is in ray units because the local direction is the transformed world direction.
  return *t;
}

std::optional<RaycastHit> raycast(World& w, const Ray& ray, float maxDistance) {
  std::vector<CapsuleCollider*> all;
  w.findComponents(all);
  std::optional<RaycastHit> best;
  for (CapsuleCollider* c : all) {
    if (!c->enabled()) continue;
    auto t = c->intersect(ray);
    if (!t || *t > maxDistance) continue;
    // On equal distances the collider found first stays.
    if (!best || *t < best->distance) best = RaycastHit{c, ray.origin + ray.direction * *t, *t};
  }
  return best;
}

}  // namespace eng
