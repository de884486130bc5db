// The AR camera: a camera whose projection is the real camera's, so that what the
// tracker sees on a card is drawn on that card. The camera picture fills the screen
// behind the 3D view, cut to the screen's shape (aspect fill), and the projection is cut
// the same way.
#pragma once

#include <memory>
#include <vector>

#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/render.h"
#include "engine/services/camera_device.h"

namespace eng {

class Camera;

// The part of a w x h picture that a W x H screen shows when the picture covers it with
// its shape kept, centred: texture coordinates (0, 0) top-left to (1, 1) bottom-right.
struct PictureCrop {
  float scale = 1;  // screen pixels per picture pixel
  Vec2 uvMin{0}, uvMax{1};
};
PictureCrop aspectFill(int w, int h, int W, int H);

// The projection of a pinhole camera with intrinsics `k` (pixels, y down) onto a W x H
// screen showing its picture aspect-filled, for an engine camera looking along -Z.
Mat4 arProjection(const CameraIntrinsics& k, int W, int H, float nearClip, float farClip);

// The camera picture behind the 3D view as triangles: on a grid over a W x H screen (clip
// coordinates), each vertex with the texture coordinates (0, 0 top-left) where the lens of
// `k` shows what the ideal pinhole of arProjection sees there. So a bent lens's picture is
// shown straightened and the models stand on their cards out to the edges; a lens that
// does not bend gives the two triangles of the aspect-filled crop.
struct PictureVertex {
  Vec2 clip, uv;
};
std::vector<PictureVertex> pictureMesh(const CameraIntrinsics& k, int W, int H);

// The lens the AR camera assumes before a camera has given a frame.
CameraIntrinsics defaultIntrinsics();

class ARCamera : public Component {
 public:
  ENG_TYPE(ARCamera)
  ENG_SYSTEM(ARCamera)
  // Sets the projection of the camera on this object for `k` and the screen's size, and
  // the picture from `frame` when it is a new one (null: no picture).
  void follow(const CameraIntrinsics& k, const std::shared_ptr<const CameraFrame>& frame);
  // The newest camera picture (RGBA), or null.
  const std::shared_ptr<Texture>& picture() const { return picture_; }
  const CameraIntrinsics& intrinsics() const { return intrinsics_; }
  Camera* camera() const;

 private:
  std::shared_ptr<Texture> picture_;
  std::shared_ptr<const CameraFrame> frame_;  // the one the picture shows
  CameraIntrinsics intrinsics_;
};

}  // namespace eng
