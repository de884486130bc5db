#pragma once
// ImageTracker on OpenCV: target models built once per picture content and cached, one
// recognition index over all targets, frame-to-frame tracking, pose from the corners and
// the intrinsics, corners smoothed with a One-Euro filter. Frames are scaled to a working
// size (longer side at most 640) in grey; results are in the frame's own pixels.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/services/image_tracker.h"
#include "platform/opencv/card_tracker.h"
#include "platform/opencv/frame_image.h"
#include "platform/opencv/lens.h"
#include "platform/opencv/one_euro.h"

namespace platform {

class OpenCvImageTracker final : public eng::ImageTracker {
 public:
  struct Options {
    std::filesystem::path cacheDir;  // where target models are kept; empty: built every time
    int workingSide = 640;
    std::function<void(const std::string&)> log;  // default: the engine's log
    bool smoothing = true;
  };
  struct TargetSpec {
    std::string name, picturePath;
    float size = 1;
  };

  OpenCvImageTracker();
  explicit OpenCvImageTracker(Options options);
  ~OpenCvImageTracker() override;
  OpenCvImageTracker(const OpenCvImageTracker&) = delete;
  OpenCvImageTracker& operator=(const OpenCvImageTracker&) = delete;

  void setMaxTracked(int limit) override;
  int maxTracked() const override;
  eng::TargetList readTargetList(const std::string& path) override;
  std::string addImageTarget(const std::string& name, const std::string& picturePath, float size) override;
  void removeTarget(const std::string& name) override;
  void removeAllTargets() override;
  void setIntrinsics(const eng::CameraIntrinsics& intrinsics) override;
  void track(std::shared_ptr<const eng::CameraFrame> frame) override;
  void setCamera(eng::CameraDevice* camera, bool background) override;
  void update() override;
  bool pollEvent(eng::TargetEvent& event) override;
  std::vector<eng::TrackedTarget> tracked() const override;
  std::shared_ptr<const eng::CameraFrame> frame() const override;
  eng::CameraIntrinsics intrinsics() const override;

  // Many targets at once, their models built on up to `threads` threads (0: one per core);
  // one error text per spec, empty for those added.
  std::vector<std::string> addImageTargets(const std::vector<TargetSpec>& specs, unsigned threads = 0);
  // Builds the recognition index of the targets added so far now, instead of at the next
  // frame (a scene that adds its targets at once can pay for it while it opens).
  void prepare() {
    std::lock_guard lock(coreMutex_);
    core_.prepare();
  }
  // For a main thread that must neither wait nor touch the camera off itself (the
  // browser's): the worker that setCamera(camera, true) starts takes each new frame update()
  // hands it instead of waiting on the camera, and a new camera or none lets the old worker
  // end on its own, joined once it has; a target is added at once and its model built or
  // shared on a thread of its own (a failure to build it is logged).
  // Before setCamera and the targets.
  void spareTheLoop(bool on) { spareLoop_ = on; }
  // Milliseconds the last tracked frame took, conversion to the working image included.
  double lastMilliseconds() const { return lastMs_; }
  CardTracker::Timing lastTiming() const {
    std::lock_guard lock(coreMutex_);
    return core_.timing();
  }
  Recogniser::Timing lastRecognition() const {
    std::lock_guard lock(coreMutex_);
    return core_.recognition();
  }

 private:
  struct Target {
    std::string name;
    std::shared_ptr<const TargetModel> model;
    eng::Vec2 extent;
  };
  struct Results {
    std::vector<eng::TrackedTarget> tracked;
    std::shared_ptr<const eng::CameraFrame> frame;
    eng::CameraIntrinsics intrinsics;
    int generation = 0;  // of the limit and targets they were made with
    // the frame's found and lost reports, made visible with its poses: a card reported
    // found is among the tracked ones
    std::vector<eng::TargetEvent> events;
  };
  // What the frame loop hands a worker that may not touch the camera.
  struct Handoff {
    std::mutex m;
    std::condition_variable arrived;
    std::shared_ptr<const eng::CameraFrame> next;  // the newest frame not taken yet
    eng::CameraIntrinsics intrinsics;              // the camera's, with it
    bool stop = false;
    std::atomic<bool> done{false};
  };
  // A model a target waits for.
  struct Build {
    TargetSpec spec;
    std::string key;
    std::uint64_t ticket = 0;
  };
  struct Smoother {
    std::array<OneEuroFilter, 8> coords;
    double lastTime = 0;
  };

  void insert(const std::string& name, std::shared_ptr<const TargetModel> model, float size);
  void applyModels();
  Results process(const std::shared_ptr<const eng::CameraFrame>& frame,
                  const std::optional<eng::CameraIntrinsics>& cameraK = std::nullopt);
  Results processLocked(const std::shared_ptr<const eng::CameraFrame>& frame,
                        const std::optional<eng::CameraIntrinsics>& cameraK);
  void makeVisible();
  void forgetDropped();
  void removeLocked(const std::string& name);
  eng::CameraIntrinsics intrinsicsFor(const eng::CameraFrame& f,
                                      const std::optional<eng::CameraIntrinsics>& cameraK) const;
  std::vector<eng::TargetEvent> coreEvents(std::int64_t frame);
  void takeCoreEvents(std::int64_t frame);
  void publish(Results results);
  void stopWorker();
  void work();
  void workHanded(const std::shared_ptr<Handoff>& h);
  void handOn();
  void joinRetired(bool all);
  std::optional<std::string> addLater(const TargetSpec& spec);
  void buildModels();
  void forgetBuild(const std::string& name);
  void say(const std::string& line) const;

  Options options_;
  // Guarded by core_mutex_: everything the tracking itself touches.
  mutable std::mutex coreMutex_;
  CardTracker core_;
  Lens lens_;
  WorkingImage work_;  // the last frame's working image, its buffers reused
  cv::Mat straight_;   // the working image without the lens's bending
  std::vector<std::optional<Target>> slots_;
  std::map<std::string, int> byName_;
  std::map<int, Smoother> smoothers_;
  std::map<std::string, std::weak_ptr<const TargetModel>> pictures_;  // by pictureKey, shared while used
  std::optional<eng::CameraIntrinsics> intrinsics_;
  std::int64_t lastFrameIndex_ = -1;
  bool badFrameSaid_ = false;
  std::atomic<double> lastMs_{0};
  std::atomic<int> generation_{0};
  // Guarded by publishMutex_: handed from the tracking thread to the main loop.
  mutable std::mutex publishMutex_;
  std::optional<Results> published_;
  std::vector<eng::TargetEvent> pendingEvents_;
  mutable std::vector<std::string> unsaid_;  // log lines of the tracking thread
  const std::thread::id owner_ = std::this_thread::get_id();
  // Main loop only.
  Results visible_;
  std::deque<eng::TargetEvent> events_;
  eng::CameraDevice* camera_ = nullptr;
  bool background_ = false;
  std::int64_t cameraIndex_ = -1;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool spareLoop_ = false;
  std::shared_ptr<Handoff> handoff_;                                       // the running worker's
  std::vector<std::pair<std::thread, std::shared_ptr<Handoff>>> retired_;  // asked to end
  // Guarded by buildMutex_ (taken after coreMutex_): the models built beside the frame loop.
  std::mutex buildMutex_;
  std::deque<Build> builds_;
  std::map<std::string, std::uint64_t> wanted_;  // by target name, the build it waits for
  std::uint64_t tickets_ = 0;
  bool building_ = false, stopBuilds_ = false;
  std::thread builder_;
};

}  // namespace platform
