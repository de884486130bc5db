// Makes a toggle's background image vanish while the toggle is on.
#pragma once

#include "engine/component_registry.h"
#include "engine/ui.h"

class ToggleSwap : public eng::Behaviour {
 public:
  ENG_TYPE(ToggleSwap)
  eng::Ref<eng::Toggle> targetToggle;
  void declare(eng::Fields& f) override;
  void start() override;
  void OnTargetToggleValueChanged(bool newValue) { swap(newValue); }
  void swap(bool selected);
};
