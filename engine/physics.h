// Capsule colliders and nearest-hit ray casts. A hit reports the collider, whose name is
// its object's name.
#pragma once

#include <optional>

#include "engine/camera.h"
#include "engine/component_registry.h"
#include "engine/math.h"

namespace eng {

class CapsuleCollider : public Component {
 public:
  ENG_TYPE(CapsuleCollider)
  Vec3 center{0};
  float radius = 0.5f;
  float height = 2;
  int direction = 1;  // axis of the capsule: 0 x, 1 y, 2 z
  void declare(Fields& f) override;
  const std::string& name() const { return object().name(); }
  // Distance along the world ray to the first hit, if any.
  std::optional<float> intersect(const Ray& worldRay) const;
  Vec3 worldCenter() const;
};

struct RaycastHit {
  CapsuleCollider* collider = nullptr;
  Vec3 point{0};
  float distance = 0;
};

std::optional<RaycastHit> raycast(World& w, const Ray& ray, float maxDistance = 1e30f);

}  // namespace eng
