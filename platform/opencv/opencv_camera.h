#pragma once
// Camera on OpenCV: a webcam through video capture, a video file, or a folder of frames
// (PNG or JPEG, sorted by name); nothing else is opened (a FIFO would hold the opening for
// ever). Live, a background thread opens the source, within a time limit that the caller
// does not wait for, then grabs (a webcam blocks until its next frame; a video or folder
// is paced at its own frame rate and loops) and hands the newest frame over; stepped, the
// source is opened at once and every call reads the next frame. A looping source that
// cannot start again has failed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/camera_device.h"
#include "platform/opencv/calibration.h"

namespace platform {

class FrameSource;

class OpenCvCamera final : public eng::CameraDevice {
 public:
  struct Options {
    // Empty: the first webcam found. "/dev/videoN" or a number: that webcam. Otherwise a
    // folder of frames or a video file.
    std::string source;
    bool live = true;
    bool loop = true;  // videos and folders start again after their last frame
    double folderFramesPerSecond = 30;
    std::string intrinsicsFile;                   // empty: a 60 degree field of view across the frame
    std::function<void(const std::string&)> log;  // default: the engine's log
    // Live: a source that has not opened by then has failed (a device that never answers).
    std::chrono::milliseconds openTimeout{10000};
  };

  explicit OpenCvCamera(Options options);
  ~OpenCvCamera() override;
  OpenCvCamera(const OpenCvCamera&) = delete;
  OpenCvCamera& operator=(const OpenCvCamera&) = delete;

  std::shared_ptr<const eng::CameraFrame> frame() override;
  std::shared_ptr<const eng::CameraFrame> waitFrame(std::int64_t after, std::chrono::milliseconds timeout) override;
  eng::CameraIntrinsics intrinsics() const override;
  std::string error() const override;
  bool ended() const override;

  // What was opened ("webcam /dev/video0", "video clip.mp4", "folder frames/ (120 frames)").
  std::string description() const;

 private:
  struct Opening;

  void adopt(std::unique_ptr<FrameSource> source, const std::string& why);
  void checkOpening() const;
  std::shared_ptr<const eng::CameraFrame> readNext();
  void fail(const std::string& why) const;
  void grab();
  void say(const std::string& line) const;
  void sayWaiting() const;

  Options options_;
  std::unique_ptr<FrameSource> source_;  // the reading thread's once opened
  std::optional<eng::CameraIntrinsics> calibration_;
  std::shared_ptr<Opening> opening_;  // live: shared with the thread, which may outlive us
  std::chrono::steady_clock::time_point openDeadline_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::shared_ptr<const eng::CameraFrame> newest_;
  mutable std::string error_;
  std::string description_ = "no camera";
  bool opened_ = false;
  mutable std::vector<std::string> unsaid_;  // said by the grabbing thread
  const std::thread::id owner_ = std::this_thread::get_id();
  bool ended_ = false;
  std::int64_t count_ = 0;  // reading thread only, with the two below
  double lastTime_ = 0, loopOffset_ = 0;
  std::thread grabber_;
  std::atomic<bool> stop_{false};
};

}  // namespace platform
