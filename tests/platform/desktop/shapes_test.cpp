// The real screens in windows of the shapes people have (4:3, 16:10, 16:9, 21:9, portrait),
// drawn with the generated content and read back: round things stay round, and the 3D
// figures stand on the ground the art paints. SORVIK_KEEP_SHOTS=DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/decode/image.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "learning/scene3d.h"
#include "platform/desktop/platform.h"
#include "tests/support/files.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

struct Shape {
  int w, h;
};
const Shape SHAPES[] = {{1024, 768}, {1280, 800}, {1366, 768}, {1920, 1080}, {2560, 1080}, {800, 1280}};

struct Shot {
  eng::decode::Image img;
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < img.width && y < img.height; }
  // Pixel at screen point (x, y), origin bottom-left as the runtime counts.
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (std::size_t(img.height - 1 - y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
  }
};

// Grass is green before it is blue; the sky is blue first.
bool ground(std::array<int, 3> p) { return p[1] > p[2] + 20; }

class Shapes : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    if (!fs::exists(resources_ + "/json/hewan.json")) GTEST_SKIP() << "the build made no content";
    if (!display_.ok()) GTEST_SKIP() << "no virtual display: " << display_.why();
    platform::RunOptions o;
    o.sound = false;
    o.maxFps = 0;
    o.width = GetParam().w;
    o.height = GetParam().h;
    o.engine.resourceRoot = resources_;
    o.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
    o.engine.deviceRoot = (temp_.path() / "device").string();
    platform_ = std::make_unique<desktop::Platform>(o);
    if (!platform_->ok()) GTEST_SKIP() << platform_->error();
  }

  void run(float seconds) {
    for (float t = 0; t < seconds; t += 0.1f) platform_->step(0.1f);
  }
  Shot capture(const std::string& name) {
    const Shape s = GetParam();
    const std::string base = name + "-" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png";
    const char* keep = std::getenv("SORVIK_KEEP_SHOTS");
    const fs::path file = keep && *keep ? fs::path(keep) / base : temp_.path() / base;
    platform_->captureScreen(file.string());
    platform_->step(0.001f);
    Shot shot;
    std::string err;
    auto img = eng::decode::loadPng(file.string(), &err);
    EXPECT_TRUE(img) << err;
    if (img) shot.img = *img;
    EXPECT_EQ(shot.img.width, s.w);
    EXPECT_EQ(shot.img.height, s.h);
    return shot;
  }
  eng::World& world() { return platform_->engine().world(); }

  const std::string resources_ = SORVIK_BINARY_DIR "/resources";
  test_support::VirtualDisplay display_{"2560x1280x24"};
  test_support::TempDir temp_;
  std::unique_ptr<desktop::Platform> platform_;
};

TEST_P(Shapes, TheMenuSunIsRoundAndItsFiguresStandOnTheHills) {
  ASSERT_TRUE(platform_->engine().loadSceneNow("SceneMenu"));
  run(0.3f);
  const Shot s = capture("SceneMenu");

  // The sun's drawn width and height: its yellow and orange pixels reached from its middle.
  eng::Object* sun = world().find("Sun");
  ASSERT_TRUE(sun);
  const auto mid = eng::UISystem::screenCenter(*sun);
  ASSERT_TRUE(mid);
  const int cx = int(mid->x), cy = int(mid->y);
  ASSERT_TRUE(s.inside(cx, cy)) << "the sun is off the screen";
  auto sunny = [&](int x, int y) {
    if (!s.inside(x, y)) return false;
    const auto p = s.at(x, y);
    return p[0] > 200 && p[2] < 120;  // yellow or orange, not sky, cloud or ink
  };
  int left = cx, right = cx, down = cy, up = cy;
  while (sunny(left - 1, cy)) --left;
  while (sunny(right + 1, cy)) ++right;
  while (sunny(cx, down - 1)) --down;
  while (sunny(cx, up + 1)) ++up;
  const float w = float(right - left + 1), h = float(up - down + 1);
  EXPECT_GT(w, 40) << "no sun drawn at its place";
  EXPECT_NEAR(w / h, 1.f, 0.02f) << "sun " << w << " x " << h;

  // Under each figure's feet the art shows grass.
  auto* cam = world().find("MenuObjectCamera")->getComponent<eng::Camera>();
  ASSERT_TRUE(cam);
  for (const char* name : {"Rakun", "Katak", "Koala", "KakakTua", "KupuKupu"}) {
    eng::Object* figure = world().find(name);
    ASSERT_TRUE(figure) << name;
    const eng::Vec3 feet = cam->worldToScreenPoint(figure->position());
    ASSERT_TRUE(s.inside(int(feet.x), int(feet.y))) << name << " is off the screen";
    const float unit = std::min(GetParam().w / 1366.f, GetParam().h / 768.f);  // pixels per canvas unit
    const auto p = s.at(int(feet.x), int(feet.y - 10 * unit));
    EXPECT_TRUE(ground(p)) << name << " stands on " << p[0] << "," << p[1] << "," << p[2];
  }
}

TEST_P(Shapes, TheLearningModeAnimalsStandOnTheGroundInTheirShadow) {
  ASSERT_TRUE(platform_->engine().loadSceneNow("Scene3D"));
  run(1.5f);  // the uncovering and the first animal's growing in
  eng::Object* ctl = world().find("Scene3D");
  ASSERT_TRUE(ctl);
  auto* scene = ctl->getComponent<Scene3D>();
  ASSERT_TRUE(scene);
  // Small, large and flying.
  for (int id : {19, 6, 11}) {
    eng::Object* cell = world().find("Cell" + std::to_string(id));
    ASSERT_TRUE(cell);
    scene->OnCellTouched(id, cell->getComponent<eng::Button>());
    run(1.f);
    ASSERT_EQ(scene->shownIndex(), id);
    const Shot s = capture("Scene3D-" + scene->shownModel()->name());
    const eng::Vec3 feet = eng::Camera::mainCamera()->worldToScreenPoint(scene->shownModel()->position());
    const int fx = int(feet.x), fy = int(feet.y);
    ASSERT_TRUE(s.inside(fx, fy)) << "the animal is off the screen";
    // Grass beside the animal; right below it, the first grass is in its shadow.
    const float unit = std::min(GetParam().w / 1366.f, GetParam().h / 768.f);  // pixels per canvas unit
    int y = fy;
    while (y > fy - 80 * unit && y > 0 && !ground(s.at(fx, y))) --y;
    const auto under = s.at(fx, y), beside = s.at(std::min(fx + int(300 * unit), s.img.width - 1), y);
    EXPECT_TRUE(ground(under) && ground(beside)) << "no grass below or beside " << scene->shownModel()->name();
    EXPECT_LT(under[1], beside[1] - 20) << scene->shownModel()->name() << " casts no shadow: " << under[1]
                                        << " against " << beside[1];
  }
}

// Every button of every screen lies inside the window and clear of the others.
TEST_P(Shapes, EveryButtonIsInsideTheWindowAndClearOfTheOthers) {
  platform_->engine().services().dialogs = nullptr;  // the AR notice would wait for an answer
  for (const char* name : {"SceneSplashLandscape", "SceneOpening", "SceneMenu", "Scene3D", "Scene4D", "SceneTest4D",
                           "ScenePersetujuan", "SceneSetting", "SceneInfo", "SceneStore"}) {
    ASSERT_TRUE(platform_->engine().loadSceneNow(name)) << name;
    run(1.2f);
    capture(name);
    std::vector<eng::Button*> buttons;
    world().findComponents(buttons);
    struct Box {
      std::string name;
      eng::Vec2 lo, hi;
    };
    std::vector<Box> boxes;
    for (eng::Button* b : buttons) {
      eng::Object& o = b->object();
      if (!o.activeInHierarchy() || !o.rect() || o.name() == "buttonTemplate") continue;
      // Cells scroll inside their view, which clips them.
      if (o.name().starts_with("Cell")) continue;
      eng::Vec3 w[4];
      o.rect()->worldCorners(w);
      eng::Canvas* c = eng::UISystem::canvasOf(o);
      ASSERT_TRUE(c);
      Box box{o.name(), eng::Vec2(1e9f), eng::Vec2(-1e9f)};
      for (auto& p : w) {
        box.lo = glm::min(box.lo, c->toScreen(p));
        box.hi = glm::max(box.hi, c->toScreen(p));
      }
      EXPECT_GE(box.lo.x, -0.5f) << name << ": " << box.name;
      EXPECT_GE(box.lo.y, -0.5f) << name << ": " << box.name;
      EXPECT_LE(box.hi.x, GetParam().w + 0.5f) << name << ": " << box.name;
      EXPECT_LE(box.hi.y, GetParam().h + 0.5f) << name << ": " << box.name;
      boxes.push_back(box);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const Box &a = boxes[i], &b = boxes[j];
        const bool apart = a.hi.x <= b.lo.x || b.hi.x <= a.lo.x || a.hi.y <= b.lo.y || b.hi.y <= a.lo.y;
        EXPECT_TRUE(apart) << name << ": " << a.name << " overlaps " << b.name;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, Shapes, ::testing::ValuesIn(SHAPES), [](const auto& info) {
  return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
});

}  // namespace
