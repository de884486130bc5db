// The parental gate "ScenePersetujuan": three numbers shown as words and five number
// buttons; pressing the three in order opens `nextScene`, cancelling returns to `prevScene`.
#pragma once

#include <array>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/component_registry.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/ui.h"

// Holds the state of one pass through the gate, from the drawn numbers to the chosen way out;
// freeze is raised before each slide and read by both button callbacks, so a new input path must
// check it too.
class ScenePersetujuan : public eng::Behaviour {
 public:
  ENG_TYPE(ScenePersetujuan)
  static constexpr const char* SOAL_SPRITE_PREFIX = "gfx/DialogPersetujuan/Text";

  eng::Ref<eng::Animator> PanelDialogPersetujuanAnimator;
  eng::Ref<eng::Image> Soal1, Soal2, Soal3;
  eng::Ref<eng::Button> ButtonJawaban1, ButtonJawaban2, ButtonJawaban3, ButtonJawaban4, ButtonJawaban5;
  eng::Ref<eng::Button> ButtonClosePersetujuan;
  eng::Ref<eng::AudioSource> audioSource;

  void declare(eng::Fields& f) override;
  void start() override;
  void update() override;

  void playOpening();
  eng::Routine playToAfterOpening(float dt);
  void afterOpening();
  void generateSoal();
  void ButtonJawabanCb(int jawaban);
  void ButtonClosePersetujuanCb();
  void playClosing();
  eng::Routine playToAfterClosing(float dt);
  void afterClosing();
  void sTouch();
  eng::Routine unfreeze(float dt);
  void unfreeze();

 private:
  static void tint(eng::Image* picture, float alpha);

  // True while presses are to be ignored.
  bool freeze = false;
  // 1 once all three numbers were answered, 0 after a cancel; read when the panel has slid out.
  int indexClose = 0;
  // The numbers to press, in order.
  std::array<int, 3> soal{};
  // Index into soal of the number due next; 3 once the last is answered.
  int idxJawaban = 0;
};
