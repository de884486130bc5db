#pragma once
// The phone's camera in the browser: getUserMedia with the back camera preferred, 640x480
// (the browser may give 1280x720 where the device offers only that), each new video frame
// copied once into WebAssembly memory as the camera gives it (platform/web/web_camera.js
// does the page's side), turned to RGB here. Opening is asynchronous: frame() gives null until the first frame
// came, and error() says why when the browser refused the camera or has none, so the AR
// scene shows its notice and stays usable. The stream stops while the tab is hidden and
// starts again when it shows; it stops for good when the camera goes (the scene ended).
//
// Wiring: the web platform's AR device opens one as its Services::openCamera and resets
// it as closeCamera; the link takes platform/web/web_camera.js as a --js-library. Nothing
// here blocks: waitFrame() answers at once, as the main thread may not wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/camera_device.h"

namespace platform {

class WebCamera final : public eng::CameraDevice {
 public:
  enum class Copy {
    Planes,  // VideoFrame.copyTo of the camera's own planes (the fastest, bench/web_camera_copy.py)
    Canvas,  // drawImage on a 2D canvas and getImageData (where VideoFrame is missing)
  };
  struct Options {
    int width = 640, height = 480;
    Copy copy = Copy::Planes;  // falls back to the canvas by itself
    double defaultFovDegrees = 60;
    std::function<void(const std::string&)> log;  // default: the engine's log
  };

  explicit WebCamera(Options options);
  ~WebCamera() override;
  WebCamera(const WebCamera&) = delete;
  WebCamera& operator=(const WebCamera&) = delete;

  std::shared_ptr<const eng::CameraFrame> frame() override;
  std::shared_ptr<const eng::CameraFrame> waitFrame(std::int64_t after, std::chrono::milliseconds timeout) override;
  eng::CameraIntrinsics intrinsics() const override;
  std::string error() const override;
  bool ended() const override { return false; }
  void flushLog() override;

 private:
  void poll() const;

  Options options_;
  int handle_ = 0;
  mutable std::string error_;
  mutable bool saidOpen_ = false;
  mutable int width_ = 0, height_ = 0;
  mutable double fov_ = 0;  // the browser's, 0 when it reports none
  std::vector<std::uint8_t> staging_;
  std::shared_ptr<const eng::CameraFrame> newest_;
  std::int64_t count_ = 0;
};

// A frame as web_camera.js hands it over (RGBA, BGRA, I420 or NV12 planes, packed) into
// RGB rows, as the tracker and the renderer take them; false for a layout or size that
// does not fit.
bool toRgb(int layout, const std::uint8_t* data, std::size_t size, int w, int h, std::uint8_t* rgb);

}  // namespace platform
