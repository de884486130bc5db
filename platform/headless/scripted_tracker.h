// The image tracker of headless runs without a camera: the script says when a card comes
// into view and when it goes ({"at":T,"target":{"name":"Gajah","found":true}}). A found
// card faces the camera upright at a fixed distance on the optical axis, so that its
// model sits in the middle of the screen; cards found while others are tracked go beside
// them, in found order. The limit of tracked targets holds as on a device.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/services/image_tracker.h"

namespace headless {

class ScriptedImageTracker final : public eng::ImageTracker {
 public:
  // Card widths from the camera to a found card.
  static constexpr float Distance = 3;
  // Reads target lists; the application passes the real tracker's reader.
  using ListReader = std::function<eng::TargetList(const std::string& path)>;
  explicit ScriptedImageTracker(ListReader reader) : reader_(std::move(reader)) {}

  // A script line: the card of `name` comes into view (or leaves it). False with a reason
  // when the tracker cannot report it (no such target; already as asked).
  bool script(const std::string& name, bool found, std::string* why);
  // The targets set up so far, by name.
  std::vector<std::string> names() const;

  void setMaxTracked(int limit) override;
  int maxTracked() const override { return limit_; }
  eng::TargetList readTargetList(const std::string& path) override;
  std::string addImageTarget(const std::string& name, const std::string& picturePath, float size) override;
  void removeTarget(const std::string& name) override;
  void removeAllTargets() override;
  void setIntrinsics(const eng::CameraIntrinsics& intrinsics) override;
  void track(std::shared_ptr<const eng::CameraFrame>) override {}
  void setCamera(eng::CameraDevice*, bool) override {}
  void update() override {}
  bool pollEvent(eng::TargetEvent& event) override;
  std::vector<eng::TrackedTarget> tracked() const override;
  std::shared_ptr<const eng::CameraFrame> frame() const override { return nullptr; }
  eng::CameraIntrinsics intrinsics() const override { return intrinsics_; }

 private:
  void report(const std::string& name, bool found);

  ListReader reader_;
  int limit_ = 6;
  std::map<std::string, float> targets_;  // name -> size
  std::vector<std::string> tracked_;      // in found order
  std::deque<eng::TargetEvent> events_;
  eng::CameraIntrinsics intrinsics_ = eng::CameraIntrinsics::fromFieldOfView(640, 480, 60);
};

}  // namespace headless
