// The augmented-reality mode "Scene4D": the card targets and their animals (marker
// catalogue and target set-up), taps, turns and pinch (scene interaction), and photos.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ar/ar_touch.h"
#include "ar/card_scene.h"
#include "core/catalogue.h"
#include "engine/component_registry.h"

class Scene4D : public CardScene {
 public:
  ENG_TYPE(Scene4D)
  // Joins a placed model to its name and sounds.
  struct ARObject {
    eng::Ref<eng::Object> obj;
    std::string name;
    std::string sfx;
    std::string suara_hewan;
  };
  static inline const eng::Vec3 MODEL_TURN = ar_touch::MODEL_TURN;
  static inline const eng::Vec3 MODEL_SCALE = ar_touch::MODEL_SCALE;

  // Scene objects, bound by name (with those of CardScene).
  eng::Ref<eng::Button> ButtonCamera;
  eng::Ref<eng::Object> BGScreenshot;
  eng::Ref<eng::Object> PanelScreenshot;
  eng::Ref<eng::Image> Screenshot;

  // 1 while no card has been found since the scene was created, 0 afterwards.
  static inline std::int32_t statePanelInfo = 1;

  void declare(eng::Fields& f) override;
  void awake() override;
  void update() override;

  // Marker catalogue and target set-up.
  eng::Routine loadMarkers();

  // Scene interaction.
  void playOpening() override;
  eng::Routine playToAfterOpening(float seconds);
  void afterOpening();
  bool touchBegan(eng::Vec2 pos);
  bool touchEnded(eng::Vec2 pos);
  void setAnimationKlik(const ARObject& arObject);
  eng::Routine sHewan(float delay, ARObject arObject);
  eng::Routine resetAnimation(float dt, std::string currentName);

  // Photo capture.
  void ButtonCameraCb();
  void ButtonOKRequestPermissionCb() override;
  eng::Routine ss();
  eng::Routine hideSS(float dt);

 protected:
  void setUpTargets() override;
  std::vector<eng::Object*> placedModels() const override;

 private:
  const ARObject* entryNamed(const std::string& colliderName, const std::string& alsoName) const;
  std::optional<std::string> hitName(eng::Vec2 pos) const;
  std::string photoName();

  std::vector<ARObject> _arObjects;
  JsonNode nodeObject;
  std::set<std::string> capturing_;  // capture files that photo routines still read
  int previewSerial_ = 0;            // photos shown so far
};
