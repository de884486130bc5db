// A plain screen that moves on to the next scene after a short wait, standing in for a
// screen that is not built yet so that navigation always lands on a scene that exists.
#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/routine.h"

namespace sorvik {

class SceneStandIn : public eng::Behaviour {
 public:
  ENG_TYPE(SceneStandIn)
  std::string nextScene;
  float delay = 1;
  void declare(eng::Fields& f) override {
    f("nextScene", nextScene);
    f("delay", delay);
  }
  void start() override { startRoutine(moveOn()); }

 private:
  eng::Routine moveOn() {
    co_await eng::waitSeconds(delay);
    if (!nextScene.empty()) eng::SceneManager::loadScene(nextScene);
  }
};
ENG_REGISTER(SceneStandIn);

}  // namespace sorvik
