// The augmented-reality trial "SceneTest4D": the test picture as the one target with the
// mascot on it (tapped, turned and pinched like the animals), and the download of the
// test picture into the gallery through the scene object's KirnaDownloader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/custom_var.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/services/image_tracker.h"
#include "engine/ui.h"

class KirnaDownloader;

class SceneTest4D : public eng::Behaviour {
 public:
  ENG_TYPE(SceneTest4D)
  struct ARObject {
    eng::Ref<eng::Object> obj;
    std::string name;
    std::string sfx;  // the full resource path of the tap sound
  };
  static constexpr const char* TEXT_FAILED =
      "Gagal mendownload Gambar, silahkan periksa koneksi internet Anda lalu coba lagi";
  static constexpr const char* TEXT_CANCELLED = "Download dibatalkan";
  static constexpr const char* TEXT_SAVED = "Gambar telah selesai di download. Silahkan periksa Gallery HP Anda";

  eng::Ref<eng::AudioSource> audioSrc;
  eng::Ref<eng::Button> ButtonBack;
  eng::Ref<eng::Button> ButtonUnduh;
  eng::Ref<eng::Object> PanelInfoScan;
  eng::Ref<eng::Camera> MainCamera;
  eng::Ref<eng::Object> BGDownload;
  eng::Ref<eng::Object> BGDownloadFinished;
  eng::Ref<eng::Text> TextInfoFinished;
  eng::Ref<eng::Button> ButtonOkFinished;
  eng::Ref<eng::Object> PanelRequestPermission;
  eng::Ref<eng::Button> ButtonOKRequestPermission;
  // A short notice when the camera cannot be used (the scan hint alone would not say).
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

  void ButtonBackCb();
  void ButtonUnduhCb();
  void RequestPermission();
  void ButtonOKRequestPermissionCb();
  void ButtonOkFinishedCb();
  void onInputTwoTouch();
  void playOpening();
  eng::Routine afterOpening(float dt);
  void playClosing();
  eng::Routine playToAfterClosing(float dt);
  void afterClosing();

 private:
  void setUpTargets();
  eng::Object* placeMascot(eng::Object& target, const CustomVar::ObjectFBX& record, const eng::Shader* shader);
  void reportDownload();
  void touchBegan(eng::Vec2 pos);
  void touchMoved(eng::Vec2 dp);
  void touchEnded(eng::Vec2 pos);
  void tap(const ARObject& entry);
  std::optional<std::string> hitName(eng::Vec2 pos) const;
  void showCameraTrouble();

  bool freeze = false;
  bool downloading = false;
  int indexClose = 0;
  eng::ImageTracker* tracker = nullptr;
  bool isRotated = false;
  eng::Ref<eng::Object> touchObj;
  std::vector<ARObject> _arObjects;
  eng::Ref<KirnaDownloader> downloader_;
  bool cameraTroubleShown_ = false;
};
