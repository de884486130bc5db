// The panel life cycle that the settings and information screens share: "SlideIn" and a
// 0.5 s opening during which buttons already work, "SlideOut" and a 0.5 s closing, then the
// screen's own destination.
#pragma once

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/ui.h"

class ParentPanel : public eng::Behaviour {
 public:
  eng::Ref<eng::Button> ButtonClose;
  eng::Ref<eng::Animator> PanelAnimator;
  eng::Ref<eng::AudioSource> audioSource;

  void declare(eng::Fields& f) override;
  void update() override;

  void playOpening();
  eng::Routine playToAfterOpening();
  void afterOpening();
  void ButtonCloseCb();
  void playClosing();
  eng::Routine playToAfterClosing();
  virtual void afterClosing() = 0;
  void sTouch();

 protected:
  // The touch sound, the reason and the closing, unless input is frozen.
  void close(int reason);

  bool freeze = false;
  int indexClose = 0;

 private:
  bool closing_ = false;
};
