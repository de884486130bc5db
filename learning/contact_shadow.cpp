/*
 * Keeps an image lying under the model the stage currently shows. Each update measures the model's
 * footprint if the model is a new one, then derives the image's rotation, position, size and alpha
 * from the model's local transform. Image and model must share a parent, because local values are
 * carried over unconverted; otherwise the image is made invisible.
 */
#include "learning/contact_shadow.h"

#include <algorithm>
#include <vector>

#include "engine/fields.h"
#include "engine/render.h"

void ContactShadow::declare(eng::Fields& f) {
  f("stage", stage);
  f("opacity", opacity);
  f("spread", spread);
  f("tilt", tilt);
}

ContactShadow::Footprint ContactShadow::footprintOf(eng::Object& model) {
  std::vector<eng::MeshRenderer*> meshes;
  model.getComponentsInChildren(meshes, true);
  // Starts inside out so that the first corner sets both ends. If no mesh contributes, lo stays
  // above hi and the footprint is zero.
  eng::Vec2 lo(1e30f), hi(-1e30f);
  for (eng::MeshRenderer* r : meshes) {
    if (!r->mesh || r->mesh->positions.empty()) continue;
    // Local matrices up to the model: its own scale grows from 0, so its world matrix may
    // not be inverted.
    eng::Mat4 m(1);
    for (eng::Object* o = &r->object(); o && o != &model; o = o->parent()) m = o->localMatrix() * m;
    const eng::Vec3 a = r->mesh->boundsMin, b = r->mesh->boundsMax;
    for (int k = 0; k < 8; ++k) {
      const eng::Vec3 corner(k & 1 ? b.x : a.x, k & 2 ? b.y : a.y, k & 4 ? b.z : a.z);
      const eng::Vec3 p(m * eng::Vec4(corner, 1));
      lo = glm::min(lo, eng::Vec2(p.x, p.z));
      hi = glm::max(hi, eng::Vec2(p.x, p.z));
    }
  }
  if (lo.x > hi.x) return {};
  return {(lo + hi) / 2.f, (hi - lo) / 2.f};
}

void ContactShadow::update() {
  auto* image = object().getComponent<eng::Image>();
  eng::RectTransform* rect = object().rect();
  if (!image || !rect) return;
  eng::Object* model = stage ? stage->shownModel() : nullptr;
  if (!model || model->parent() != object().parent()) {
    image->color.a = 0;
    return;
  }
  // The footprint leaves out the model's own scale, so one measurement stays valid while the model
  // grows or is zoomed.
  if (measured_.get() != model) {
    footprint_ = footprintOf(*model);
    measured_ = model;
  }
  const float s = model->localScale().x;
  const eng::Quat turn = model->localRotation();
  const eng::Vec3 c = turn * eng::Vec3(footprint_.center.x, 0, footprint_.center.y) * s;
  // Flat on the ground (the rect's up along the model's depth), turned with the model, then
  // tipped a little towards the camera.
  const eng::Quat flat = glm::angleAxis(glm::radians(90.f), eng::Vec3(1, 0, 0));
  const eng::Quat tip = glm::angleAxis(glm::radians(-tilt), eng::Vec3(1, 0, 0));
  object().setLocalRotation(tip * turn * flat);
  object().setLocalPosition(model->localPosition() + eng::Vec3(c.x, 0, c.z));
  // For example, a half width of 0.5 at scale 100 with spread 1.2 gives 2 * 0.5 * 100 * 1.2 = 120.
  rect->sizeDelta = 2.f * footprint_.half * s * spread;
  image->color.a = opacity;
}

ENG_REGISTER(ContactShadow);
