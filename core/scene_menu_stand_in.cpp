// A stand-in for the menu until the real one arrives: one button that opens the learning
// mode.
#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/ui.h"

class SceneMenuStandIn : public eng::Behaviour {
 public:
  ENG_TYPE(SceneMenuStandIn)
  eng::Ref<eng::Button> Button3D;
  eng::Ref<eng::AudioSource> audioSrc;
  void declare(eng::Fields& f) override {
    f("Button3D", Button3D);
    f("audioSrc", audioSrc);
  }
  void awake() override {
    if (Button3D) Button3D->onClick([this] {
        if (leaving_) return;
        leaving_ = true;
        core::sTouch(audioSrc.get());
        eng::SceneManager::loadScene(CustomVar::SCENE_3D);
      });
  }

 private:
  bool leaving_ = false;
};
ENG_REGISTER(SceneMenuStandIn);
