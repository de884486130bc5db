/*
 * Delivers camera frames from a webcam, a video file or a folder of pictures behind one small
 * source interface. Live, a thread opens the source and then runs grab(), which keeps just the
 * newest frame for frame() and waitFrame() to hand out. Not live, the source opens in the
 * constructor and frame() reads the next picture on the caller's thread. The mutex guards what
 * both threads touch, such as the newest frame, the error and the waiting log lines.
 */
#include "platform/opencv/opencv_camera.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "engine/decode/image.h"
#include "engine/log.h"
#include "platform/opencv/frame_image.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr double defaultFov = 60;
constexpr int webcamRetries = 30;  // failed reads in a row before a webcam counts as gone
// A frame past this costs a second or more to decode and track; no camera gives one.
constexpr int maxFrameSide = 4096;

std::string frameSize(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Under four digits keeps std::stoi within range; a longer number is taken as a path.
bool allDigits(const std::string& s) {
  return !s.empty() && s.size() < 4 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next picture (BGR or grey) and its time in seconds; false at the end, or on a
  // failure, which then sets `why`.
  virtual bool read(cv::Mat& out, double& time, std::string& why) = 0;
  virtual bool rewind() = 0;
  virtual bool paced() const = 0;  // a webcam paces itself: its reads block
  virtual double framesPerSecond() const = 0;
  virtual std::string description() const = 0;
};

namespace {

class WebcamSource final : public FrameSource {
 public:
  WebcamSource(cv::VideoCapture capture, std::string name, cv::Mat first)
      : capture_(std::move(capture)), name_(std::move(name)), first_(std::move(first)) {}
  bool read(cv::Mat& out, double& time, std::string& why) override {
    if (!first_.empty()) out = std::exchange(first_, {});
    // Stops at the first picture. Only a full run of misses within one call counts as a loss, so a
    // single dropped frame goes unnoticed.
    for (int i = 0; out.empty() && i < webcamRetries; ++i) capture_.read(out);
    if (out.empty()) {
      why = "camera " + name_ + " stopped giving pictures";
      return false;
    }
    time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return true;
  }
  bool rewind() override { return false; }
  bool paced() const override { return false; }
  double framesPerSecond() const override { return 30; }
  std::string description() const override { return "webcam " + name_; }

 private:
  cv::VideoCapture capture_;
  std::string name_;
  cv::Mat first_;  // the frame that proved the device streams
};

// Some /dev/video nodes open but never stream (metadata nodes): a camera counts once it
// has given a picture.
std::unique_ptr<FrameSource> openWebcam(const std::string& device) {
  cv::VideoCapture capture;
  if (allDigits(device)) capture.open(std::stoi(device), cv::CAP_V4L2);
  else capture.open(device, cv::CAP_V4L2);
  if (!capture.isOpened()) return nullptr;
  cv::Mat first;
  for (int i = 0; i < 5 && first.empty(); ++i) capture.read(first);
  if (first.empty()) return nullptr;
  return std::make_unique<WebcamSource>(std::move(capture), allDigits(device) ? "/dev/video" + device : device,
                                        std::move(first));
}

std::unique_ptr<FrameSource> firstWebcam() {
  std::vector<std::pair<int, std::string>> devices;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("video", 0) == 0 && allDigits(name.substr(5)))
      devices.emplace_back(std::stoi(name.substr(5)), e.path().string());
  }
  // Sorts by number, not by name: video2 comes before video10.
  std::sort(devices.begin(), devices.end());
  for (const auto& [n, path] : devices)
    if (auto s = openWebcam(path)) return s;
  return nullptr;
}

class VideoSource final : public FrameSource {
 public:
  explicit VideoSource(std::string path) : path_(std::move(path)) { open(); }
  bool opened() const { return capture_.isOpened(); }
  bool read(cv::Mat& out, double& time, std::string&) override {
    if (!capture_.read(out) || out.empty()) return false;  // its end; a broken file ends early
    time = frames_++ / fps_;
    return true;
  }
  bool rewind() override {
    std::error_code ec;
    if (!fs::is_regular_file(path_, ec)) return false;  // gone, or something else in its place
    // Opening again also resets frames_, so times restart at 0; readNext() adds the offset.
    open();
    return capture_.isOpened();
  }
  bool paced() const override { return true; }
  double framesPerSecond() const override { return fps_; }
  std::string description() const override { return "video " + path_; }

 private:
  void open() {
    capture_.release();
    // FFmpeg reads every file format we take; letting OpenCV try each of its backends
    // on a file that is no video would also wake camera libraries that probe USB
    static const bool ffmpeg = cv::videoio_registry::hasBackend(cv::CAP_FFMPEG);
    capture_.open(path_, ffmpeg ? cv::CAP_FFMPEG : cv::CAP_ANY);
    const double fps = capture_.isOpened() ? capture_.get(cv::CAP_PROP_FPS) : 0;
    // A file may report 0, NaN or an absurd rate. These fall back to 30, since read() divides by
    // fps_: frame 45 is then at 1.5 s.
    fps_ = fps > 0 && fps <= 240 ? fps : 30;
    frames_ = 0;
  }
  std::string path_;
  cv::VideoCapture capture_;
  double fps_ = 30;
  std::int64_t frames_ = 0;
};

class FolderSource final : public FrameSource {
 public:
  FolderSource(const fs::path& folder, double fps, std::function<void(const std::string&)> log)
      : folder_(folder), fps_(fps > 0 ? fps : 30), log_(std::move(log)) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string ext = lower(e.path().extension().string());
      if (e.is_regular_file(ec) && (ext == ".png" || ext == ".jpg" || ext == ".jpeg")) files_.push_back(e.path());
    }
    // Directory order is arbitrary, and names compare as text: frame10.png comes before
    // frame2.png, so numbered frames need leading zeros.
    std::sort(files_.begin(), files_.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    oversized_.assign(files_.size(), false);
  }
  std::size_t size() const { return files_.size(); }
  bool read(cv::Mat& out, double& time, std::string& why) override {
    while (next_ < files_.size()) {
      const std::size_t i = next_++;
      const fs::path& file = files_[i];
      std::string error;
      // A file already known as too large becomes nullopt without decoding, and the last branch
      // then stays silent about it.
      auto image = oversized_[i] ? std::nullopt : eng::decode::loadImage(file.string(), &error);
      if (image && (image->width > maxFrameSide || image->height > maxFrameSide)) {
        // said and decoded once: every loop would pay for the decoding again
        oversized_[i] = true;
        log_("camera: frame skipped: " + file.string() + " is " + frameSize(image->width, image->height) +
             " pixels; frames up to " + std::to_string(maxFrameSide) + " on a side are taken");
        image.reset();
      } else if (image) {
        const cv::Mat rgba(image->height, image->width, CV_8UC4, image->rgba.data());
        cv::cvtColor(rgba, out, cv::COLOR_RGBA2BGR);
        // Time follows the file's place in the list, so a skipped file leaves a gap: with the
        // second of three unreadable at 30 fps, the times are 0 and 0.067.
        time = double(i) / fps_;
        return true;
      } else if (!oversized_[i]) {
        log_("camera: frame skipped: " + error);
      }
      ++skipped_;
    }
    // A pass in which every file failed is a failure. If just some were skipped, `why` stays empty
    // and the caller sees a normal end.
    if (skipped_ == files_.size() && !files_.empty()) why = "camera: no frame of " + folder_.string() + " can be read";
    return false;
  }
  bool rewind() override {
    next_ = 0;
    skipped_ = 0;
    std::error_code ec;
    return !files_.empty() && fs::is_directory(folder_, ec);
  }
  bool paced() const override { return true; }
  double framesPerSecond() const override { return fps_; }
  std::string description() const override {
    return "folder " + folder_.string() + " (" + std::to_string(files_.size()) + " frames)";
  }

 private:
  fs::path folder_;
  double fps_;
  std::function<void(const std::string&)> log_;
  std::vector<fs::path> files_;
  std::vector<bool> oversized_;
  std::size_t next_ = 0, skipped_ = 0;
};

}  // namespace

namespace {

// Only what can be a camera is opened: a FIFO or a socket would hold the opening for ever.
std::unique_ptr<FrameSource> openSource(const OpenCvCamera::Options& o,
                                        const std::function<void(const std::string&)>& log, std::string& why) {
  const std::string& s = o.source;
  std::error_code ec;
  // A number or an empty source is no path, so the disk is not asked. For a path, status() follows
  // links, so a link to a device counts as one.
  const fs::file_status st = s.empty() || allDigits(s) ? fs::file_status{} : fs::status(s, ec);
  if (s.empty()) {
    auto webcam = firstWebcam();
    if (!webcam)
      why =
          "camera: no camera found (no /dev/video* gives pictures); connect one or pass a video file or a folder of "
          "frames";
    return webcam;
  }
  if (allDigits(s) || fs::is_character_file(st)) {
    auto webcam = openWebcam(s);
    if (!webcam) why = "camera: " + s + " cannot be opened";
    return webcam;
  }
  if (fs::is_directory(st)) {
    auto folder = std::make_unique<FolderSource>(s, o.folderFramesPerSecond, log);
    if (folder->size() > 0) return folder;
    why = "camera: folder " + s + " holds no PNG or JPEG frames";
  } else if (fs::is_regular_file(st)) {
    auto video = std::make_unique<VideoSource>(s);
    if (video->opened()) return video;
    why = "camera: video " + s + " cannot be opened";
  } else if (fs::exists(st)) {
    why = "camera: " + s + " is not a video file, a folder of frames or a video device";
  } else {
    why = "camera: " + s + " does not exist";
  }
  return nullptr;
}

}  // namespace

// Shared by the camera and its opening thread, so it outlives whichever goes first. Its mutex
// settles one question for both: may the thread still touch the camera?
struct OpenCvCamera::Opening {
  std::mutex mutex;
  bool done = false;       // the thread has the source, or knows it has none
  bool abandoned = false;  // the camera went while the thread was still opening
};

OpenCvCamera::OpenCvCamera(Options options) : options_(std::move(options)) {
  if (!options_.log) options_.log = [](const std::string& line) { eng::log(line); };
  if (!options_.intrinsicsFile.empty()) {
    std::string why;
    calibration_ = readCalibration(options_.intrinsicsFile, &why);
    if (!calibration_) say(why + "; using a default field of view");
  }
  // The folder's lines are said while it is read, by then on a camera that is still there.
  auto log = [this](const std::string& l) { say(l); };
  if (!options_.live) {
    std::string why;
    auto source = openSource(options_, log, why);
    adopt(std::move(source), why);
    return;
  }
  opening_ = std::make_shared<Opening>();
  openDeadline_ = std::chrono::steady_clock::now() + options_.openTimeout;
  // Takes a copy of the options and its own hold on Opening, because the camera may be destroyed
  // while openSource() still blocks. `log` does carry `this`, but openSource() only passes it on
  // and never calls it.
  grabber_ = std::thread([this, log, opening = opening_, o = options_] {
    std::string why;
    auto source = openSource(o, log, why);
    {
      std::lock_guard lock(opening->mutex);
      if (opening->abandoned) return;  // and with it `this`
      // From here the destructor joins instead of detaching, so the rest may use `this`.
      opening->done = true;
    }
    adopt(std::move(source), why);
    if (source_) grab();
  });
}

OpenCvCamera::~OpenCvCamera() {
  // Set before the join, so that grab() leaves its loop at the next check, even in the middle of a
  // paced wait.
  stop_ = true;
  if (!grabber_.joinable()) return;
  bool opened = true;
  {
    // Reading `done` and setting `abandoned` under one lock leaves no gap: the thread is either
    // done and gets joined, or finds itself abandoned and leaves without touching the camera.
    std::lock_guard lock(opening_->mutex);
    opened = opening_->done;
    opening_->abandoned = !opened;
  }
  // A device that never answers keeps its thread; the thread leaves once it does.
  if (opened) grabber_.join();
  else grabber_.detach();
}

void OpenCvCamera::adopt(std::unique_ptr<FrameSource> source, const std::string& why) {
  if (!source) {
    fail(why);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return;  // it opened after its time was up, which was said
    opened_ = true;
    description_ = source->description();
  }
  source_ = std::move(source);
  say("camera: " + description_);
}

// No timer watches the opening: frame(), waitFrame(), error() and ended() check the clock
// themselves. Past the deadline, a call that finds neither a source nor an error reports the
// failure, and adopt() drops a source that turns up later.
void OpenCvCamera::checkOpening() const {
  if (!opening_ || std::chrono::steady_clock::now() < openDeadline_) return;
  {
    std::lock_guard lock(mutex_);
    if (opened_ || !error_.empty()) return;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.openTimeout).count();
  fail("camera: " + (options_.source.empty() ? std::string("no webcam") : options_.source) + " gave no answer within " +
       std::to_string(seconds) + " s");
}

// The first error stays and later ones are dropped, so error() names the cause and not its
// after-effects.
void OpenCvCamera::fail(const std::string& why) const {
  {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return;
    error_ = why;
  }
  // Said after the lock is released, because off the owner's thread say() takes mutex_ itself.
  say(why);
  arrived_.notify_all();
}

// The log is the main loop's: a line from the grabbing thread waits for the next call
// the owner makes.
void OpenCvCamera::say(const std::string& line) const {
  if (std::this_thread::get_id() == owner_) {
    options_.log(line);
    return;
  }
  std::lock_guard lock(mutex_);
  unsaid_.push_back(line);
}

void OpenCvCamera::sayWaiting() const {
  if (std::this_thread::get_id() != owner_) return;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and logged without it, so a log callback may call back into the
    // camera without deadlock.
    lines.swap(unsaid_);
  }
  for (const auto& l : lines) options_.log(l);
}

std::string OpenCvCamera::description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

// Gives the next frame, or null once the source ends or fails. A false read with an empty `why` is
// an end, which a looping camera turns into a fresh start; a filled `why` is a failure and goes to
// fail().
std::shared_ptr<const eng::CameraFrame> OpenCvCamera::readNext() {
  if (!source_) return nullptr;
  cv::Mat picture;
  double time = 0;
  std::string why;
  bool ok = source_->read(picture, time, why);
  // count_ > 0 keeps a source that never gave a frame from being rewound; it is reported below as
  // having no frames.
  if (!ok && why.empty() && options_.loop && count_ > 0) {
    // A looping source that cannot start again has stopped, which is no end.
    if (!source_->rewind()) {
      why = "camera: " + source_->description() + " cannot be opened again";
    } else {
      // The new pass starts one frame after the last: three frames at 30 fps end at 0.067 s, so
      // the next pass begins at 0.1 s and time keeps rising.
      loopOffset_ = lastTime_ + 1.0 / source_->framesPerSecond();
      ok = source_->read(picture, time, why);
      if (!ok && why.empty()) why = "camera: " + source_->description() + " cannot be read again";
    }
  }
  if (ok && (picture.cols > maxFrameSide || picture.rows > maxFrameSide)) {
    ok = false;
    why = "camera: " + source_->description() + " gives frames of " + frameSize(picture.cols, picture.rows) +
          " pixels; frames up to " + std::to_string(maxFrameSide) + " on a side are taken";
  }
  if (!ok) {
    if (!why.empty()) fail(why);
    else if (count_ == 0) fail("camera: " + source_->description() + " has no frames");
    else {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    return nullptr;
  }
  lastTime_ = source_->paced() ? time + loopOffset_ : time;
  return frameFromMat(picture, count_++, lastTime_);
}

// Runs on the grabbing thread until stopped, ended or failed. Each frame replaces the one before,
// so a frame nobody fetched in time is lost.
void OpenCvCamera::grab() {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  double firstTime = -1;
  while (!stop_) {
    auto f = readNext();
    if (!f) break;  // ended or failed; both were said
    if (source_->paced()) {
      if (firstTime < 0) firstTime = f->time;
      // Due times count from the start, not from the previous frame, so delays do not add up: a
      // frame 1 s after the first is due at start + 1 s, and a late one is published at once.
      const auto due =
          start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(f->time - firstTime));
      // Sleeps in slices of at most 20 ms so that stop_ is seen soon.
      while (!stop_ && clock::now() < due)
        std::this_thread::sleep_for(std::min<clock::duration>(due - clock::now(), std::chrono::milliseconds(20)));
    }
    {
      std::lock_guard lock(mutex_);
      newest_ = std::move(f);
    }
    arrived_.notify_all();
  }
}

std::shared_ptr<const eng::CameraFrame> OpenCvCamera::frame() {
  checkOpening();
  sayWaiting();
  // Not live, every call moves the source on. readNext() must run before the lock is taken, as
  // fail() locks mutex_ too.
  if (!options_.live) {
    auto f = readNext();
    std::lock_guard lock(mutex_);
    if (f) newest_ = f;
    return f;
  }
  std::lock_guard lock(mutex_);
  return error_.empty() ? newest_ : nullptr;
}

// Live, waits for a frame with an index above `after`: with after = 4, frame 5 or any later one
// will do. Null on timeout or error. Not live, both arguments are ignored and the next picture is
// read.
std::shared_ptr<const eng::CameraFrame> OpenCvCamera::waitFrame(std::int64_t after, std::chrono::milliseconds timeout) {
  checkOpening();
  sayWaiting();
  if (!options_.live) return frame();
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return !error_.empty() || ended_ || (newest_ && newest_->index > after); });
  return error_.empty() && newest_ && newest_->index > after ? newest_ : nullptr;
}

// Fits the calibration to the size of the newest frame. Before the first frame there is no size to
// fit, so the calibration comes back as read, or a default object without one.
eng::CameraIntrinsics OpenCvCamera::intrinsics() const {
  std::lock_guard lock(mutex_);
  if (!newest_) return calibration_ ? *calibration_ : eng::CameraIntrinsics{};
  if (calibration_) return calibration_->scaledTo(newest_->width, newest_->height);
  return eng::CameraIntrinsics::fromFieldOfView(newest_->width, newest_->height, defaultFov);
}

std::string OpenCvCamera::error() const {
  checkOpening();
  sayWaiting();
  std::lock_guard lock(mutex_);
  return error_;
}

// Stays false after a failure; only a source that ran out of pictures sets it.
bool OpenCvCamera::ended() const {
  checkOpening();
  sayWaiting();
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace platform
