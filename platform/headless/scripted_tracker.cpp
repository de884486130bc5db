/*
 * Plays an image tracker without looking at pictures: script lines decide which of the targets set
 * up are in view. targets_ holds the size of each known target, tracked_ the names in view, and
 * events_ what pollEvent() has yet to deliver. report() joins the last two, changing tracked_ and
 * queueing the matching event together. Each name in tracked_ must also be in targets_, since
 * tracked() looks its size up there.
 */
#include "platform/headless/scripted_tracker.h"

#include <algorithm>
#include <filesystem>

#include "engine/log.h"

namespace headless {

bool ScriptedImageTracker::script(const std::string& name, bool found, std::string* why) {
  if (!targets_.count(name)) {
    *why = "no image target \"" + name + "\" (not set up yet?)";
    return false;
  }
  const bool isTracked = std::find(tracked_.begin(), tracked_.end(), name) != tracked_.end();
  if (found == isTracked) {
    *why = "\"" + name + "\" is " + (found ? "tracked" : "not tracked") + " already";
    return false;
  }
  // Only a card coming into view can hit the limit; with the initial limit of 6, a seventh is
  // refused until another one goes.
  if (found && int(tracked_.size()) >= limit_) {
    *why = "\"" + name + "\" is not tracked: " + std::to_string(limit_) + " cards are, the limit";
    return false;
  }
  report(name, found);
  return true;
}

// Checks nothing itself: callers make sure that a found name is a known target not yet tracked,
// and that a lost one is tracked.
void ScriptedImageTracker::report(const std::string& name, bool found) {
  if (found) tracked_.push_back(name);
  else std::erase(tracked_, name);
  events_.push_back({found ? eng::TargetEvent::Kind::Found : eng::TargetEvent::Kind::Lost, name, 0});
}

void ScriptedImageTracker::setMaxTracked(int limit) {
  limit_ = std::max(0, limit);
  while (int(tracked_.size()) > limit_) report(tracked_.back(), false);
}

eng::TargetList ScriptedImageTracker::readTargetList(const std::string& path) {
  eng::TargetList list = reader_ ? reader_(path) : eng::TargetList{{}, "target list " + path + ": no reader"};
  if (!list.error.empty()) eng::log(list.error);
  return list;
}

std::string ScriptedImageTracker::addImageTarget(const std::string& name, const std::string& picturePath, float size) {
  std::error_code ec;
  std::string error;
  // The first failing check gives the reason. Writing the size test as !(size > 0) also rejects
  // NaN, and passing `ec` makes a file system error count as an unreadable picture instead of
  // throwing. The picture only has to be a regular file; its content is not read.
  if (name.empty()) error = "image target without a name (" + eng::outsideText(picturePath) + ")";
  else if (!(size > 0)) error = "image target " + eng::outsideText(name) + ": size must be positive";
  else if (!std::filesystem::is_regular_file(picturePath, ec))
    error = "image target " + eng::outsideText(name) + ": picture " + eng::outsideText(picturePath) + " cannot be read";
  if (!error.empty()) {
    eng::log(error);
    return error;
  }
  // Adding a known name again replaces its size, and a card already in view takes the new size at
  // the next tracked() call.
  targets_[name] = size;
  return {};
}

void ScriptedImageTracker::removeTarget(const std::string& name) {
  // The Lost event comes before the erase, so no name stays in tracked_ without a size;
  // targets_.at() in tracked() would throw on one.
  if (std::find(tracked_.begin(), tracked_.end(), name) != tracked_.end()) report(name, false);
  targets_.erase(name);
}

void ScriptedImageTracker::removeAllTargets() {
  while (!targets_.empty()) removeTarget(targets_.begin()->first);
}

void ScriptedImageTracker::setIntrinsics(const eng::CameraIntrinsics& k) {
  // Invalid intrinsics are ignored and the previous ones stay in force.
  if (k.valid()) intrinsics_ = k;
}

bool ScriptedImageTracker::pollEvent(eng::TargetEvent& event) {
  // Events come out oldest first, one a call; when there is none, `event` is left untouched.
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

std::vector<eng::TrackedTarget> ScriptedImageTracker::tracked() const {
  std::vector<eng::TrackedTarget> out;
  for (std::size_t i = 0; i < tracked_.size(); ++i) {
    eng::TrackedTarget t;
    t.name = tracked_[i];
    const float size = targets_.at(t.name);
    // Upright, facing the camera: the target's axes are the camera's. The first card sits
    // on the optical axis, the next ones to its right and left in turn.
    const float side = float((i + 1) / 2) * (i % 2 ? 1.f : -1.f) * 1.2f;
    // At size 1 the cards sit at 0, 1.2, -1.2, 2.4 and so on. The whole offset is scaled by the
    // card's size, so at size 2 the second card is 2.4 to the side and 6 away, and a card looks
    // equally large whatever its size.
    t.cameraFromTarget = glm::translate(eng::Mat4(1), eng::Vec3(side, 0, Distance) * size);
    t.extent = eng::Vec2(size, size * 1.25f);
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> ScriptedImageTracker::names() const {
  std::vector<std::string> out;
  for (const auto& [name, size] : targets_) out.push_back(name);
  return out;
}

}  // namespace headless
