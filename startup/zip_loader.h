// First-run preparation on the start-up scene: the permission notice, one request for the
// camera and storage permissions, the unpacking of the packed assets with a progress line,
// then the opening scene.
#pragma once

#include <cstdint>
#include <string>

#include "engine/object.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/ui.h"

class ZipLoader : public eng::Behaviour {
 public:
  ENG_TYPE(ZipLoader)
  eng::Ref<eng::Text> LblProcess;
  bool freeze = false;
  bool unzipAsset = false;
  bool needRequestPermission = false;
  std::int32_t stateCamera = 0;
  std::int32_t stateWrite = 0;

  void declare(eng::Fields& f) override;
  void awake() override;
  void update() override;
  void onApplicationFocus(bool hasFocus) override;
  void onApplicationPause(bool paused) override;

  eng::Routine CheckZip(float dt);
  void RequestPermission();
  void playClosing();
  eng::Routine playToAfterClosing();
  void afterClosing();

  static std::string unzipFlagKey();  // "__unzip_asset_" + res_version
  static std::string noticeMessage();
  static std::string progressLine(std::int64_t processed, std::int64_t total);
  static constexpr const char* NOTICE_TITLE = "Memerlukan sejumlah izin";
  static constexpr const char* NOTICE_POSITIVE = "Berikutnya";
  static constexpr const char* NOTICE_NEGATIVE = "Baca Kebijakan Privasi";
  static constexpr const char* COMPLETED = "COMPLETED!";
  // Shown when the archive cannot be read, the unpacking stopped on an error or its flag
  // could not be stored; the next start tries again.
  static constexpr const char* FAILED =
      "Gagal mempersiapkan game. Kami akan mencoba lagi saat aplikasi dibuka kembali.";
  static constexpr float FAILED_SECONDS = 3;

 private:
  void showNotice();
  void failPreparation();
  void setLabel(const std::string& text);
  void returnedToForeground();
  bool unzipFailed_ = false;
};
