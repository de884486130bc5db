/*
 * Plays a randomly chosen idle animation on the object's animator: waking starts a routine that
 * waits, draws a number and plays the state it maps to, while the per-state routines play theirs,
 * hold it, then go back to that same draw.
 */
#include "startup/kunang_kunang.h"

#include "engine/random.h"

void KunangKunang::awake() {
  // An inactive object wakes when it is first activated: that is the firefly's start.
  animator = object().getComponent<eng::Animator>();
  startRoutine(RandomAnimation());
}

// A draw of 40 gives IdleMove, 40.5 and 75 give IdleScale, 75.5 gives IdleBlink.
const char* KunangKunang::stateFor(float rd) {
  if (rd <= 40) return "IdleMove";
  if (rd <= 75) return "IdleScale";
  return "IdleBlink";
}

eng::Routine KunangKunang::RandomAnimation() {
  co_await eng::waitSeconds(eng::Random::range(0.f, 1.5f));
  const float rd = eng::Random::range(1.f, 100.f);
  if (animator) animator->play(stateFor(rd));
}

eng::Routine KunangKunang::playAndChooseAgain(const char* state, float hold) {
  if (animator) animator->play(state);
  co_await eng::waitSeconds(hold);
  startRoutine(RandomAnimation());
}

eng::Routine KunangKunang::IdleMove() { return playAndChooseAgain("IdleMove", 7); }
eng::Routine KunangKunang::IdleScale() { return playAndChooseAgain("IdleScale", 4.5f); }
eng::Routine KunangKunang::IdleBlink() { return playAndChooseAgain("IdleBlink", 4.5f); }

ENG_REGISTER(KunangKunang);
