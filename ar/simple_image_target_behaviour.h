// The card targets of the augmented-reality scenes: the tracker's image-target component
// with the two hooks that start the model's idle when its card is found and turn it back
// when the card is lost.
#pragma once

#include "engine/image_target.h"
#include "engine/ref.h"

class SimpleImageTargetBehaviour : public eng::ImageTargetBehaviour {
 public:
  ENG_TYPE(SimpleImageTargetBehaviour)
  // The model the set-up placed on this target; none when the set-up stopped before it.
  eng::Ref<eng::Object> obj;

  void OnFoundCustom() override;
  void OnLostCustom() override;
};
