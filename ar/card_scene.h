// What the two card screens share: the fields the authored scenes bind by name, the
// uncovering opening and the 0.25 s closing to the menu, the back key's order, the gallery
// permission notice, turning and pinching the placed models, and the notice panel (the
// camera trouble among others).
#pragma once

#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/services/image_tracker.h"
#include "engine/ui.h"

class CardScene : public eng::Behaviour {
 public:
  // Scene objects, bound by name.
  eng::Ref<eng::AudioSource> audioSrc;
  eng::Ref<eng::Button> ButtonBack;
  eng::Ref<eng::Object> PanelRequestPermission;
  eng::Ref<eng::Button> ButtonOKRequestPermission;
  eng::Ref<eng::Object> PanelInfoScan;
  eng::Ref<eng::Camera> MainCamera;
  // A short notice for what the user should know (no camera, a photo not saved).
  eng::Ref<eng::Object> PanelMessage;
  eng::Ref<eng::Text> TextMessage;

  int maxTrackedImage = 6;
  float rotSpeed = 20;
  float zoomSpeed = 0.0025f;
  float MAX_ZOOM = 0.65f;
  float MIN_ZOOM = 0.25f;

  void declare(eng::Fields& f) override;
  void awake() override;
  void start() override;

  virtual void playOpening() = 0;
  void ButtonBackCb();
  void playClosing();
  eng::Routine playToAfterClosing(float dt);
  void afterClosing();
  void RequestPermission();
  virtual void ButtonOKRequestPermissionCb() = 0;
  void touchMoved(eng::Vec2 dp);
  void onInputTwoTouch();

 protected:
  // The targets and their models, once the scene starts.
  virtual void setUpTargets() = 0;
  virtual std::vector<eng::Object*> placedModels() const = 0;
  // The end of the opening: the overlay goes and input is taken.
  void openingDone();
  // The back key: the permission notice first, else the way out.
  void backKey();
  bool galleryGranted() const;
  eng::Routine showMessage(std::string text, float seconds);
  // Once, when the camera reports trouble; `text` says which screen to open again.
  void showCameraTrouble(const char* text);

  bool freeze = false;
  int indexClose = 0;
  eng::ImageTracker* tracker = nullptr;
  bool isRotated = false;
  eng::Ref<eng::Object> touchObj;

 private:
  bool cameraTroubleShown_ = false;
  int messageSerial_ = 0;
};
