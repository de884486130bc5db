// The opening "SceneOpening": animal calls, seven figures sliding apart, the firefly army
// waking to the jingle, then the menu. It cannot be skipped.
#pragma once

#include "engine/audio.h"
#include "engine/component_registry.h"
#include "engine/object.h"
#include "engine/routine.h"

class SceneOpening : public eng::Behaviour {
 public:
  ENG_TYPE(SceneOpening)
  eng::Ref<eng::AudioSource> audioSource;
  eng::Ref<eng::Object> PasukanKunangKunang;
  eng::Ref<eng::Object> Rakun;
  eng::Ref<eng::Object> Katak;
  eng::Ref<eng::Object> Monyet;
  eng::Ref<eng::Object> Bebek;
  eng::Ref<eng::Object> Koala;
  eng::Ref<eng::Object> KakakTua;
  eng::Ref<eng::Object> KupuKupu;

  void declare(eng::Fields& f) override;
  void start() override;
  void update() override;

  void playOpening();
  eng::Routine playToAfterOpening(float delay);
  eng::Routine BangkitkanPasukanKunangKunang();
  void afterOpening();
  void playClosing();
  eng::Routine playToAfterClosing(float dt);
  void afterClosing();
  eng::Routine unfreeze(float dt);
  void unfreeze();
  void sTouch();

  bool isFrozen() const { return freeze; }

 private:
  void moveFiguresApart();

  bool freeze = false;
  int indexClose = 0;
};
