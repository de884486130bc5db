// Draws a fixture scene in a real window (Xvfb with software OpenGL) and reads the
// screen back through captureScreen.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/camera.h"
#include "engine/decode/image.h"
#include "engine/render.h"
#include "engine/screen.h"
#include "platform/desktop/platform.h"
#include "tests/support/files.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

struct Shot {
  eng::decode::Image img;
  // Pixel at screen point (x, y) with the origin bottom-left, as the runtime counts.
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (std::size_t(img.height - 1 - y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
  }
};

class DesktopRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "no virtual display: " << display_.why();
    platform::RunOptions o;
    o.hidden = false;
    o.sound = false;
    o.maxFps = 0;
    o.engine.resourceRoot = SORVIK_TEST_DATA;
    o.engine.scenesDir = SORVIK_TEST_DATA;
    o.engine.deviceRoot = (dir_ / "device").string();
    platform_ = std::make_unique<desktop::Platform>(o);
    if (!platform_->ok()) GTEST_SKIP() << platform_->error();
  }
  void TearDown() override { platform_.reset(); }
  Shot capture(const std::string& name) {
    const std::string file = (dir_ / name).string();
    platform_->captureScreen(file);
    platform_->step(1.f / 60);
    Shot s;
    std::string err;
    auto img = eng::decode::loadPng(file, &err);
    EXPECT_TRUE(img) << err;
    if (img) s.img = *img;
    return s;
  }

  test_support::VirtualDisplay display_;
  test_support::TempDir temp_;
  const fs::path& dir_ = temp_.path();
  std::unique_ptr<desktop::Platform> platform_;
};

void expectNear(std::array<int, 3> got, std::array<int, 3> want, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
}

TEST_F(DesktopRender, DrawsCanvasesAndTheModel) {
  ASSERT_TRUE(platform_->engine().loadSceneNow("Fixture"));
  platform_->step(1.f / 60);
  const Shot s = capture("fixture.png");
  ASSERT_EQ(s.img.width, eng::Screen::width());
  ASSERT_EQ(s.img.height, eng::Screen::height());
  const int H = s.img.height, W = s.img.width;
  ASSERT_EQ(W, 1366);
  ASSERT_EQ(H, 768);

  // Opaque red at the top left; half-transparent green over the dark-green backdrop.
  expectNear(s.at(120, H - 70), {255, 0, 0}, "red rect");
  expectNear(s.at(19, H - 70), {51, 76, 51}, "backdrop left of the red rect");
  const auto g = s.at(W - 120, H - 70);
  expectNear(g, {int(0.2 * 255 * 0.5 + 0.5), int(0.3 * 255 * 0.5 + 255 * 0.5), int(0.2 * 255 * 0.5 + 0.5)},
             "green blend");
  // Sprite: the texture's left half red, its right half blue (rows are not flipped).
  expectNear(s.at(40, 70), {255, 0, 0}, "sprite left");
  expectNear(s.at(200, 30), {0, 0, 255}, "sprite right");

  // The label: white panel with dark glyph pixels near its middle, none at its corners.
  int dark = 0;
  for (int y = 20; y < 120; ++y)
    for (int x = W - 420; x < W - 20; ++x)
      if (auto p = s.at(x, y); p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
  EXPECT_GT(dark, 500);
  expectNear(s.at(W - 415, 25), {255, 255, 255}, "label corner");

  // The model: its projected middle is not the backdrop.
  eng::World& w = platform_->engine().world();
  eng::Object* body = w.find("Body");
  ASSERT_TRUE(body);
  auto* r = body->getComponent<eng::SkinnedMeshRenderer>();
  ASSERT_TRUE(r);
  eng::Object* tip = w.find("Bone_Root");
  ASSERT_TRUE(tip);
  const eng::Vec3 mid = tip->worldMatrix() * eng::Vec4(0, 1, 0, 1);
  const eng::Vec3 sp = eng::Camera::mainCamera()->worldToScreenPoint(mid);
  ASSERT_GT(sp.z, 0);
  const auto m = s.at(int(sp.x), int(sp.y));
  EXPECT_GT(std::abs(m[0] - 51) + std::abs(m[1] - 76) + std::abs(m[2] - 51), 60)
      << "model at " << sp.x << "," << sp.y << " is " << m[0] << "," << m[1] << "," << m[2];
}

}  // namespace
