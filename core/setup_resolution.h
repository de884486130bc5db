// Display resolution set-up: screens taller than 1024 pixels are scaled
// down to 1024 high with the same aspect, at a preferred 15 Hz.
#pragma once

#include <utility>

#include "engine/component_registry.h"
#include "engine/object.h"

class SetupResolution : public eng::Behaviour {
 public:
  ENG_TYPE(SetupResolution)
  void start() override;
  // (width, height) requested for a screen of that size.
  static std::pair<int, int> target(int width, int height);
};
