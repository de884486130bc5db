// Makes a toggle's background image vanish while the toggle is on.
#include "engine/component_registry.h"
#include "engine/fields.h"
#include "engine/ui.h"

class ToggleSwap : public eng::Behaviour {
 public:
  ENG_TYPE(ToggleSwap)
  eng::Ref<eng::Toggle> targetToggle;
  void declare(eng::Fields& f) override { f("targetToggle", targetToggle); }

  void start() override {
    if (!targetToggle) return;
    targetToggle->transition = eng::Selectable::Transition::None;
    // The toggle may outlive this component.
    targetToggle->onValueChanged([self = eng::Ref<ToggleSwap>(this)](bool on) {
      if (ToggleSwap* s = self.get()) s->OnTargetToggleValueChanged(on);
    });
    swap(targetToggle->isOn());
  }
  void OnTargetToggleValueChanged(bool newValue) { swap(newValue); }
  void swap(bool selected) {
    if (!targetToggle) return;
    if (auto* img = dynamic_cast<eng::Image*>(targetToggle->targetGraphic.get())) img->color.a = selected ? 0.f : 1.f;
  }
};
ENG_REGISTER(ToggleSwap);
