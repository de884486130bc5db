#include "parent/parent_panel.h"

#include "core/screen_util.h"
#include "engine/engine.h"
#include "engine/fields.h"

namespace {
constexpr float PANEL_SECONDS = 0.5f;
}

void ParentPanel::declare(eng::Fields& f) {
  f("ButtonClose", ButtonClose);
  f("PanelAnimator", PanelAnimator);
  f("audioSource", audioSource);
}

void ParentPanel::update() {
  if (!freeze && engine().input().getKeyDown(eng::Key::Escape)) ButtonCloseCb();
}

void ParentPanel::playOpening() {
  if (PanelAnimator) PanelAnimator->play("SlideIn");
  startRoutine(playToAfterOpening());
}

eng::Routine ParentPanel::playToAfterOpening() {
  co_await eng::waitSeconds(PANEL_SECONDS);
  afterOpening();
}

// A close may begin during the opening (buttons work at once); the end of the opening
// then leaves input frozen, so that a second close cannot start a second load.
void ParentPanel::afterOpening() {
  if (!closing_) freeze = false;
}

void ParentPanel::ButtonCloseCb() { close(0); }

void ParentPanel::close(int reason) {
  if (freeze) return;
  sTouch();
  indexClose = reason;
  playClosing();
}

void ParentPanel::playClosing() {
  freeze = true;
  closing_ = true;
  if (PanelAnimator) PanelAnimator->play("SlideOut");
  startRoutine(playToAfterClosing());
}

eng::Routine ParentPanel::playToAfterClosing() {
  co_await eng::waitSeconds(PANEL_SECONDS);
  afterClosing();
}

void ParentPanel::sTouch() { core::sTouch(audioSource.get()); }
