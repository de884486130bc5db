#include "platform/web/web_camera.h"

#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "engine/log.h"

// The page's side, in platform/web/web_camera.js.
extern "C" {
int sorvik_camera_open(int width, int height, int copy);
// 0 opening, 1 live, 2 failed, 3 paused (the tab is hidden)
int sorvik_camera_state(int handle);
// The failure's line into `out` (at most `size` bytes with its end).
void sorvik_camera_error(int handle, char* out, int size);
// The stream's frame size and the field of view the browser reports (0 when none).
void sorvik_camera_size(int handle, int* width, int* height, double* fovDegrees);
// The bytes the next frame may need.
int sorvik_camera_bytes(int handle);
// Copies the newest frame not taken yet into `out` (at most `capacity` bytes), its time in
// seconds into `time`; returns its layout (the Layout numbers below), 0 when no new frame came.
int sorvik_camera_take(int handle, std::uint8_t* out, int capacity, double* time);
void sorvik_camera_close(int handle);
}

namespace platform {

namespace {

// What web_camera.js hands over (its `formats`).
enum Layout { Rgba = 1, Bgra = 2, I420 = 3, Nv12 = 4 };

std::size_t bytesOf(int layout, int w, int h) {
  const std::size_t pixels = std::size_t(w) * std::size_t(h);
  return layout == Rgba || layout == Bgra ? pixels * 4 : pixels + 2 * (std::size_t((w + 1) / 2) * ((h + 1) / 2));
}

}  // namespace

bool toRgb(int layout, const std::uint8_t* data, std::size_t size, int w, int h, std::uint8_t* rgb) {
  if (w <= 0 || h <= 0 || size < bytesOf(layout, w, h)) return false;
  cv::Mat out(h, w, CV_8UC3, rgb);
  auto* in = const_cast<std::uint8_t*>(data);  // read only
  switch (layout) {
    case Rgba: cv::cvtColor(cv::Mat(h, w, CV_8UC4, in), out, cv::COLOR_RGBA2RGB); return true;
    case Bgra: cv::cvtColor(cv::Mat(h, w, CV_8UC4, in), out, cv::COLOR_BGRA2RGB); return true;
    case I420:
    case Nv12:
      // OpenCV's 4:2:0 conversions want even sides; the planes are packed for the frame's own
      if (w % 2 || h % 2) return false;
      cv::cvtColor(cv::Mat(h * 3 / 2, w, CV_8UC1, in), out,
                   layout == I420 ? cv::COLOR_YUV2RGB_I420 : cv::COLOR_YUV2RGB_NV12);
      return true;
    default: return false;
  }
}

WebCamera::WebCamera(Options options) : options_(std::move(options)) {
  if (!options_.log) options_.log = [](const std::string& line) { eng::log(line); };
  handle_ = sorvik_camera_open(options_.width, options_.height, options_.copy == Copy::Planes ? 1 : 0);
}

WebCamera::~WebCamera() { sorvik_camera_close(handle_); }

void WebCamera::poll() const {
  if (!error_.empty()) return;
  const int state = sorvik_camera_state(handle_);
  if (state == 2) {
    char why[512] = {};
    sorvik_camera_error(handle_, why, int(sizeof why));
    error_ = why[0] ? why : "camera: the browser gave no camera";
    options_.log(error_);
    return;
  }
  if (state == 1 && !saidOpen_) {
    sorvik_camera_size(handle_, &width_, &height_, &fov_);
    saidOpen_ = true;
    char line[160];
    std::snprintf(line, sizeof line, "camera: browser camera %dx%d%s", width_, height_,
                  fov_ > 0 ? "" : ", a default field of view");
    options_.log(line);
  }
}

void WebCamera::flushLog() { poll(); }

std::shared_ptr<const eng::CameraFrame> WebCamera::frame() {
  poll();
  if (!error_.empty()) return nullptr;
  if (!saidOpen_) return newest_;
  // The size may change after a hidden tab's stream starts again.
  int w = 0, h = 0;
  double fov = 0;
  sorvik_camera_size(handle_, &w, &h, &fov);
  if (w <= 0 || h <= 0) return newest_;
  fov_ = fov;
  const int bytes = sorvik_camera_bytes(handle_);
  if (bytes <= 0) return newest_;
  if (staging_.size() < std::size_t(bytes)) staging_.resize(std::size_t(bytes));
  double time = 0;
  const int layout = sorvik_camera_take(handle_, staging_.data(), int(staging_.size()), &time);
  if (!layout) return newest_;
  sorvik_camera_size(handle_, &w, &h, &fov);  // the frame taken is this size
  auto f = std::make_shared<eng::CameraFrame>();
  f->width = w;
  f->height = h;
  f->channels = 3;
  f->pixels.resize(std::size_t(w) * std::size_t(h) * 3);
  if (!toRgb(layout, staging_.data(), std::size_t(bytes), w, h, f->pixels.data())) return newest_;
  width_ = w;
  height_ = h;
  if (count_ == 0) options_.log("camera: first frame " + std::to_string(w) + "x" + std::to_string(h));
  f->index = count_++;
  f->time = time;
  newest_ = std::move(f);
  return newest_;
}

std::shared_ptr<const eng::CameraFrame> WebCamera::waitFrame(std::int64_t after, std::chrono::milliseconds) {
  auto f = frame();
  return f && f->index > after ? f : nullptr;
}

eng::CameraIntrinsics WebCamera::intrinsics() const {
  if (width_ <= 0 || height_ <= 0) return {};
  return eng::CameraIntrinsics::fromFieldOfView(width_, height_, fov_ > 0 ? fov_ : options_.defaultFovDegrees);
}

std::string WebCamera::error() const {
  poll();
  return error_;
}

}  // namespace platform
