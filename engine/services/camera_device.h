#pragma once
// The device camera: a webcam, a video file or a folder of frames, seen as one picture
// stream with its intrinsics.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

// One picture: 8 bits per channel, rows top to bottom, no padding.
struct CameraFrame {
  int width = 0, height = 0;
  int channels = 3;                  // 1 grey, 3 RGB
  std::vector<std::uint8_t> pixels;  // width * height * channels bytes
  std::int64_t index = 0;            // 0 for the source's first frame, one more per new frame
  double time = 0;                   // seconds on the source's own clock (a video's timestamp)
};

// Pinhole intrinsics for frames of `width` x `height` pixels, origin at the top-left
// corner of the top-left pixel, x right, y down.
struct CameraIntrinsics {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  int width = 0, height = 0;
  // The lens's bending, OpenCV's k1, k2, p1, p2, k3 (over normalised coordinates, so the
  // same at any resolution); all zero for an ideal pinhole.
  std::array<double, 5> distortion{};

  bool valid() const { return fx > 0 && fy > 0 && width > 0 && height > 0; }
  bool bends() const {
    for (double d : distortion)
      if (d != 0) return true;
    return false;
  }
  // Where this lens shows what an ideal pinhole of the same focal length and centre shows
  // at frame pixel (x, y).
  std::array<double, 2> bent(double x, double y) const {
    const auto& [k1, k2, p1, p2, k3] = distortion;
    const double a = (x - cx) / fx, b = (y - cy) / fy;
    const double r2 = a * a + b * b, radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
    return {(a * radial + 2 * p1 * a * b + p2 * (r2 + 2 * a * a)) * fx + cx,
            (b * radial + p1 * (r2 + 2 * b * b) + 2 * p2 * a * b) * fy + cy};
  }
  // The same lens for frames of another size (a camera asked for another resolution).
  CameraIntrinsics scaledTo(int w, int h) const {
    if (width <= 0 || height <= 0) return *this;
    const double sx = double(w) / width, sy = double(h) / height;
    return {fx * sx, fy * sy, cx * sx, cy * sy, w, h, distortion};
  }
  // A lens with `horizontalFovDegrees` across the frame and square pixels.
  static CameraIntrinsics fromFieldOfView(int w, int h, double horizontalFovDegrees) {
    const double f = 0.5 * w / std::tan(horizontalFovDegrees * 0.5 * 3.14159265358979323846 / 180.0);
    return {f, f, 0.5 * w, 0.5 * h, w, h};
  }
};

class CameraDevice {
 public:
  virtual ~CameraDevice() = default;

  // The newest frame, or null while none has come yet or after a failure (see error()).
  // A live source (webcam, or a video played at its own rate) hands out the newest frame
  // its background thread grabbed, the same one until a newer one arrives; a stepped
  // source (headless runs, tools) reads one new frame per call.
  virtual std::shared_ptr<const CameraFrame> frame() = 0;

  // Waits up to `timeout` for a frame with an index above `after`; null when none came.
  // A stepped source reads its next frame at once.
  virtual std::shared_ptr<const CameraFrame> waitFrame(std::int64_t after, std::chrono::milliseconds timeout) = 0;

  // For the frames this source delivers; before the first frame of a source whose size is
  // not known yet, not valid().
  virtual CameraIntrinsics intrinsics() const = 0;

  // Empty while the source works. Otherwise why it cannot give frames (no camera, a video
  // that does not open or cannot be read again), as a line for the log.
  virtual std::string error() const = 0;

  // True once a source that does not loop has given its last frame.
  virtual bool ended() const = 0;

  // Once a frame, on the main loop: writes to the log what the source's own thread had to
  // say since (a failure among it), so that a query never has that side effect.
  virtual void flushLog() {}
};

}  // namespace eng
