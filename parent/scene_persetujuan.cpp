/*
 * Draws three numbers, shows them as pictures and lets the user through only when the number
 * buttons are pressed in the same order. A press is compared with the number now due; the third
 * right one, like a cancel, ends in playClosing. Input is shut out by freeze while the panel
 * slides, and indexClose carries the outcome across the wait to afterClosing, which picks the
 * scene to load.
 */
#include "parent/scene_persetujuan.h"

#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/random.h"
#include "engine/screen.h"

namespace {
// The routines wait out these times and do not ask the animator whether a slide has ended, so a
// change to a clip's length needs the same change here.
constexpr float OPENING_SECONDS = 0.5f;
constexpr float CLOSING_SECONDS = 0.5f;
constexpr float ANSWERED_ALPHA = 0.5f;
constexpr float RESET_ALPHA = 1.0f;

// A whole number from 1 to 4, both included.
int drawNumber() { return eng::Random::range(1, 5); }
}  // namespace

void ScenePersetujuan::declare(eng::Fields& f) {
  f("PanelDialogPersetujuanAnimator", PanelDialogPersetujuanAnimator);
  f("Soal1", Soal1);
  f("Soal2", Soal2);
  f("Soal3", Soal3);
  f("ButtonJawaban1", ButtonJawaban1);
  f("ButtonJawaban2", ButtonJawaban2);
  f("ButtonJawaban3", ButtonJawaban3);
  f("ButtonJawaban4", ButtonJawaban4);
  f("ButtonJawaban5", ButtonJawaban5);
  f("ButtonClosePersetujuan", ButtonClosePersetujuan);
  f("audioSource", audioSource);
}

void ScenePersetujuan::start() {
  eng::Screen::setSleepTimeout(eng::Screen::NeverSleep);
  const eng::Ref<eng::Button>* buttons[] = {&ButtonJawaban1, &ButtonJawaban2, &ButtonJawaban3, &ButtonJawaban4,
                                            &ButtonJawaban5};
  // One finger answers at a time: a hand over several numbers gives no answer.
  for (int n = 1; n <= 5; ++n)
    if (eng::Button* b = buttons[n - 1]->get()) {
      b->onePointer = true;
      // n is captured by value, because the loop has moved on by the time a press arrives.
      b->onClick([this, n] { ButtonJawabanCb(n); });
    }
  if (ButtonClosePersetujuan) ButtonClosePersetujuan->onClick([this] { ButtonClosePersetujuanCb(); });
  playOpening();
}

void ScenePersetujuan::update() {
  if (eng::Engine::current()->input().getKeyDown(eng::Key::Escape)) ButtonClosePersetujuanCb();
}

void ScenePersetujuan::playOpening() {
  freeze = true;
  if (PanelDialogPersetujuanAnimator) PanelDialogPersetujuanAnimator->play("SlideIn");
  generateSoal();
  startRoutine(playToAfterOpening(OPENING_SECONDS));
}

eng::Routine ScenePersetujuan::playToAfterOpening(float dt) {
  co_await eng::waitSeconds(dt);
  afterOpening();
}

void ScenePersetujuan::afterOpening() { freeze = false; }

void ScenePersetujuan::generateSoal() {
  soal[0] = drawNumber();
  soal[1] = drawNumber();
  // The first two may be equal, the third differs from both. The loop can end, since at most two
  // of the four numbers are ruled out: after 2 and 4 it takes 1 or 3, after 3 and 3 it takes 1, 2
  // or 4.
  do soal[2] = drawNumber();
  while (soal[2] == soal[0] || soal[2] == soal[1]);
  eng::Image* pictures[] = {Soal1.get(), Soal2.get(), Soal3.get()};
  for (int i = 0; i < 3; ++i) {
    if (!pictures[i]) continue;
    pictures[i]->sprite = eng::Sprite::load(SOAL_SPRITE_PREFIX + std::to_string(soal[i]));
    if (auto* a = pictures[i]->object().getComponent<eng::Animator>()) a->play("ScaleIn");
  }
}

void ScenePersetujuan::tint(eng::Image* picture, float alpha) {
  if (picture) picture->setColor(eng::Color{1, 1, 1, alpha});
}

// With soal {2, 4, 1}, the presses 2, 4, 1 move idxJawaban from 0 to 3 and close the panel. A
// wrong press starts over with the same numbers and does not itself count as a first answer: 2, 2
// leaves idxJawaban at 0, and 2 must be pressed again.
void ScenePersetujuan::ButtonJawabanCb(int jawaban) {
  // Past the third number the gate is closing; an unfreeze then must not read past soal.
  if (freeze || idxJawaban > 2) return;
  sTouch();
  if (jawaban == soal[idxJawaban]) {
    if (idxJawaban == 0) {
      tint(Soal1.get(), ANSWERED_ALPHA);
    } else if (idxJawaban == 1) {
      tint(Soal2.get(), ANSWERED_ALPHA);
    } else {
      tint(Soal3.get(), ANSWERED_ALPHA);
      indexClose = 1;
      playClosing();
    }
    ++idxJawaban;
    return;
  }
  // Only the pictures already dimmed need their full alpha back.
  if (idxJawaban == 2) {
    tint(Soal1.get(), RESET_ALPHA);
    tint(Soal2.get(), RESET_ALPHA);
  } else if (idxJawaban == 1) {
    tint(Soal1.get(), RESET_ALPHA);
  }
  idxJawaban = 0;
}

void ScenePersetujuan::ButtonClosePersetujuanCb() {
  if (freeze) return;
  sTouch();
  indexClose = 0;
  playClosing();
}

void ScenePersetujuan::playClosing() {
  freeze = true;
  if (PanelDialogPersetujuanAnimator) PanelDialogPersetujuanAnimator->play("SlideOut");
  startRoutine(playToAfterClosing(CLOSING_SECONDS));
}

eng::Routine ScenePersetujuan::playToAfterClosing(float dt) {
  co_await eng::waitSeconds(dt);
  afterClosing();
}

void ScenePersetujuan::afterClosing() {
  // Stopped before the scene is changed, on both ways out.
  if (audioSource) audioSource->stop();
  if (indexClose == 1) {
    eng::SceneManager::loadScene(CustomVar::SCENE_INFO);
    return;
  }
  switch (CustomVar::prevScene) {
    case CustomVar::SETTING: eng::SceneManager::loadScene(CustomVar::SCENE_SETTING); break;
    case CustomVar::GAME_3D: eng::SceneManager::loadScene(CustomVar::SCENE_3D); break;
    default: eng::SceneManager::loadScene(CustomVar::SCENE_MENU); break;
  }
}

void ScenePersetujuan::sTouch() { core::sTouch(audioSource.get()); }

eng::Routine ScenePersetujuan::unfreeze(float dt) {
  co_await eng::waitSeconds(dt);
  freeze = false;
}

void ScenePersetujuan::unfreeze() { startRoutine(unfreeze(0)); }

ENG_REGISTER(ScenePersetujuan);
