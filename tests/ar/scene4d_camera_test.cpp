// "Scene4D" headless with --camera: the real tracker on generated frames of a card.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "engine/ar_camera.h"
#include "helpers.h"
#include "tests/support/card_scenes.h"

namespace {

using namespace ar_test;

// Screen pixels (y up) of a point in the engine camera's axes.
eng::Vec2 onScreen(const eng::Vec3& p) {
  const eng::Mat4 proj = eng::arProjection(eng::CameraIntrinsics::fromFieldOfView(640, 480, 60), 1366, 768, 0.05f, 100);
  const eng::Vec4 c = proj * eng::Vec4(p, 1);
  return {(c.x / c.w + 1) / 2 * 1366, (c.y / c.w + 1) / 2 * 768};
}

TEST(Scene4DCamera, TheRealTrackerFindsAGeneratedCardAndPutsItsModelOnIt) {
  Fixture f = fixture("camera", {"Ayam"});
  const cv::Mat picture = cards::makeCardPicture(11);
  ASSERT_TRUE(cv::imwrite((f.files() / "cards/Ayam.jpg").string(), picture));
  cards::SceneSpec spec;
  spec.seed = 5;
  cards::SceneCard card;
  card.picture = picture;
  card.width = 0.10;
  card.motion.centre = {0.02, -0.01, 0.32};
  spec.cards.push_back(card);
  const cards::SceneRenderer scene(spec);
  const fs::path frames = f.folder / "frames";
  fs::create_directories(frames);
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", i);
    ASSERT_TRUE(cv::imwrite((frames / name).string(), scene.render(i).image));
  }
  f.options.camera = frames.string();
  auto t = play(f, R"({"at": 0.5, "dump": "Ayam"}
{"at": 1.2, "tap": "Ayam/Ayam"})",
                1.5);
  auto found = t.where("target", "name", "Ayam");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0]["found"], true);
  EXPECT_LE(found[0]["frame"].get<int>(), 3 + 3) << "within three frames of its set-up";
  // The target object sits where the picture shows the card.
  const json d = t.dumpAt("Ayam", 0.5);
  ASSERT_EQ(d["active"], true);
  const eng::Vec3 truth = eng::Vec3(0.02f, 0.01f, -0.32f) / 0.10f;  // card widths, engine axes
  const eng::Vec3 got(d["position"][0].get<float>(), d["position"][1].get<float>(), d["position"][2].get<float>());
  EXPECT_LT(glm::distance(onScreen(got), onScreen(truth)), 4.f) << "screen pixels between the model and its card";
  EXPECT_NEAR(got.z, truth.z, 0.05f * std::fabs(truth.z));
  EXPECT_EQ(t.logged("TOUCH ENDED ON Ayam / Ayam / Ayam"), 1);
  EXPECT_EQ(t.where("sound", "clip", "sfx/Hewan/ayam_nama").size(), 1u);
}

TEST(Scene4DCamera, ACameraThatCannotBeOpenedOrFailsLaterIsSaidAndTheSceneStaysUsable) {
  struct Case {
    const char* name;
    const char* why;
  };
  // A folder of frames none of which can be read opens, and fails at its first frame.
  const Case cases[] = {{"no-such-video.avi", "does not exist"}, {"broken-frames", "can be read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = fixture(std::string("camera-") + c.name);
    f.options.camera = (f.folder / c.name).string();
    if (std::string(c.name) == "broken-frames")
      for (const char* frame : {"0000.png", "0001.png"})
        test_support::writeFile(f.folder / c.name / frame, "no picture");
    auto t = play(f, R"({"at": 1.5, "dump": "PanelInfoScan"}
{"at": 1.6, "key": "Escape"})",
                  2);
    EXPECT_EQ(t.logged(c.why), 1);
    EXPECT_NE(t.textAt("Kamera tidak tersedia. Periksa kamera, lalu buka lagi Mode AR."), -1);
    EXPECT_EQ(t.dumpAt("PanelInfoScan", 1.5)["active"], true);
    EXPECT_NEAR(t.sceneAt("SceneMenu"), 1.6 + 0.25, 2 * test_support::FRAME);
  }
}

}  // namespace
