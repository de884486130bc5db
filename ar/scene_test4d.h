// The augmented-reality trial "SceneTest4D". What the found hook of the cards needs
// already: the trial's class-wide scan-hint flag.
#pragma once

#include <cstdint>

class SceneTest4D {
 public:
  // 1 while no card has been found since the scene was created, 0 afterwards.
  static inline std::int32_t statePanelInfo = 1;
};
