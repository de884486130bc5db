// The augmented-reality mode "Scene4D": the card targets and their animals (marker
// catalogue and target set-up), taps, turns and pinch (scene interaction), and photos.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/services/image_tracker.h"
#include "engine/ui.h"

class Scene4D : public eng::Behaviour {
 public:
  ENG_TYPE(Scene4D)
  // Joins a placed model to its name and sounds.
  struct ARObject {
    eng::Ref<eng::Object> obj;
    std::string name;
    std::string sfx;
    std::string suara_hewan;
  };
  static inline const eng::Vec3 MODEL_TURN{90, 180, 0};
  static inline const eng::Vec3 MODEL_SCALE{0.35f};

  // Scene objects, bound by name.
  eng::Ref<eng::AudioSource> audioSrc;
  eng::Ref<eng::Button> ButtonBack;
  eng::Ref<eng::Button> ButtonCamera;
  eng::Ref<eng::Object> BGScreenshot;
  eng::Ref<eng::Object> PanelScreenshot;
  eng::Ref<eng::Image> Screenshot;
  eng::Ref<eng::Object> PanelRequestPermission;
  eng::Ref<eng::Button> ButtonOKRequestPermission;
  eng::Ref<eng::Object> PanelInfoScan;
  eng::Ref<eng::Camera> MainCamera;
  // A short notice for what the user should know (no camera, a photo not saved).
  eng::Ref<eng::Object> PanelMessage;
  eng::Ref<eng::Text> TextMessage;

  int maxTrackedImage = 6;
  // 1 while no card has been found since the scene was created, 0 afterwards.
  static inline std::int32_t statePanelInfo = 1;
  float rotSpeed = 20;
  float zoomSpeed = 0.0025f;
  float MAX_ZOOM = 0.65f;
  float MIN_ZOOM = 0.25f;

  void declare(eng::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;

  // Marker catalogue and target set-up.
  eng::Routine loadMarkers();

  // Scene interaction.
  void playOpening();
  eng::Routine playToAfterOpening(float seconds);
  void afterOpening();
  bool touchBegan(eng::Vec2 pos);
  void touchMoved(eng::Vec2 dp);
  bool touchEnded(eng::Vec2 pos);
  void onInputTwoTouch();
  void setAnimationKlik(const ARObject& arObject);
  eng::Routine sHewan(float delay, ARObject arObject);
  eng::Routine resetAnimation(float dt, std::string currentName);
  void ButtonBackCb();
  void playClosing();
  eng::Routine playToAfterClosing(float seconds);
  void afterClosing();

  // Photo capture.
  void ButtonCameraCb();
  void RequestPermission();
  void ButtonOKRequestPermissionCb();
  eng::Routine ss();
  eng::Routine hideSS(float dt);

  // Read-only views for tests and tools.
  bool isFrozen() const { return freeze; }
  const std::vector<ARObject>& arObjects() const { return _arObjects; }
  eng::Object* selected() const { return touchObj.get(); }

 private:
  const ARObject* entryNamed(const std::string& colliderName, const std::string& alsoName) const;
  std::optional<std::string> hitName(eng::Vec2 pos) const;
  eng::Routine showMessage(std::string text, float seconds);
  void showCameraTrouble();
  std::string photoName();

  bool freeze = false;
  int indexClose = 0;
  eng::ImageTracker* tracker = nullptr;
  bool isRotated = false;
  eng::Ref<eng::Object> touchObj;
  std::vector<ARObject> _arObjects;
  JsonNode nodeObject;
  std::set<std::string> capturing_;  // capture files that photo routines still read
  bool cameraTroubleShown_ = false;
  int messageSerial_ = 0;
  int previewSerial_ = 0;  // photos shown so far
};
