// The runtime's augmented-reality parts: the AR camera's projection against the picture
// it shows, where target objects go on their cards, and the per-frame step that delivers
// the tracker's reports.
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ar_camera.h"
#include "engine/camera.h"
#include "engine/image_target.h"
#include "engine/screen.h"
#include "helpers.h"

namespace {

using eng::Vec2;
using eng::Vec3;
using eng::Vec4;
using testing_support::frames;
using testing_support::makeEngine;

// Where the screen shows picture pixel (u, v) (y down) of a w x h picture aspect-filled
// on a W x H screen, in screen pixels with y up.
Vec2 shownAt(Vec2 uv, int w, int h, int W, int H) {
  const eng::PictureCrop c = eng::aspectFill(w, h, W, H);
  const Vec2 t(uv.x / float(w), uv.y / float(h));
  const Vec2 s = (t - c.uvMin) / (c.uvMax - c.uvMin);
  return {s.x * float(W), (1 - s.y) * float(H)};
}

TEST(ARCamera, ProjectsAPointWhereTheCroppedPictureShowsIt) {
  struct Case {
    eng::CameraIntrinsics k;
    int W, H;
  };
  const Case cases[] = {
      {eng::CameraIntrinsics::fromFieldOfView(640, 480, 60), 1366, 768},  // wide screen: top and bottom cut
      {{900, 880, 301.5, 251.25, 640, 480}, 1366, 768},                   // off-centre principal point
      {{700, 700, 640, 360, 1280, 720}, 768, 1024},                       // tall screen: the sides cut
      {{500, 500, 320, 240, 640, 480}, 640, 480},                         // the same shape: nothing cut
  };
  const Vec3 points[] = {{0.1f, -0.2f, 2}, {-0.5f, 0.3f, 1.5f}, {0.02f, 0.05f, 0.4f}};  // tracker axes
  for (const Case& c : cases) {
    const eng::Mat4 p = eng::arProjection(c.k, c.W, c.H, 0.05f, 100);
    for (const Vec3& x : points) {
      SCOPED_TRACE(testing::Message() << c.k.fx << " " << c.W << "x" << c.H << " (" << x.x << ", " << x.y << ")");
      const Vec2 pixel(float(c.k.fx * x.x / x.z + c.k.cx), float(c.k.fy * x.y / x.z + c.k.cy));
      const Vec2 want = shownAt(pixel, c.k.width, c.k.height, c.W, c.H);
      const Vec4 clip = p * Vec4(x.x, -x.y, -x.z, 1);  // the same point in the engine's axes
      const Vec2 got((clip.x / clip.w + 1) / 2 * float(c.W), (clip.y / clip.w + 1) / 2 * float(c.H));
      EXPECT_NEAR(got.x, want.x, 0.01f);
      EXPECT_NEAR(got.y, want.y, 0.01f);
    }
  }
  const eng::PictureCrop wide = eng::aspectFill(640, 480, 1366, 768);
  EXPECT_FLOAT_EQ(wide.uvMin.x, 0);
  EXPECT_NEAR(wide.uvMin.y, 0.125f, 1e-3f);  // a quarter of the height is not shown
}

// Where the picture mesh shows the texture at a clip position: linear over its triangle.
std::optional<Vec2> meshUv(const std::vector<eng::PictureVertex>& mesh, Vec2 clip) {
  for (std::size_t t = 0; t + 2 < mesh.size(); t += 3) {
    const Vec2 a = mesh[t].clip, b = mesh[t + 1].clip, c = mesh[t + 2].clip;
    const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    const float l0 = ((b.y - c.y) * (clip.x - c.x) + (c.x - b.x) * (clip.y - c.y)) / d;
    const float l1 = ((c.y - a.y) * (clip.x - c.x) + (a.x - c.x) * (clip.y - c.y)) / d;
    const float l2 = 1 - l0 - l1;
    if (l0 >= -1e-5f && l1 >= -1e-5f && l2 >= -1e-5f)
      return l0 * mesh[t].uv + l1 * mesh[t + 1].uv + l2 * mesh[t + 2].uv;
  }
  return std::nullopt;
}

// Behind the projection's point lies the picture's pixel that shows it: through a wide
// webcam's bent lens too, the picture shown straightened, so a model stands on its card
// near the edges as in the middle.
TEST(ARCamera, PictureShowsAPointWhereTheProjectionPutsIt) {
  eng::CameraIntrinsics bent{430, 430, 322, 238, 640, 480, {-0.35, 0.12, 0.001, -0.001, 0}};
  const eng::CameraIntrinsics straight = eng::CameraIntrinsics::fromFieldOfView(640, 480, 60);
  const Vec3 points[] = {{0.1f, -0.2f, 2}, {-0.5f, 0.3f, 1.5f}, {0.02f, 0.05f, 0.4f}, {0.35f, 0.25f, 0.5f}};
  for (const eng::CameraIntrinsics& k : {bent, straight}) {
    for (const auto& [W, H] : {std::pair{1366, 768}, {640, 480}, {768, 1024}}) {
      const eng::Mat4 p = eng::arProjection(k, W, H, 0.05f, 100);
      const std::vector<eng::PictureVertex> mesh = eng::pictureMesh(k, W, H);
      if (!k.bends()) {
        EXPECT_EQ(mesh.size(), 6u);
      }
      for (const Vec3& x : points) {
        SCOPED_TRACE(testing::Message() << k.distortion[0] << " " << W << "x" << H << " (" << x.x << ", " << x.y
                                        << ")");
        const Vec4 c = p * Vec4(x.x, -x.y, -x.z, 1);
        const Vec2 clip(c.x / c.w, c.y / c.w);
        if (std::abs(clip.x) > 1 || std::abs(clip.y) > 1) continue;  // cut off the screen
        const auto uv = meshUv(mesh, clip);
        ASSERT_TRUE(uv);
        const auto [u, v] = k.bent(k.fx * x.x / x.z + k.cx, k.fy * x.y / x.z + k.cy);
        EXPECT_NEAR(uv->x * float(k.width), u, 0.1);
        EXPECT_NEAR(uv->y * float(k.height), v, 0.1);
      }
    }
  }
}

// A model turned (90, 180, 0) under a target object: its up (y) and its front (z) in the
// camera's axes, for a card seen with `cameraFromTarget`.
std::pair<Vec3, Vec3> modelAxes(const eng::Mat4& cameraFromTarget) {
  const eng::Mat4 world = eng::ImageTargets::targetWorld(eng::Mat4(1), cameraFromTarget);
  const eng::Mat4 model = world * glm::mat4_cast(eng::eulerToQuat({90, 180, 0}));
  return {glm::normalize(Vec3(model[1])), glm::normalize(Vec3(model[2]))};
}

TEST(ImageTargets, AModelTurnedAsTheScenesTurnItStandsAlongItsCardFacingOutOfIt) {
  const eng::Mat4 ahead = glm::translate(eng::Mat4(1), Vec3(0, 0, 3));
  // Held upright facing the camera: up is the screen's up, the front faces the viewer.
  auto [up, front] = modelAxes(ahead);
  EXPECT_NEAR(glm::distance(up, Vec3(0, 1, 0)), 0, 1e-5f);
  EXPECT_NEAR(glm::distance(front, Vec3(0, 0, 1)), 0, 1e-5f);
  // Tilted back 45 degrees (top edge away): up leans back with the top edge.
  const eng::Mat4 back = ahead * glm::rotate(eng::Mat4(1), glm::radians(-45.f), Vec3(1, 0, 0));
  std::tie(up, front) = modelAxes(back);
  const Vec3 topEdge = glm::normalize(Vec3(back * Vec4(0, -1, 0, 0)) * Vec3(1, -1, -1));
  EXPECT_NEAR(glm::distance(up, topEdge), 0, 1e-5f);
  EXPECT_LT(up.z, -0.7f);
  // Feet (the model's origin) at the card's centre.
  const eng::Mat4 world = eng::ImageTargets::targetWorld(eng::Mat4(1), back);
  EXPECT_NEAR(glm::distance(Vec3(world[3]), Vec3(0, 0, -3)), 0, 1e-5f);
}

// A tracker that reports what the test says, and a camera that can fail.
class FakeTracker final : public eng::ImageTracker {
 public:
  std::map<std::string, float> targets;
  std::vector<eng::TrackedTarget> now;
  std::deque<eng::TargetEvent> events;
  std::vector<std::string> removed;
  eng::CameraDevice* following = nullptr;
  void report(const std::string& name, bool found, Vec3 at = {0, 0, 3}) {
    events.push_back({found ? eng::TargetEvent::Kind::Found : eng::TargetEvent::Kind::Lost, name, 0});
    std::erase_if(now, [&](auto& t) { return t.name == name; });
    if (found) now.push_back({name, {}, glm::translate(eng::Mat4(1), at), {1, 1.25f}});
  }
  void setMaxTracked(int) override {}
  int maxTracked() const override { return 6; }
  eng::TargetList readTargetList(const std::string&) override { return {}; }
  std::string addImageTarget(const std::string& name, const std::string&, float size) override {
    targets[name] = size;
    return {};
  }
  void removeTarget(const std::string& name) override {
    removed.push_back(name);
    targets.erase(name);
  }
  void removeAllTargets() override { targets.clear(); }
  void setIntrinsics(const eng::CameraIntrinsics&) override {}
  void track(std::shared_ptr<const eng::CameraFrame>) override {}
  void setCamera(eng::CameraDevice* c, bool) override { following = c; }
  void update() override {}
  bool pollEvent(eng::TargetEvent& e) override {
    if (events.empty()) return false;
    e = events.front();
    events.pop_front();
    return true;
  }
  std::vector<eng::TrackedTarget> tracked() const override { return now; }
  std::shared_ptr<const eng::CameraFrame> frame() const override { return picture; }
  eng::CameraIntrinsics intrinsics() const override { return eng::CameraIntrinsics::fromFieldOfView(4, 3, 60); }
  std::shared_ptr<eng::CameraFrame> picture = [] {
    auto f = std::make_shared<eng::CameraFrame>();
    f->width = 4, f->height = 3, f->pixels.assign(36, 200);
    return f;
  }();
};

class FakeCamera final : public eng::CameraDevice {
 public:
  std::string failure;
  std::shared_ptr<const eng::CameraFrame> frame() override { return nullptr; }
  std::shared_ptr<const eng::CameraFrame> waitFrame(std::int64_t, std::chrono::milliseconds) override {
    return nullptr;
  }
  eng::CameraIntrinsics intrinsics() const override { return {}; }
  std::string error() const override { return failure; }
  bool ended() const override { return false; }
};

class Target final : public eng::ImageTargetBehaviour {
 public:
  std::vector<std::string>* journal = nullptr;
  void OnFoundCustom() override { journal->push_back(std::string("found, shown ") + shown()); }
  void OnLostCustom() override { journal->push_back(std::string("lost, shown ") + shown()); }
  const char* shown() const { return object().activeSelf() && object().child(0)->activeSelf() ? "yes" : "no"; }
};

TEST(ImageTargets, TheStepShowsPosesAndHidesTargetsAndLetsGoOfAFailedCamera) {
  auto e = makeEngine();
  FakeTracker tracker;
  FakeCamera camera;
  int opened = 0, closed = 0;
  eng::Services& s = e->services();
  s.tracker = &tracker;
  s.openCamera = [&]() -> eng::CameraDevice* { return ++opened, &camera; };
  s.closeCamera = [&] { ++closed; };
  eng::Object* camObject = e->world().create("AR Camera");
  camObject->addComponent<eng::Camera>()->main = true;
  auto* ar = camObject->addComponent<eng::ARCamera>();
  std::vector<std::string> journal;
  eng::Object* card = e->world().create("Gajah");
  e->world().create("Model", card);
  auto* target = card->addComponent<Target>();
  target->journal = &journal;
  ASSERT_TRUE(target->configure({"Gajah", "/any/file", eng::ImageTargetBehaviour::PathKind::Absolute, 1, &tracker}));
  EXPECT_FALSE(card->activeSelf()) << "hidden until found";
  EXPECT_EQ(tracker.targets.count("Gajah"), 1u);

  frames(*e, 1);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(tracker.following, &camera);
  EXPECT_TRUE(ar->picture());
  tracker.report("Gajah", true, {0.5f, 0, 3});
  frames(*e, 1);
  ASSERT_EQ(journal, std::vector<std::string>{"found, shown yes"});
  EXPECT_NEAR(glm::distance(card->position(), Vec3(0.5f, 0, -3)), 0, 1e-5f);
  tracker.report("Gajah", true, {-0.5f, 0.2f, 2});  // it moved
  tracker.events.clear();
  frames(*e, 1);
  EXPECT_NEAR(glm::distance(card->position(), Vec3(-0.5f, -0.2f, -2)), 0, 1e-5f);

  camera.failure = "camera: gone";
  frames(*e, 1);
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1], "lost, shown no");
  EXPECT_EQ(card->localPosition(), Vec3(0)) << "a lost target rests at the origin";
  EXPECT_EQ(tracker.following, nullptr);
  EXPECT_FALSE(ar->picture()) << "nothing of a failed camera stays on screen";

  // Leaving the scene closes the camera and takes the picture out of the tracker.
  e->world().clear();
  frames(*e, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(tracker.removed, std::vector<std::string>{"Gajah"});
}

}  // namespace
