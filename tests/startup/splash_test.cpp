// The splash's nine lines and its hand-over, in a headless run of the start-up scene.
#include "engine/animation.h"
#include "startup/scene_splash.h"
#include "tests/startup/helpers.h"

using namespace startup_test;

// The scene is played to its end first and the objects are examined afterwards. The animator
// starts, the sound and the notice are then checked on the trace file.
TEST(Splash, NineLinesStartOneAfterAnotherAndTheCheckFollowsTheLogoSound) {
  Device d;
  platform::RunOptions o = test_support::runOptions(app::startScene, d.root());
  // Nine starts with eight gaps of at most 0.4 s put the last one at about 3.2 s, inside this
  // limit.
  o.until = 4;
  o.engine.resourceRoot = SORVIK_TEST_DATA "/resources";
  o.engine.scenesDir = (d.root() / "scenes").string();
  o.engine.app.identifier = ID;
  auto run = std::make_unique<test_support::HeadlessRun>(o);
  app::HeadlessServices services(run->runner(), o);
  // The hook has to be set before play(), which starts the scene that uses these services.
  run->runner().onStart = [&services](headless::Runner& r) { services.install(r.engine().services()); };
  run->play("");
  // A failure recorded inside play() does not leave this function by itself, so the test stops
  // here.
  ASSERT_FALSE(::testing::Test::HasFailure());

  eng::Object* lines = run->runner().engine().world().find("Canvas/Lines");
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->childCount(), 9u);
  for (std::size_t i = 0; i < lines->childCount(); ++i) {
    eng::Object* line = lines->child(i);
    auto* image = line->getComponent<eng::Image>();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->sprite, nullptr);
    EXPECT_EQ(line->rect()->sizeDelta, eng::Vec2(80, 6));
    EXPECT_FLOAT_EQ(image->color.a, 0.35f);
    EXPECT_EQ(line->localScale(), eng::Vec3(1, 2, 1));
    const eng::Vec3 along = line->localRotation() * eng::Vec3(1, 0, 0);
    EXPECT_NEAR(along.y, 1, 1e-5);  // turned a quarter about its own Z
    const eng::Vec3 p = line->localPosition();
    EXPECT_EQ(p.x, -1366);
    // Equal to its own floor means a whole number; with the two bounds that leaves 568 possible
    // heights.
    EXPECT_EQ(p.y, std::floor(p.y));
    EXPECT_GE(p.y, -284);
    EXPECT_LE(p.y, 283);
    EXPECT_EQ(line->getComponent<eng::Animator>()->currentState(), "Line");
  }

  run.reset();  // writes the rest of the trace
  Trace t = Trace::read(o.traceFile);
  std::vector<double> starts;
  for (auto& a : t.all("animator"))
    if (a["state"] == "Line") starts.push_back(a["t"]);
  ASSERT_EQ(starts.size(), 9u);
  EXPECT_LE(starts[0], 2 * FRAME);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    // A start can only fall on a frame, so a gap may come out up to one frame shorter or longer
    // than the wait.
    EXPECT_GE(starts[i] - starts[i - 1], 0.2 - FRAME);
    EXPECT_LE(starts[i] - starts[i - 1], 0.4 + FRAME);
  }
  auto sounds = t.all("sound");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0]["clip"], "sfx/logo");
  // Nothing answers the notice: it is shown once, 0.15 s after the logo sound ended.
  auto dialogs = t.all("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NEAR(dialogs[0]["t"].get<double>() - sounds[0]["t"].get<double>(), LOGO + 0.15, 1.5 * FRAME);
}
