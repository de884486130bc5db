// The soft shadow under the learning mode's animal: an image on the 3D area's canvas,
// laid on the ground below the shown model, turned, moved and sized with it.
#pragma once

#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui.h"
#include "learning/scene3d.h"

class ContactShadow : public eng::Behaviour {
 public:
  ENG_TYPE(ContactShadow)
  eng::Ref<Scene3D> stage;
  float opacity = 0.6f;
  float spread = 1.2f;  // the shadow's reach beyond the model's footprint
  float tilt = 12;      // degrees up from the ground towards the camera, so a level view still sees it

  void declare(eng::Fields& f) override;
  void update() override;

 private:
  struct Footprint {
    eng::Vec2 center{0}, half{0};  // on the ground (x, z), in model units
  };
  static Footprint footprintOf(eng::Object& model);

  eng::Ref<eng::Object> measured_;
  Footprint footprint_;
};
