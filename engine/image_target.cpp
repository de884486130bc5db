/*
 * Each step matches the camera to the presence of an AR camera, drops names nobody holds, updates
 * the tracker, and then turns its events into calls on components and poses the tracked ones.
 * Components are matched by tracker pointer and target name, so several may share one picture.
 * held_ counts the holders of a name, and found_ remembers which names were last reported as seen.
 * A component joins in configure and leaves in its destructor or at the next configure.
 */
#include "engine/image_target.h"

#include <vector>

#include "engine/ar_camera.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/services/services.h"
#include "engine/trace.h"

namespace eng {

// ---- ImageTargetBehaviour ----------------------------------------------------------

ImageTargetBehaviour::~ImageTargetBehaviour() {
  if (registry_) registry_->release(settings_.tracker, settings_.targetName);
}

bool ImageTargetBehaviour::configure(Settings s) {
  // The old name is released before settings_ is overwritten, since the release needs it. Removal
  // waits for the next step, so configuring again with the same name takes its count from 1 to 0
  // and back to 1, and dropReleased leaves it alone.
  if (registry_) registry_->release(settings_.tracker, settings_.targetName);
  registry_ = nullptr;
  settings_ = std::move(s);
  tracked_ = false;
  // Hides without calling OnLostCustom, even when the previous picture was being tracked.
  showTree(false);
  std::string file;
  if (settings_.pathKind == PathKind::Absolute) {
    Engine* e = Engine::current();
    file = e ? e->devicePath(settings_.path) : settings_.path;
  } else if (auto found = Resources::locate(settings_.path, {".jpg", ".jpeg", ".png"})) {
    file = *found;
  }
  const std::string name = outsideText(settings_.targetName);
  if (file.empty()) error_ = "image target " + name + ": no picture at " + outsideText(settings_.path);
  else if (!settings_.tracker) error_ = "image target " + name + ": no image tracker";
  else error_.clear();
  if (!error_.empty()) {
    log(error_);
    return false;
  }
  // The tracker logs its own refusals (a missing or unreadable picture).
  error_ = settings_.tracker->addImageTarget(settings_.targetName, file, settings_.physicalSize);
  if (!error_.empty()) return false;
  // Only a picture the tracker accepted is counted. After a failed configure registry_ stays null,
  // so the destructor releases nothing.
  if (Engine* e = Engine::current()) {
    registry_ = &e->imageTargets();
    registry_->hold(settings_.tracker, settings_.targetName);
  }
  return true;
}

void ImageTargetBehaviour::showTree(bool shown) {
  object().setActive(shown);
  // The child count is read again on each pass, because setActive can run enable and disable hooks
  // that change the children.
  for (std::size_t i = 0; i < object().childCount(); ++i) object().child(i)->setActive(shown);
}

void ImageTargetBehaviour::found() {
  tracked_ = true;
  showTree(true);
  OnFoundCustom();
}

void ImageTargetBehaviour::lost() {
  tracked_ = false;
  showTree(false);
  object().setLocalPosition(Vec3(0));
  object().setLocalRotation(Quat(1, 0, 0, 0));
  OnLostCustom();
}

ENG_REGISTER(ImageTargetBehaviour);

// ---- ImageTargets ----------------------------------------------------------------

namespace {

// From the tracker's camera axes (x right, y down, z forward) to the engine's (x right,
// y up, looking along -z).
const Mat4 engineFromTrackerCamera = glm::scale(Mat4(1), Vec3(1, -1, -1));

// The target object's axes in the tracker's target axes (x right edge, y bottom edge,
// z into the picture): x toward the left edge, y into the picture, z toward the bottom.
const Mat4 trackerTargetFromObject(Vec4(-1, 0, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 1));

// Removes scale by normalizing the three axis columns, so (0, 2, 0) becomes (0, 1, 0); the
// translation column is kept. The axes must not have zero length.
Mat4 rigid(Mat4 m) {
  for (int i = 0; i < 3; ++i) m[i] = Vec4(glm::normalize(Vec3(m[i])), 0);
  return m;
}

// Sets position and rotation so that the object lands at `world` under its present parent. The
// decomposed scale is dropped, so the object keeps its own; a matrix that cannot be decomposed
// leaves it where it was.
void placeInWorld(Object& o, const Mat4& world) {
  const Mat4 local = o.parent() ? glm::inverse(o.parent()->worldMatrix()) * world : world;
  Vec3 scale, translation, skew;
  Vec4 perspective;
  Quat rotation;
  if (!glm::decompose(local, scale, rotation, translation, skew, perspective)) return;
  o.setLocalPosition(translation);
  o.setLocalRotation(rotation);
}

// Components whose configure failed carry an error and are left out. The result is a separate
// list, so the callers' loops do not depend on what the hooks do to the world.
std::vector<ImageTargetBehaviour*> targetsOf(World& w, ImageTracker& t, const std::string& name) {
  std::vector<ImageTargetBehaviour*> all, out;
  w.findComponents(all, true);
  for (ImageTargetBehaviour* b : all)
    if (b->settings().tracker == &t && b->settings().targetName == name && b->error().empty()) out.push_back(b);
  return out;
}

}  // namespace

// Read from right to left: object axes, tracker target, tracker camera, engine camera, world. With
// the camera at the origin, a picture at tracker position (0, 0, 2) lands at (0, 0, -2), in front
// of it. Both axis changes are pure rotations, so nothing is mirrored.
Mat4 ImageTargets::targetWorld(const Mat4& cameraWorld, const Mat4& cameraFromTarget) {
  return rigid(cameraWorld) * engineFromTrackerCamera * cameraFromTarget * trackerTargetFromObject;
}

void ImageTargets::step(World& w, Services& s) {
  ARCamera* cam = w.findComponent<ARCamera>();
  ImageTracker* t = s.tracker;
  if (!t) return;
  followCamera(cam != nullptr, s);
  dropReleased(t);
  t->update();
  if (camera_ && !cameraFailed_ && !camera_->error().empty()) {
    // The camera said why in the log; nothing it showed is on screen any longer.
    cameraFailed_ = true;
    t->setCamera(nullptr, false);
    loseAll(w, *t);
  }
  // Events go first so that an object found in this step is also placed in it: pose skips
  // components whose tracked_ is still false.
  deliver(w, *t);
  if (!cameraFailed_) pose(w, *t, cam);
  if (cam) cam->follow(t->intrinsics(), cameraFailed_ ? nullptr : t->frame());
}

// A device that opened with an error stays in camera_, so it is not opened again at each step,
// while a null result is tried again at the next one.
void ImageTargets::followCamera(bool wanted, Services& s) {
  if (wanted && !camera_ && s.openCamera) {
    camera_ = s.openCamera();
    s.camera = camera_;
    cameraFailed_ = !camera_ || !camera_->error().empty();
    if (!cameraFailed_) s.tracker->setCamera(camera_, s.trackInBackground);
  } else if (!wanted && camera_) {
    // The tracker lets go of the device before it is closed.
    s.tracker->setCamera(nullptr, false);
    if (s.closeCamera) s.closeCamera();
    s.camera = camera_ = nullptr;
    cameraFailed_ = false;
  }
}

void ImageTargets::deliver(World& w, ImageTracker& t) {
  TargetEvent e;
  while (t.pollEvent(e)) {
    // found_ filters repeats: insert reports false for a name already there and erase returns 0
    // for one that is not. Found, Found, Lost, Lost thus gives one found and one lost.
    const bool found = e.kind == TargetEvent::Kind::Found;
    // The tracker may still report a card that a failed camera's loss already took.
    if (found ? !found_.insert(e.name).second : found_.erase(e.name) == 0) continue;
    trace::emit("target", {{"name", e.name}, {"found", found}});
    for (ImageTargetBehaviour* b : targetsOf(w, t, e.name)) {
      if (found && !b->tracked_) b->found();
      else if (!found && b->tracked_) b->lost();
    }
  }
}

void ImageTargets::loseAll(World& w, ImageTracker& t) {
  // found_ is emptied before the first hook runs; the loop walks the old set.
  for (const std::string& name : std::exchange(found_, {})) {
    trace::emit("target", {{"name", name}, {"found", false}});
    for (ImageTargetBehaviour* b : targetsOf(w, t, name))
      if (b->tracked_) b->lost();
  }
}

// Poses are relative to the AR camera's own camera, or to the main camera when there is no AR
// camera. With neither, the identity places them relative to the world origin.
void ImageTargets::pose(World& w, ImageTracker& t, ARCamera* cam) {
  Camera* c = cam ? cam->camera() : Camera::mainCamera();
  const Mat4 cameraWorld = c ? c->object().worldMatrix() : Mat4(1);
  for (const TrackedTarget& tracked : t.tracked())
    for (ImageTargetBehaviour* b : targetsOf(w, t, tracked.name))
      if (b->tracked_) placeInWorld(b->object(), targetWorld(cameraWorld, tracked.cameraFromTarget));
}

// Looks only at names held for the given tracker; entries of another one keep their counts.
void ImageTargets::dropReleased(ImageTracker* t) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first.first == t && it->second <= 0) {
      t->removeTarget(it->first.second);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace eng
