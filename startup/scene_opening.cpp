/*
 * Runs the opening as one timed chain of routines. It plays quiet animal calls, after two seconds
 * sends the figures off, a second later wakes the fireflies and starts the jingle, and once the
 * jingle's length has passed moves on to closing, which stops the sound and loads the menu.
 * Figures and fireflies run in routines of their own, so the chain's own waits alone set the pace.
 */
#include "startup/scene_opening.h"

#include <utility>

#include "core/custom_var.h"
#include "core/screen_util.h"
#include "core/tween.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/screen.h"

namespace {
constexpr float CALL_VOLUME = 0.15f;
constexpr const char* CALLS[] = {"kakak_tua", "katak", "monyet", "rakun"};
constexpr const char* CALL_PREFIX = "sfx/SuaraHewan/";
}  // namespace

void SceneOpening::declare(eng::Fields& f) {
  f("audioSource", audioSource);
  f("PasukanKunangKunang", PasukanKunangKunang);
  f("Rakun", Rakun);
  f("Katak", Katak);
  f("Monyet", Monyet);
  f("Bebek", Bebek);
  f("Koala", Koala);
  f("KakakTua", KakakTua);
  f("KupuKupu", KupuKupu);
}

void SceneOpening::start() {
  eng::Screen::setSleepTimeout(eng::Screen::NeverSleep);
  freeze = true;
  startRoutine(playToAfterOpening(0));
}

void SceneOpening::update() {
  // The back key is read and has no effect: the opening cannot be left early.
  (void)engine().input().getKeyDown(eng::Key::Escape);
}

// Starts the same chain as start(), which also keeps the screen from sleeping.
void SceneOpening::playOpening() {
  freeze = true;
  startRoutine(playToAfterOpening(0));
}

eng::Routine SceneOpening::playToAfterOpening(float /*delay*/) {
  eng::log("start");
  if (audioSource) {
    audioSource->setVolume(CALL_VOLUME);
    for (const char* call : CALLS) audioSource->playOneShot(eng::AudioClip::load(std::string(CALL_PREFIX) + call));
  }
  co_await eng::waitSeconds(2);

  // Still at CALL_VOLUME here; the volume goes to 1 only just before the jingle.
  if (audioSource) audioSource->playOneShot(eng::AudioClip::load("sfx/whoof"));
  moveFiguresApart();
  co_await eng::waitSeconds(1);

  startRoutine(BangkitkanPasukanKunangKunang());
  float jingle = 0;
  if (audioSource) audioSource->setVolume(1);
  if (auto clip = eng::AudioClip::load("sfx/sorvik")) {
    // Read before the clip is moved away below. Without a clip the length stays 0 and the wait is
    // 0.75 seconds; without an audio source the jingle's length is still waited out.
    jingle = clip->length;
    if (audioSource) audioSource->playOneShot(std::move(clip));
  }
  co_await eng::waitSeconds(jingle + 0.75f);
  afterOpening();
}

void SceneOpening::moveFiguresApart() {
  const std::pair<eng::Object*, eng::Vec3> moves[] = {
      {Monyet.get(), {-505, -523, 0}}, {Katak.get(), {-605, 41, 0}},     {Rakun.get(), {-496, 441, 0}},
      {KupuKupu.get(), {493, 22, 0}},  {KakakTua.get(), {470, -404, 0}}, {Koala.get(), {358, -527, 0}},
      {Bebek.get(), {0, -626, 0}},
  };
  // One draw per figure in table order, so a seeded run is repeatable.
  for (const auto& [figure, offset] : moves) {
    // Gives 4.25 to 6.75 seconds, so the figures drift at different paces.
    const float duration = 1.75f + eng::Random::range(2.5f, 5.f);
    startRoutine(MoveAction::MoveBy(duration, offset, figure));
  }
}

eng::Routine SceneOpening::BangkitkanPasukanKunangKunang() {
  if (!PasukanKunangKunang) co_return;
  eng::Ref<eng::Object> army = PasukanKunangKunang;
  // The reference is tested again after each wait, since the army may be gone by then, and
  // childCount() is read anew. Twenty children would take 1 to 2 seconds.
  for (std::size_t i = 0; army && i < army->childCount(); ++i) {
    army->child(i)->setActive(true);
    co_await eng::waitSeconds(eng::Random::range(0.05f, 0.1f));
  }
}

void SceneOpening::afterOpening() {
  freeze = true;
  startRoutine(playToAfterClosing(0.05f));
}

void SceneOpening::playClosing() { afterOpening(); }

eng::Routine SceneOpening::playToAfterClosing(float dt) {
  co_await eng::waitSeconds(dt);
  afterClosing();
}

void SceneOpening::afterClosing() {
  if (audioSource) audioSource->stop();
  if (indexClose == 0) eng::SceneManager::loadScene(CustomVar::SCENE_MENU);
}

eng::Routine SceneOpening::unfreeze(float dt) {
  co_await eng::waitSeconds(dt);
  freeze = false;
}

void SceneOpening::unfreeze() { startRoutine(unfreeze(0)); }

void SceneOpening::sTouch() { core::sTouch(audioSource.get()); }

ENG_REGISTER(SceneOpening);
