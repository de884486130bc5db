// The augmented-reality trial "SceneTest4D": the test picture as the one target with the
// mascot on it (tapped, turned and pinched like the animals), and the download of the
// test picture into the gallery through the scene object's KirnaDownloader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ar/card_scene.h"
#include "core/custom_var.h"
#include "engine/component_registry.h"

class KirnaDownloader;

class SceneTest4D : public CardScene {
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

  // Scene objects, bound by name (with those of CardScene).
  eng::Ref<eng::Button> ButtonUnduh;
  eng::Ref<eng::Object> BGDownload;
  eng::Ref<eng::Object> BGDownloadFinished;
  eng::Ref<eng::Text> TextInfoFinished;
  eng::Ref<eng::Button> ButtonOkFinished;

  // 1 while no card has been found since the scene was created, 0 afterwards.
  static inline std::int32_t statePanelInfo = 1;

  void declare(eng::Fields& f) override;
  void awake() override;
  void update() override;

  void ButtonUnduhCb();
  void ButtonOKRequestPermissionCb() override;
  void ButtonOkFinishedCb();
  void playOpening() override;
  eng::Routine afterOpening(float dt);

 protected:
  // All within the first frame: one target, unlike the animal cards' one per frame.
  void setUpTargets() override;
  std::vector<eng::Object*> placedModels() const override;

 private:
  eng::Object* placeMascot(eng::Object& target, const CustomVar::ObjectFBX& record, const eng::Shader* shader);
  void reportDownload();
  void touchBegan(eng::Vec2 pos);
  void touchEnded(eng::Vec2 pos);
  void tap(const ARObject& entry);
  std::optional<std::string> hitName(eng::Vec2 pos) const;

  bool downloading = false;
  std::vector<ARObject> _arObjects;
  eng::Ref<KirnaDownloader> downloader_;
};
