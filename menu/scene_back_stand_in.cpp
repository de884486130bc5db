// A plain screen with a back button (and the back key) that returns to the menu after the
// usual 0.25 s, standing in for the augmented-reality and trial screens until they are
// built, so that every way out of the menu lands on a scene that exists.
#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/routine.h"
#include "engine/ui.h"

class SceneBackStandIn : public eng::Behaviour {
 public:
  ENG_TYPE(SceneBackStandIn)
  eng::Ref<eng::Button> ButtonBack;
  eng::Ref<eng::AudioSource> audioSource;
  std::string backScene = CustomVar::SCENE_MENU;
  void declare(eng::Fields& f) override {
    f("ButtonBack", ButtonBack);
    f("audioSource", audioSource);
    f("backScene", backScene);
  }
  void start() override {
    if (ButtonBack) ButtonBack->onClick([this] { back(); });
  }
  void update() override {
    if (eng::Engine::current()->input().getKeyDown(eng::Key::Escape)) back();
  }

 private:
  void back() {
    if (leaving_) return;
    leaving_ = true;
    core::sTouch(audioSource.get());
    startRoutine(leave());
  }
  eng::Routine leave() {
    co_await eng::waitSeconds(0.25f);
    eng::SceneManager::loadScene(backScene);
  }
  bool leaving_ = false;
};
ENG_REGISTER(SceneBackStandIn);
