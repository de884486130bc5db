// The splash: the maker's logo sound and nine light lines, then the hand-over to the
// first-run preparation on the same object.
#pragma once

#include <memory>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/ref.h"
#include "engine/render.h"
#include "engine/routine.h"
#include "engine/ui.h"

class SceneSplash : public eng::Behaviour {
 public:
  ENG_TYPE(SceneSplash)
  eng::Ref<eng::AudioSource> audioSource;
  eng::Ref<eng::Image> parent;
  std::shared_ptr<eng::Sprite> sprGaris;
  std::shared_ptr<eng::AnimatorController> controller;
  // The scene's content sets this to start the splash once, when the scene starts.
  bool playOnStart = false;

  static constexpr int LINE_COUNT = 9;
  static constexpr float LINE_ALPHA = 0.35f;
  static constexpr float HANDOVER_WAIT = 0.15f;

  void declare(eng::Fields& f) override;
  void start() override;

  void playKirnaStudio();
  void generateLines();
  eng::Routine animateLine(float delay, eng::Ref<eng::Animator> animator);
  eng::Routine startApp(float dt);
};
