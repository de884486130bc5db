// One firefly of the opening's army: once woken it picks one of three idle animations
// after a short random wait, so that the army does not glow in step.
#pragma once

#include <string>

#include "engine/animation.h"
#include "engine/component_registry.h"
#include "engine/object.h"
#include "engine/routine.h"

class KunangKunang : public eng::Behaviour {
 public:
  ENG_TYPE(KunangKunang)
  eng::Ref<eng::Animator> animator;

  void awake() override;

  eng::Routine RandomAnimation();
  eng::Routine IdleMove();
  eng::Routine IdleScale();
  eng::Routine IdleBlink();

  // The idle state a draw from 1 to 100 selects (both bounds count to the lower state).
  static const char* stateFor(float rd);

 private:
  eng::Routine playAndChooseAgain(const char* state, float hold);
};
