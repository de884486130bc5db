// The augmented-reality facilities the application runs with: the card tracker, the
// camera it looks through and the gallery photos go to. In a window: the OpenCV tracker
// on its own thread and the camera of --camera (the first webcam found without it);
// headless with --camera: the same tracker, one camera frame per virtual frame; headless
// without it: the scripted tracker that the script's target lines drive. The browser
// gives its own camera (useCamera) and tracks in its frame loop, or on a worker that the
// frame loop hands the camera's frames, its models built beside it, where the page may
// have threads.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/log.h"
#include "engine/services/image_tracker.h"
#include "engine/services/services.h"
#include "engine/services/target_list.h"
#include "platform/gallery/folder_gallery.h"
#include "platform/headless/runner.h"
#include "platform/headless/scripted_tracker.h"
#include "platform/opencv/opencv_camera.h"
#include "platform/opencv/opencv_image_tracker.h"
#include "platform/run_options.h"

namespace app {

// Where the tracker keeps the target models it built: the user's cache folder, else
// inside the device root.
inline std::filesystem::path trackerCache(const platform::RunOptions& o) {
  if (!o.cacheDir.empty()) return std::filesystem::path(o.cacheDir) / "image-targets";
  return std::filesystem::path(o.engine.deviceRoot) / "data/data" / o.engine.app.identifier / "cache/image-targets";
}

class ARDevice {
 public:
  // `runner` is the headless run, null in a window.
  ARDevice(const platform::RunOptions& o, headless::Runner* runner, platform::FolderGallery::Permission permission,
           std::filesystem::path picturesFolder)
      : options_(o), live_(!runner), gallery_(std::move(picturesFolder), std::move(permission)) {
    if (runner && o.camera.empty()) {
      auto scripted = std::make_unique<headless::ScriptedImageTracker>(eng::readTargetList);
      if (!o.cameraIntrinsics.empty()) {
        std::string why;
        if (auto k = platform::readCalibration(o.cameraIntrinsics, &why)) scripted->setIntrinsics(*k);
        else eng::log(why);
      }
      headless::ScriptedImageTracker* s = scripted.get();
      runner->onTarget = [s](const std::string& name, bool found, std::string* why) {
        return s->script(name, found, why);
      };
      runner->targetNames = [s] { return s->names(); };
      tracker_ = std::move(scripted);
      return;
    }
    platform::OpenCvImageTracker::Options t;
    t.cacheDir = trackerCache(o);
    tracker_ = std::make_unique<platform::OpenCvImageTracker>(t);
  }
  ~ARDevice() {
    // The tracker lets go of the camera before the camera goes.
    if (tracker_) tracker_->setCamera(nullptr, false);
    camera_.reset();
  }
  ARDevice(const ARDevice&) = delete;
  ARDevice& operator=(const ARDevice&) = delete;

  void install(eng::Services& s) {
    s.tracker = tracker_.get();
    s.gallery = galleryOverride_ ? galleryOverride_ : &gallery_;
    s.trackInBackground = live_ && background_;
    if (auto* t = dynamic_cast<platform::OpenCvImageTracker*>(tracker_.get())) t->spareTheLoop(spareLoop_);
    if (dynamic_cast<headless::ScriptedImageTracker*>(tracker_.get())) return;  // no camera to open
    s.openCamera = [this] { return open(); };
    s.closeCamera = [this] { camera_.reset(); };
  }
  platform::FolderGallery& gallery() { return gallery_; }
  // A gallery of the platform's own over the folder gallery (before install).
  void useGallery(eng::Gallery* g) { galleryOverride_ = g; }
  // A camera of the platform's own instead of OpenCV's (before install); `background`:
  // whether the tracker may have a thread of its own; `spareLoop`: the main thread must not
  // wait and the camera is its alone (OpenCvImageTracker::spareTheLoop).
  void useCamera(std::function<std::unique_ptr<eng::CameraDevice>()> open, bool background, bool spareLoop = false) {
    openCamera_ = std::move(open);
    background_ = background;
    spareLoop_ = spareLoop;
  }

 private:
  eng::CameraDevice* open() {
    if (openCamera_) {
      camera_ = openCamera_();
      return camera_.get();
    }
    platform::OpenCvCamera::Options c;
    c.source = options_.camera;
    c.live = live_;
    c.intrinsicsFile = options_.cameraIntrinsics;
    camera_ = std::make_unique<platform::OpenCvCamera>(c);  // it says what it opened
    return camera_.get();
  }

  platform::RunOptions options_;
  bool live_;
  std::unique_ptr<eng::ImageTracker> tracker_;
  std::unique_ptr<eng::CameraDevice> camera_;
  std::function<std::unique_ptr<eng::CameraDevice>()> openCamera_;
  bool background_ = true;
  bool spareLoop_ = false;
  platform::FolderGallery gallery_;
  eng::Gallery* galleryOverride_ = nullptr;
};

}  // namespace app
