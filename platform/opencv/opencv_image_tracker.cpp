/*
 * Finds known pictures in camera frames and reports, per frame, their corners, poses and found or
 * lost events. A frame goes through process() under coreMutex_, its result through publish() under
 * publishMutex_, and makeVisible() brings it to the main loop, where the getters and pollEvent()
 * read it without a lock. Tracking runs in update() or track(), on a worker that waits on the
 * camera, or on a worker that update() feeds through a Handoff. Models are built by the caller or
 * by a builder thread, then put into slots whose index is the target number the core uses. Locks
 * nest in one order: coreMutex_ before buildMutex_ or publishMutex_.
 */
#include "platform/opencv/opencv_image_tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <opencv2/imgproc.hpp>

#include "engine/log.h"
#include "engine/services/target_list.h"
#include "platform/opencv/frame_image.h"
#include "platform/opencv/model_store.h"
#include "platform/opencv/pose.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The last resort of intrinsicsFor(), when neither the camera nor setIntrinsics() has given valid
// intrinsics.
constexpr double defaultFov = 60;
// Seconds; the smoothing step where a frame's time has not moved past the one before.
constexpr double nominalFrameTime = 1.0 / 30;

}  // namespace

OpenCvImageTracker::OpenCvImageTracker() : OpenCvImageTracker(Options{}) {}

OpenCvImageTracker::OpenCvImageTracker(Options options) : options_(std::move(options)) {
  if (!options_.log) options_.log = [](const std::string& line) { eng::log(line); };
  core_.setIndexCache(options_.cacheDir);
}

// Tracking threads end first, then the builder. The builder is joined outside buildMutex_ because
// it needs that lock to see stopBuilds_; a model it has already begun is finished before it looks.
OpenCvImageTracker::~OpenCvImageTracker() {
  stopWorker();
  joinRetired(true);
  {
    std::lock_guard lock(buildMutex_);
    stopBuilds_ = true;
    builds_.clear();
  }
  if (builder_.joinable()) builder_.join();
}

// The log belongs to the main loop: the tracking thread's lines wait for update().
void OpenCvImageTracker::say(const std::string& line) const {
  if (std::this_thread::get_id() == owner_) {
    options_.log(line);
    return;
  }
  std::lock_guard lock(publishMutex_);
  unsaid_.push_back(line);
}

// The lock ends before forgetDropped(), which takes the same non-recursive mutex itself.
void OpenCvImageTracker::setMaxTracked(int limit) {
  {
    std::lock_guard lock(coreMutex_);
    core_.setLimit(limit);
    takeCoreEvents(lastFrameIndex_);
  }
  forgetDropped();
}

// Raising generation_ outdates the results still under way. If a worker began a frame at
// generation 4 and this makes it 5, makeVisible() drops that frame's poses; its events still
// arrive, as publish() has put them aside.
void OpenCvImageTracker::forgetDropped() {
  // results already on their way were made before the change: they must not bring a
  // dropped card back, nor more cards than the limit
  std::set<std::string> still;
  {
    std::lock_guard lock(coreMutex_);
    for (const auto& c : core_.cards())
      if (c.confirmed && slots_[c.target]) still.insert(slots_[c.target]->name);
    ++generation_;
  }
  auto gone = [&](const eng::TrackedTarget& t) { return !still.count(t.name); };
  visible_.tracked.erase(std::remove_if(visible_.tracked.begin(), visible_.tracked.end(), gone),
                         visible_.tracked.end());
}

int OpenCvImageTracker::maxTracked() const {
  std::lock_guard lock(coreMutex_);
  return core_.limit();
}

eng::TargetList OpenCvImageTracker::readTargetList(const std::string& path) {
  eng::TargetList list = eng::readTargetList(path);
  if (!list.error.empty()) say(list.error);
  return list;
}

// With spareLoop_ an empty answer means queued, not built: a failure that shows later goes to the
// log alone. What addLater() refuses is handled here at once, so that the caller gets the error
// text.
std::string OpenCvImageTracker::addImageTarget(const std::string& name, const std::string& picturePath, float size) {
  if (spareLoop_) {
    if (auto later = addLater({name, picturePath, size})) return *later;
    std::lock_guard lock(coreMutex_);
    forgetBuild(name);  // the one added now is the target
  }
  return addImageTargets({{name, picturePath, size}}, 1).front();
}

namespace {

// One picture file as it stands: a picture changed in place is another one.
std::string pictureKey(const std::string& path) {
  // Empty when the file cannot be examined; callers then build the picture without sharing it. The
  // canonical path gives two spellings of one path the same key, and size and time tell a changed
  // file from the old one.
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(path, ec);
  if (ec) return {};
  const auto size = fs::file_size(file, ec);
  if (ec) return {};
  const auto time = fs::last_write_time(file, ec);
  if (ec) return {};
  // emscripten's libc++ counts file times in 128 bits, which to_string does not take.
  const auto ticks = static_cast<long long>(time.time_since_epoch().count());
  return file.string() + "\n" + std::to_string(size) + "\n" + std::to_string(ticks);
}

}  // namespace

// Works in steps so that tracking can go on meanwhile: coreMutex_ is held to look for shared
// models and again to insert, but not while models are built. A failed spec leaves the others
// unaffected.
std::vector<std::string> OpenCvImageTracker::addImageTargets(const std::vector<TargetSpec>& specs, unsigned threads) {
  std::vector<std::string> errors(specs.size()), keys(specs.size());
  std::vector<std::shared_ptr<const TargetModel>> models(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Written as !(size > 0) so that NaN is refused too; infinity needs the second test.
    if (specs[i].name.empty())
      errors[i] = "image target without a name (" + eng::outsideText(specs[i].picturePath) + ")";
    else if (!(specs[i].size > 0) || !std::isfinite(specs[i].size))
      errors[i] = "image target " + eng::outsideText(specs[i].name) + ": size must be positive";
    else keys[i] = pictureKey(specs[i].picturePath);
  }
  // Targets of one picture share its model, also with those added before: a list that
  // names one picture a thousand times costs one model, not a thousand.
  std::vector<std::size_t> builds, sameAs(specs.size(), specs.size());
  {
    // For new pictures A, B, A this gives builds {0, 1} and sameAs[2] = 0. A sameAs equal to
    // specs.size() means no earlier spec to copy from. Specs with an empty key are each built,
    // since nothing shows that they are the same picture.
    std::map<std::string, std::size_t> first;
    std::lock_guard lock(coreMutex_);
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (!errors[i].empty()) continue;
      // The map holds weak pointers, so lock() gives null for a model no longer in use, and the
      // picture is built again.
      if (auto it = pictures_.find(keys[i]); !keys[i].empty() && it != pictures_.end()) models[i] = it->second.lock();
      if (models[i]) continue;
      if (auto [it, fresh] = first.emplace(keys[i], i); !fresh && !keys[i].empty()) sameAs[i] = it->second;
      else builds.push_back(i);
    }
  }
  // Each model depends on its picture alone, so building them side by side gives the same models.
  std::vector<std::string> why(specs.size());
  // hardware_concurrency() may answer 0 when it does not know.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Threads draw their next job from this counter, so an index goes to one thread alone and its
  // models[i] and why[i] need no lock.
  std::atomic<std::size_t> next{0};
  auto build = [&] {
    for (std::size_t n; (n = next++) < builds.size();) {
      const std::size_t i = builds[n];
      if (auto m = modelForPicture(specs[i].picturePath, options_.cacheDir, why[i],
                                   [this](const std::string& l) { say(l); }))
        models[i] = std::make_shared<const TargetModel>(std::move(*m));
    }
  };
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread builds too: 4 threads and 2 builds start one extra
  // thread, and an empty list starts none.
  for (unsigned t = 1; t < std::min<std::size_t>(threads, builds.size()); ++t) pool.emplace_back(build);
  build();
  for (auto& t : pool) t.join();
  std::lock_guard lock(coreMutex_);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // A repeated picture takes the model of its first spec, or the reason that one failed.
    if (sameAs[i] < specs.size()) {
      models[i] = models[sameAs[i]];
      why[i] = why[sameAs[i]];
    }
    if (errors[i].empty() && !models[i]) errors[i] = "image target " + eng::outsideText(specs[i].name) + ": " + why[i];
    if (!errors[i].empty()) {
      say(errors[i]);
      continue;
    }
    if (!keys[i].empty()) pictures_[keys[i]] = models[i];
    insert(specs[i].name, models[i], specs[i].size);
  }
  std::erase_if(pictures_, [](const auto& p) { return p.second.expired(); });
  // Once after the loop, so that a whole list changes the core's models a single time.
  applyModels();
  return errors;
}

// Queued when the picture is there (a model another target shares is taken by the builder
// too: the frame loop does not wait for the worker's frame to look); nullopt: refused here
// and now.
std::optional<std::string> OpenCvImageTracker::addLater(const TargetSpec& spec) {
  if (spec.name.empty() || !(spec.size > 0) || !std::isfinite(spec.size)) return std::nullopt;
  const std::string key = pictureKey(spec.picturePath);
  if (key.empty()) return std::nullopt;
  std::lock_guard lock(buildMutex_);
  // The ticket tells builds of one name apart. Added twice, a name has tickets 1 and 2 queued and
  // wanted_ holds 2, so the builder drops the first result.
  builds_.push_back({spec, key, ++tickets_});
  wanted_[spec.name] = tickets_;
  // A running builder will find the new entry: it decides to end under this same lock, and only
  // with the queue empty or on shutdown.
  if (building_) return std::string();
  if (builder_.joinable()) builder_.join();  // it said it is done
  try {
    builder_ = std::thread([this] { buildModels(); });
    // Set after the thread starts, yet in time: its first step waits for buildMutex_, which is
    // held here.
    building_ = true;
  } catch (const std::system_error&) {
    // Without a thread the entry is taken back, and addImageTarget() builds the model itself.
    builds_.pop_back();
    wanted_.erase(spec.name);
    return std::nullopt;
  }
  return std::string();
}

// The models join the tracker a batch at a time: each change has the worker build its
// recognition index anew, which it would otherwise do for nearly every model of a scene's
// list, the builder waiting for it each time.
void OpenCvImageTracker::buildModels() {
  constexpr std::size_t batch = 8;
  std::vector<std::pair<Build, std::shared_ptr<const TargetModel>>> built;
  for (;;) {
    Build b;
    bool last = false;
    {
      std::lock_guard lock(buildMutex_);
      // Finding the queue empty and clearing building_ happen under one lock. Otherwise addLater()
      // could queue a build just after the check, still see a builder running, and leave that
      // build lying.
      if (builds_.empty() || stopBuilds_) {
        building_ = false;
        return;
      }
      b = std::move(builds_.front());
      builds_.pop_front();
      last = builds_.empty();
    }
    std::shared_ptr<const TargetModel> model;
    {
      // Held for the lookup alone; building under it would stop tracking for as long as the build
      // takes.
      std::lock_guard core(coreMutex_);
      if (auto it = pictures_.find(b.key); it != pictures_.end()) model = it->second.lock();
    }
    // Models of the current batch are not in pictures_ yet, so they are looked for here.
    for (const auto& [other, m] : built)
      if (!model && other.key == b.key) model = m;
    std::string why;
    if (!model) {
      if (auto m =
              modelForPicture(b.spec.picturePath, options_.cacheDir, why, [this](const std::string& l) { say(l); }))
        model = std::make_shared<const TargetModel>(std::move(*m));
    }
    if (!model) say("image target " + eng::outsideText(b.spec.name) + ": " + why);
    else built.emplace_back(std::move(b), std::move(model));
    // A batch goes in at eight models or when the queue was empty as the latest build was taken:
    // 20 good pictures queued together go in as 8, 8 and 4. A failed last build still lets the
    // earlier ones in.
    if (built.empty() || (!last && built.size() < batch)) continue;
    std::lock_guard core(coreMutex_);
    for (auto& [build, m] : built) {
      {
        std::lock_guard lock(buildMutex_);
        auto it = wanted_.find(build.spec.name);
        if (it == wanted_.end() || it->second != build.ticket) continue;  // removed or added anew since
        wanted_.erase(it);
      }
      pictures_[build.key] = m;
      insert(build.spec.name, m, build.spec.size);
    }
    built.clear();
    applyModels();
  }
}

// With coreMutex_ held.
void OpenCvImageTracker::forgetBuild(const std::string& name) {
  // The queued build stays and may still run; without its ticket its result is thrown away.
  std::lock_guard lock(buildMutex_);
  wanted_.erase(name);
}

void OpenCvImageTracker::insert(const std::string& name, std::shared_ptr<const TargetModel> model, float size) {
  // size is the width, and the height follows the picture: 0.1 for a picture of 800 by 600 gives
  // 0.1 by 0.075.
  const eng::Vec2 extent(size, size * float(model->pictureSize.height) / float(model->pictureSize.width));
  Target t{name, std::move(model), extent};
  // A known name keeps its slot and gets the new model and extent.
  if (auto it = byName_.find(name); it != byName_.end()) {
    slots_[it->second] = std::move(t);
    return;
  }
  // Slots are emptied and reused but not erased, because cards, events and smoothers refer to
  // targets by slot index.
  int slot = 0;
  while (slot < int(slots_.size()) && slots_[slot]) ++slot;
  if (slot == int(slots_.size())) slots_.emplace_back();
  slots_[slot] = std::move(t);
  byName_[name] = slot;
}

// Needs coreMutex_. The list runs parallel to slots_, with null for an empty slot, so that the
// core's target numbers stay valid.
void OpenCvImageTracker::applyModels() {
  std::vector<std::shared_ptr<const TargetModel>> models;
  for (const auto& s : slots_) models.push_back(s ? s->model : nullptr);
  core_.setModels(std::move(models));
  takeCoreEvents(lastFrameIndex_);
}

// Takes coreMutex_ itself, so the caller must not hold it. Dropping the ticket comes before the
// name lookup because a target still being built has no slot yet.
void OpenCvImageTracker::removeLocked(const std::string& name) {
  std::lock_guard lock(coreMutex_);
  forgetBuild(name);
  auto it = byName_.find(name);
  if (it == byName_.end()) return;
  const int slot = it->second;
  takeCoreEvents(lastFrameIndex_);  // names of earlier reports are still known
  core_.setModels([&] {
    auto models = core_.models();
    models[slot] = nullptr;
    return models;
  }());
  takeCoreEvents(lastFrameIndex_);
  // After the events are taken, since coreEvents() reads the target's name from its slot.
  slots_[slot].reset();
  byName_.erase(it);
  // The slot may go to another target, which must not start from this one's corners.
  smoothers_.erase(slot);
}

void OpenCvImageTracker::removeTarget(const std::string& name) {
  removeLocked(name);
  forgetDropped();
}

void OpenCvImageTracker::removeAllTargets() {
  // Names are copied first: removeLocked() erases from byName_ and takes the mutex anew for each
  // name.
  std::vector<std::string> names;
  {
    std::lock_guard lock(coreMutex_);
    for (const auto& [n, s] : byName_) names.push_back(n);
    std::lock_guard builds(buildMutex_);
    // A model being built at this moment finds no ticket afterwards and is dropped.
    builds_.clear();
    wanted_.clear();
  }
  for (const auto& n : names) removeLocked(n);
  forgetDropped();
}

void OpenCvImageTracker::setIntrinsics(const eng::CameraIntrinsics& k) {
  std::lock_guard lock(coreMutex_);
  // Invalid intrinsics clear the earlier ones. Valid ones serve when the camera has none of its
  // own.
  if (k.valid()) intrinsics_ = k;
  else intrinsics_.reset();
}

eng::CameraIntrinsics OpenCvImageTracker::intrinsicsFor(const eng::CameraFrame& f,
                                                        const std::optional<eng::CameraIntrinsics>& cameraK) const {
  eng::CameraIntrinsics k;
  // The handed-over intrinsics come first, because that worker may not ask the camera. If they are
  // invalid, those of setIntrinsics() are next, then the default field of view.
  if (cameraK) k = *cameraK;
  else if (camera_) k = camera_->intrinsics();
  if (!k.valid() && intrinsics_) k = *intrinsics_;
  if (!k.valid()) return eng::CameraIntrinsics::fromFieldOfView(f.width, f.height, defaultFov);
  return k.width == f.width && k.height == f.height ? k : k.scaledTo(f.width, f.height);
}

std::vector<eng::TargetEvent> OpenCvImageTracker::coreEvents(std::int64_t frame) {
  std::vector<eng::TargetEvent> out;
  for (const auto& e : core_.takeEvents()) {
    const auto& slot = slots_[e.target];
    out.push_back(
        {e.found ? eng::TargetEvent::Kind::Found : eng::TargetEvent::Kind::Lost, slot ? slot->name : "", frame});
    if (e.found) smoothers_.erase(e.target);  // a card found again starts where it is
  }
  return out;
}

// For events that arise outside a frame's result, such as when targets or the limit change. Needs
// coreMutex_, which also guards slots_ and smoothers_.
void OpenCvImageTracker::takeCoreEvents(std::int64_t frame) {
  const std::vector<eng::TargetEvent> out = coreEvents(frame);
  if (out.empty()) return;
  std::lock_guard lock(publishMutex_);
  pendingEvents_.insert(pendingEvents_.end(), out.begin(), out.end());
}

OpenCvImageTracker::Results OpenCvImageTracker::process(const std::shared_ptr<const eng::CameraFrame>& frame,
                                                        const std::optional<eng::CameraIntrinsics>& cameraK) {
  std::lock_guard lock(coreMutex_);
  try {
    return processLocked(frame, cameraK);
  } catch (const std::exception& e) {
    // OpenCV reports its failures as exceptions; one bad frame must not end the scene
    say(std::string("image tracker: frame skipped: ") + e.what());
    // Tracking starts afresh after a failure part way through a frame. Events left in the core go
    // out directly, as the result returned here carries none.
    core_.reset();
    takeCoreEvents(lastFrameIndex_);
    Results r;
    r.frame = frame;
    return r;
  }
}

// Needs coreMutex_. The core works in pixels of the working image; corners are scaled to the
// frame's own before smoothing and pose.
OpenCvImageTracker::Results OpenCvImageTracker::processLocked(const std::shared_ptr<const eng::CameraFrame>& frame,
                                                              const std::optional<eng::CameraIntrinsics>& cameraK) {
  const auto start = std::chrono::steady_clock::now();
  Results r;
  r.frame = frame;
  WorkingImage& work = work_;
  if (!frame || !toWorking(*frame, options_.workingSide, work)) {
    // Said once in the tracker's life, so that a camera sending bad frames does not flood the log.
    if (!badFrameSaid_) say("image tracker: a camera frame that is empty or malformed was skipped");
    badFrameSaid_ = true;
    return r;
  }
  lastFrameIndex_ = frame->index;
  // Read under the lock that forgetDropped() raises it under, so a result belongs to one set of
  // targets and one limit.
  r.generation = generation_;
  r.intrinsics = intrinsicsFor(*frame, cameraK);
  lens_.prepare(r.intrinsics, work.grey.size());
  // A lens that does not bend saves the straightened copy.
  if (lens_.bends()) {
    lens_.straighten(work.grey, straight_);
    core_.process(straight_);
  } else {
    core_.process(work.grey);
  }
  r.events = coreEvents(frame->index);
  for (const auto& card : core_.cards()) {
    if (!card.confirmed || !slots_[card.target]) continue;
    const Target& target = *slots_[card.target];
    eng::TrackedTarget t;
    t.name = target.name;
    t.extent = target.extent;
    Smoother& s = smoothers_[card.target];
    // Frames at 2.00 and 2.04 s give 0.04; a time that repeats or jumps back would give zero or
    // less, so the nominal step stands in.
    const double dt = frame->time > s.lastTime ? frame->time - s.lastTime : nominalFrameTime;
    s.lastTime = frame->time;
    for (int i = 0; i < 4; ++i) {
      // With a frame twice the working size, a corner at 100 becomes 200.
      const double x = card.corners[i].x * work.scale.x, y = card.corners[i].y * work.scale.y;
      // Eight filters, two per corner: corner 3 uses coords 6 for x and 7 for y.
      t.corners[i] = options_.smoothing
                         ? eng::Vec2(float(s.coords[2 * i].filter(x, dt)), float(s.coords[2 * i + 1].filter(y, dt)))
                         : eng::Vec2(float(x), float(y));
    }
    // the pose from the corners an ideal pinhole sees; the corners where the lens shows them
    if (auto pose = poseFromCorners(t.corners, t.extent, r.intrinsics)) t.cameraFromTarget = *pose;
    // Must follow the pose, as it overwrites the straight corners the pose is computed from.
    for (auto& c : t.corners) {
      const cv::Point2f bent = lens_.bend({c.x, c.y});
      c = eng::Vec2(bent.x, bent.y);
    }
    r.tracked.push_back(std::move(t));
  }
  lastMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return r;
}

void OpenCvImageTracker::publish(Results results) {
  std::lock_guard lock(publishMutex_);
  // Events are queued apart from the result, which a newer frame may replace before the main loop
  // looks. With two frames between updates, the first one's poses are lost but the events of both
  // arrive.
  pendingEvents_.insert(pendingEvents_.end(), results.events.begin(), results.events.end());
  results.events.clear();
  published_ = std::move(results);
}

void OpenCvImageTracker::track(std::shared_ptr<const eng::CameraFrame> frame) {
  publish(process(frame));
  makeVisible();
}

void OpenCvImageTracker::update() {
  joinRetired(false);
  if (builder_.joinable()) {
    std::lock_guard lock(buildMutex_);
    if (!building_) builder_.join();  // it said it is done
  }
  if (handoff_) handOn();
  if (camera_ && !background_) {
    // An unchanged index means the frame has been tracked already.
    if (auto f = camera_->frame(); f && f->index != cameraIndex_) {
      cameraIndex_ = f->index;
      publish(process(f));
    }
  }
  makeVisible();
}

void OpenCvImageTracker::makeVisible() {
  if (camera_ && background_) camera_->error();  // lets the camera say what its thread found
  std::vector<std::string> lines;
  {
    std::lock_guard lock(publishMutex_);
    // Swapped out so that the log function runs without the lock and does not hold up the tracking
    // thread.
    lines.swap(unsaid_);
  }
  for (const auto& l : lines) options_.log(l);
  std::lock_guard lock(publishMutex_);
  if (published_) {
    // Results made before a change of targets or limit are dropped; visible_ then keeps what
    // forgetDropped() left in it.
    if (published_->generation == generation_) visible_ = std::move(*published_);
    published_.reset();
  }
  // After visible_ is replaced, so that a found event is read together with its card's pose.
  events_.insert(events_.end(), pendingEvents_.begin(), pendingEvents_.end());
  pendingEvents_.clear();
}

void OpenCvImageTracker::setCamera(eng::CameraDevice* camera, bool background) {
  // The old worker ends before camera_ changes, since work() reads that pointer without a lock.
  stopWorker();
  camera_ = camera;
  background_ = background && camera;
  // The new camera's first frame counts as new even if it bears the index of the old one's last.
  cameraIndex_ = -1;
  if (!background_) return;
  try {
    if (spareLoop_) {
      handoff_ = std::make_shared<Handoff>();
      // The worker owns a share of its Handoff, because handoff_ may belong to a successor while
      // the old worker still finishes a frame.
      worker_ = std::thread([this, h = handoff_] { workHanded(h); });
    } else {
      // An earlier stopWorker() has left it true.
      stop_ = false;
      worker_ = std::thread([this] { work(); });
    }
  } catch (const std::system_error& e) {
    // no thread to be had: the frame loop tracks instead
    handoff_.reset();
    background_ = false;
    say(std::string("image tracker: no thread of its own (") + e.what() + "), tracking in the frame loop");
  }
}

void OpenCvImageTracker::stopWorker() {
  if (!worker_.joinable()) return;
  if (handoff_) {
    {
      std::lock_guard lock(handoff_->m);
      // Set under the mutex the worker waits with; set outside, it could fall between the worker's
      // check and its sleep and the wake-up would be missed.
      handoff_->stop = true;
    }
    handoff_->arrived.notify_one();
    // Not joined here: the worker may be in the middle of a frame, and the main loop must not wait
    // for it.
    retired_.emplace_back(std::move(worker_), std::move(handoff_));
    handoff_.reset();
    return;
  }
  stop_ = true;
  worker_.join();
}

void OpenCvImageTracker::joinRetired(bool all) {
  for (auto it = retired_.begin(); it != retired_.end();) {
    if (!all && !it->second->done) {
      ++it;
      continue;
    }
    // Before the erase, since destroying a thread that is still joinable ends the program. With
    // all set, this waits for workers that are not done yet.
    it->first.join();  // at once: it said it is done
    it = retired_.erase(it);
  }
}

// The camera's newest frame to the worker; one it has not taken yet is replaced, so the
// worker is never more than a frame behind.
void OpenCvImageTracker::handOn() {
  if (!camera_) return;
  auto f = camera_->frame();
  if (!f || f->index == cameraIndex_) return;
  cameraIndex_ = f->index;
  const eng::CameraIntrinsics k = camera_->intrinsics();
  {
    // Frame and intrinsics change under one lock, so the worker gets the pair that belongs
    // together.
    std::lock_guard lock(handoff_->m);
    handoff_->next = std::move(f);
    handoff_->intrinsics = k;
  }
  handoff_->arrived.notify_one();
}

void OpenCvImageTracker::workHanded(const std::shared_ptr<Handoff>& h) {
  say("image tracker: tracking on a thread of its own");
  for (;;) {
    std::shared_ptr<const eng::CameraFrame> f;
    eng::CameraIntrinsics k;
    {
      std::unique_lock lock(h->m);
      // The condition is tested before sleeping and after waking, so a frame handed over early is
      // not missed and a false wake-up does no harm.
      h->arrived.wait(lock, [&] { return h->stop || h->next; });
      if (h->stop) break;
      f = std::move(h->next);
      h->next.reset();
      k = h->intrinsics;
    }
    // Outside the Handoff's lock, so that handOn() can put in a newer frame meanwhile.
    Results r = process(f, k);
    // a worker asked to end publishes nothing more, as one joined would
    std::lock_guard lock(h->m);
    // Check and publish share the lock under which stopWorker() sets stop: once that has returned,
    // the old camera's worker publishes no more results.
    if (h->stop) break;
    publish(std::move(r));
  }
  h->done = true;
}

void OpenCvImageTracker::work() {
  std::int64_t last = -1;
  while (!stop_) {
    // The time limit lets the loop look at stop_ even when the camera delivers nothing; the wait
    // then ends without a frame.
    auto f = camera_->waitFrame(last, std::chrono::milliseconds(50));
    if (!f) continue;
    last = f->index;
    publish(process(f));
  }
}

// Hands out one event per call, oldest first. makeVisible() fills the queue on the main loop, so
// no lock is needed.
bool OpenCvImageTracker::pollEvent(eng::TargetEvent& event) {
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

// These three read visible_, which makeVisible() replaces as a whole, so poses, frame and
// intrinsics belong together between two updates.
std::vector<eng::TrackedTarget> OpenCvImageTracker::tracked() const { return visible_.tracked; }
std::shared_ptr<const eng::CameraFrame> OpenCvImageTracker::frame() const { return visible_.frame; }
eng::CameraIntrinsics OpenCvImageTracker::intrinsics() const { return visible_.intrinsics; }

}  // namespace platform
