// Image targets: a scene object that stands for a printed picture the tracker looks for.
// While its picture is tracked the object sits on it, in the AR camera's space; when the
// picture is found or lost the object and its direct children are shown or hidden and
// the component's hooks run, on the main loop.
//
// The object's axes on its picture: origin at the picture's centre, x toward its left
// edge, y into the picture, z toward its bottom edge; one unit is the target's physical
// size across. A model turned (90, 180, 0) under it stands along the picture, its up
// toward the top edge, facing out of the picture. While not tracked the object rests at
// the origin with no turn, so that what code sets on its children then is relative to
// the picture as it will be seen again.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/services/image_tracker.h"

namespace eng {

struct Services;
class ARCamera;
class ImageTargets;

class ImageTargetBehaviour : public Behaviour {
 public:
  ENG_TYPE(ImageTargetBehaviour)
  ENG_SYSTEM(ImageTargetBehaviour)
  enum class PathKind { Absolute, Resources };  // a device path, or a resource path
  enum class TargetKind { LocalImage };
  struct Settings {
    std::string targetName;
    std::string path;
    PathKind pathKind = PathKind::Absolute;
    float physicalSize = 1;
    ImageTracker* tracker = nullptr;
    TargetKind kind = TargetKind::LocalImage;
  };

  ~ImageTargetBehaviour() override;
  // Hides the object and adds the picture to the tracker. False when the tracker cannot
  // take it (the tracker says why in the log; error() keeps it).
  bool configure(Settings s);
  const Settings& settings() const { return settings_; }
  const std::string& error() const { return error_; }
  bool tracked() const { return tracked_; }

  // Called after the object and its direct children were shown, or hidden.
  virtual void OnFoundCustom() {}
  virtual void OnLostCustom() {}

 private:
  friend class ImageTargets;
  void found();
  void lost();
  void showTree(bool shown);

  Settings settings_;
  std::string error_;
  ImageTargets* registry_ = nullptr;  // set once the tracker holds the picture
  bool tracked_ = false;
};

// The engine's per-frame step for image targets: opens the camera while an AR camera is
// in the world, lets the tracker take its newest results, delivers its reports to the
// target components, poses the tracked ones and updates the AR camera.
class ImageTargets {
 public:
  void step(World& w, Services& s);
  // Target components register the names they gave the tracker; a name no component
  // holds any more is taken out of the tracker at the next step.
  void hold(ImageTracker* t, const std::string& name) { ++held_[{t, name}]; }
  void release(ImageTracker* t, const std::string& name) { --held_[{t, name}]; }

  // World placement of a target object for a tracker pose (camera from target, in the
  // tracker's axes) seen from a camera placed at `cameraWorld`.
  static Mat4 targetWorld(const Mat4& cameraWorld, const Mat4& cameraFromTarget);

 private:
  void followCamera(bool wanted, Services& s);
  void deliver(World& w, ImageTracker& t);
  void loseAll(World& w, ImageTracker& t);
  void pose(World& w, ImageTracker& t, ARCamera* cam);
  void dropReleased(ImageTracker* t);

  CameraDevice* camera_ = nullptr;  // opened for the AR camera in the world
  bool cameraFailed_ = false;
  std::set<std::string> found_;
  std::map<std::pair<ImageTracker*, std::string>, int> held_;
};

}  // namespace eng
