// The learning mode "Scene3D" (item grid, item display, model
// gestures).
#pragma once

#include <string>

#include "core/catalogue.h"
#include "engine/audio.h"
#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui.h"

// One component carries the grid, the display and the gestures, so all three groups of methods see
// the private state below. A change to a flag such as freeze or clickable has to be checked
// against each group.
class Scene3D : public eng::Behaviour {
 public:
  ENG_TYPE(Scene3D)
  // Scene objects, bound by name.
  eng::Ref<eng::Object> BGScene3D;
  eng::Ref<eng::Object> buttonTemplate;
  eng::Ref<eng::AudioSource> audioSrc;
  eng::Ref<eng::Object> ScrollContent;
  eng::Ref<eng::Button> ButtonBack;
  eng::Ref<eng::Text> TextHewan;

  void declare(eng::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;

  // Item grid.
  void generateCells();
  void generateCell(int id, const std::string& icon);
  void OnCellTouched(int id, eng::Button* btn);
  void ButtonBackCb();
  void playOpening();
  void afterOpening();
  void playClosing();
  void afterClosing();
  // The seconds come by value, as in the other routines: a coroutine copies its parameters into
  // its own frame, while a reference could dangle once the caller has returned.
  eng::Routine playToAfterOpening(float seconds);
  eng::Routine playToAfterClosing(float seconds);

  // Item display.
  void hideAlphabet(int idNext);
  eng::Routine showAlphabet(int idNext);
  eng::Routine afterShowAlphabet();
  void vHewan(const std::string& sfx);
  eng::Routine sHewan(float delay);

  // Model gestures.
  bool touchBegan(eng::Vec2 position);
  void touchMoved(eng::Vec2 movement);
  bool touchEnded(eng::Vec2 position);
  void onInputTwoTouch();
  void setAnimationKlik();
  eng::Routine resetAnimation(int idx, float dt);

  // The animal shown now (its shadow follows it) and its place in the catalogue.
  int shownIndex() const { return idxHuruf; }
  // A borrowed pointer, null while currentAlphabet refers to nothing, as it does at first.
  eng::Object* shownModel() const { return currentAlphabet.get(); }

 private:
  // Index 24 alone is made smaller: 24 gives 0.8, while 23, 25 and the initial -1 give 1.0.
  float scaleFactorOf(int idx) const { return idx == 24 ? 0.8f : 1.0f; }
  bool hitsModel(eng::Vec2 position) const;
  void reportMissing();

  bool freeze = false;
  bool clickable = true;
  bool mouseClick = false;
  int indexClose = 0;
  int idxHuruf = -1;
  float duration = 0.35f;
  JsonNode nodeHewan;
  eng::Ref<eng::Button> prevButton;
  eng::Ref<eng::Object> currentAlphabet;
  float rotSpeed = 20;
  std::string touchName;
  float zoomSpeed = 1.25f;
  // Despite the capitals, both limits are ordinary members, so each instance has its own pair.
  float MAX_ZOOM = 260;
  float MIN_ZOOM = 145;
  float tScale = 200;
  float zoom = 1;
};
