/*
 * Applies the toggle's current state at start, then follows its change callback; only the image's
 * alpha is written, so its colour survives.
 */
#include "ar/toggle_swap.h"

#include "engine/fields.h"

void ToggleSwap::declare(eng::Fields& f) { f("targetToggle", targetToggle); }

void ToggleSwap::start() {
  if (!targetToggle) return;
  targetToggle->transition = eng::Selectable::Transition::None;
  // The toggle may outlive this component.
  targetToggle->onValueChanged([self = eng::Ref<ToggleSwap>(this)](bool on) {
    if (ToggleSwap* s = self.get()) s->OnTargetToggleValueChanged(on);
  });
  swap(targetToggle->isOn());
}

void ToggleSwap::swap(bool selected) {
  if (!targetToggle) return;
  // On gives alpha 0 and off gives 1; a missing or non-Image graphic casts to null and is skipped.
  if (auto* img = dynamic_cast<eng::Image*>(targetToggle->targetGraphic.get())) img->color.a = selected ? 0.f : 1.f;
}

ENG_REGISTER(ToggleSwap);
