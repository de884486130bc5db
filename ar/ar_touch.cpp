/*
 * Lets card models be tapped and resized. A tap is a ray cast from the camera, which finds a model
 * by its collider.
 */
#include "ar/ar_touch.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/physics.h"

namespace ar_touch {

void addTouchCapsule(eng::Object& model) {
  auto* col = model.addComponent<eng::CapsuleCollider>();
  col->radius = 0.95f;
  col->height = 2.5f;
  col->center = eng::Vec3(0, 0.95f, 0);
}

std::optional<std::string> colliderAt(eng::World& world, eng::Camera* camera, eng::Vec2 pos) {
  eng::Camera* cam = camera ? camera : eng::Camera::mainCamera(world);
  if (!cam) return std::nullopt;
  auto hit = eng::raycast(world, cam->screenPointToRay(pos));
  if (!hit || !hit->collider) return std::nullopt;
  return hit->collider->name();
}

void pinch(const eng::Input& in, const std::vector<eng::Object*>& models, float speed, float min, float max) {
  const float closer = eng::pinchCloser(in);
  for (eng::Object* m : models) {
    // Only x is read, and the result is set on all three axes. At scale 0.35 and speed 0.0025,
    // fingers moving 20 pixels apart give 0.35 + 0.05 = 0.40.
    const float s = std::clamp(m->localScale().x - closer * speed, min, max);
    m->setLocalScale(eng::Vec3(s));
  }
}

}  // namespace ar_touch
