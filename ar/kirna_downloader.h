// The trial's test-picture downloader: fetches the picture from the maker's content
// server, shows the progress in whole percents and saves the picture into the gallery
// album, as "test-scan-AR{0}.jpg" with a number that never replaces a picture there.
// The trial scene starts DownloadFile() and polls isFinished() once per frame.
#pragma once

#include <memory>
#include <string>

#include "engine/component_registry.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/ui.h"
#include "engine/url_loader.h"

class KirnaDownloader : public eng::Behaviour {
 public:
  ENG_TYPE(KirnaDownloader)
  static constexpr const char* FILE_PATTERN = "test-scan-AR{0}.jpg";
  static constexpr std::size_t MAX_PICTURE_BYTES = std::size_t(20) << 20;

  std::string url;
  eng::Ref<eng::Text> TextPercentage;
  eng::Ref<eng::Button> ButtonDownload;
  eng::Ref<eng::Button> ButtonCancel;
  eng::Ref<eng::Button> ButtonFinished;
  bool downloading = false;
  bool cancelled = false;
  bool finished = false;
  bool enableLog = true;
  std::shared_ptr<eng::UrlRequest> www;

  KirnaDownloader();
  void declare(eng::Fields& f) override;
  void awake() override;
  void update() override;

  eng::Routine DownloadFile();
  void CancelDownload();
  // Once a picture was saved: its album folder, in the system's file manager.
  void OpenDownloadFolder();
  void ButtonDownloadCb();
  void ButtonCancelCb();
  void ButtonFinishedCb() {}
  void Log(const std::string& message);
  bool isCancelled() const { return cancelled; }
  bool isFinished() const { return finished; }
  // Once finished: "" when the picture was saved, else why not; "" after a cancel.
  std::string getErrorMessage() const;

 private:
  static std::string album();  // the product name without its spaces, as the photos'
  std::string notAPicture(const eng::UrlRequest& request, const std::string& why) const;
  std::string keepPicture(const eng::UrlRequest& request);

  // The last download's outcome: the request's error, or why its body was not kept. It is
  // settled (and `finished` may turn true) only once the save was tried, so that a
  // picture that could not be saved is never reported as saved.
  std::string error_;
  bool settled_ = false;
};
