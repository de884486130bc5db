#include "engine/ar_camera.h"

#include <algorithm>
#include <utility>

#include "engine/camera.h"
#include "engine/screen.h"

namespace eng {

PictureCrop aspectFill(int w, int h, int W, int H) {
  PictureCrop c;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return c;
  c.scale = std::max(float(W) / float(w), float(H) / float(h));
  const Vec2 shown(float(W) / (c.scale * float(w)), float(H) / (c.scale * float(h)));  // parts of the picture
  c.uvMin = Vec2(0.5f) - shown / 2.f;
  c.uvMax = Vec2(0.5f) + shown / 2.f;
  return c;
}

Mat4 arProjection(const CameraIntrinsics& k, int W, int H, float nearClip, float farClip) {
  const float s = aspectFill(k.width, k.height, W, H).scale;
  // A camera point (x, y, z), z < 0, is seen at picture pixel (fx x / -z + cx, -fy y / -z + cy),
  // which the crop puts at screen pixel s * (pixel - picture centre) + screen centre.
  Mat4 m(0.0f);
  m[0][0] = float(2 * s * k.fx / W);
  m[2][0] = float(-2 * s * (k.cx - 0.5 * k.width) / W);
  m[1][1] = float(2 * s * k.fy / H);
  m[2][1] = float(2 * s * (k.cy - 0.5 * k.height) / H);
  m[2][2] = -(farClip + nearClip) / (farClip - nearClip);
  m[3][2] = -2 * farClip * nearClip / (farClip - nearClip);
  m[2][3] = -1;
  return m;
}

std::vector<PictureVertex> pictureMesh(const CameraIntrinsics& k, int W, int H) {
  const PictureCrop crop = aspectFill(k.width, k.height, W, H);
  // the lens's bending changes little over a cell of 20 to 40 screen pixels: drawn linear
  // there, a picture pixel lands within a tenth of a pixel of where the lens puts it
  const int columns = k.bends() ? 48 : 1, rows = k.bends() ? 36 : 1;
  auto vertex = [&](int i, int j) {
    const Vec2 s(float(i) / float(columns), float(j) / float(rows));
    const Vec2 uv = crop.uvMin + s * (crop.uvMax - crop.uvMin);
    PictureVertex v{{2 * s.x - 1, 1 - 2 * s.y}, uv};
    if (k.bends()) {
      const auto [x, y] = k.bent(double(uv.x) * k.width, double(uv.y) * k.height);
      v.uv = Vec2(float(x / k.width), float(y / k.height));
    }
    return v;
  };
  std::vector<PictureVertex> out;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}})
        out.push_back(vertex(i + di, j + dj));
  return out;
}

CameraIntrinsics defaultIntrinsics() { return CameraIntrinsics::fromFieldOfView(640, 480, 60); }

Camera* ARCamera::camera() const { return object().getComponent<Camera>(); }

namespace {
void copyToTexture(const CameraFrame& f, Texture& t) {
  const std::size_t n = std::size_t(f.width) * std::size_t(f.height);
  t.width = f.width;
  t.height = f.height;
  t.rgba.resize(n * 4);
  const std::uint8_t* p = f.pixels.data();
  for (std::size_t i = 0; i < n; ++i, p += f.channels) {
    std::uint8_t* q = &t.rgba[i * 4];
    q[0] = p[0];
    q[1] = f.channels >= 3 ? p[1] : p[0];
    q[2] = f.channels >= 3 ? p[2] : p[0];
    q[3] = 255;
  }
  ++t.version;
}

bool wellFormed(const CameraFrame& f) {
  return f.width > 0 && f.height > 0 && (f.channels == 1 || f.channels == 3 || f.channels == 4) &&
         f.pixels.size() == std::size_t(f.width) * std::size_t(f.height) * std::size_t(f.channels);
}
}  // namespace

void ARCamera::follow(const CameraIntrinsics& k, const std::shared_ptr<const CameraFrame>& frame) {
  intrinsics_ = k.valid() ? k : defaultIntrinsics();
  if (Camera* cam = camera())
    cam->projectionOverride = arProjection(intrinsics_, Screen::width(), Screen::height(), cam->nearClip, cam->farClip);
  if (!frame || !wellFormed(*frame)) {
    picture_.reset();
    frame_.reset();
    return;
  }
  if (frame == frame_) return;
  frame_ = frame;
  if (!picture_) picture_ = std::make_shared<Texture>();
  copyToTexture(*frame, *picture_);
}

ENG_REGISTER(ARCamera);

}  // namespace eng
