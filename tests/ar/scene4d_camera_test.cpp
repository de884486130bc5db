// "Scene4D" headless with --camera: the real tracker on generated frames of a card.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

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

// The card "Ayam" held still in front of the camera, as the picture of the fixture's card.
cards::SceneRenderer ayamInView(const Fixture& f) {
  const cv::Mat picture = cards::makeCardPicture(11);
  EXPECT_TRUE(cv::imwrite((f.files() / "cards/Ayam.jpg").string(), picture));
  cards::SceneSpec spec;
  spec.seed = 5;
  cards::SceneCard card;
  card.picture = picture;
  card.width = 0.10;
  card.motion.centre = {0.02, -0.01, 0.32};
  spec.cards.push_back(card);
  return cards::SceneRenderer(spec);
}

fs::path framesOf(const cards::SceneRenderer& scene, const fs::path& frames, int n) {
  fs::create_directories(frames);
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", i);
    EXPECT_TRUE(cv::imwrite((frames / name).string(), scene.render(i).image));
  }
  return frames;
}

TEST(Scene4DCamera, TheRealTrackerFindsAGeneratedCardAndPutsItsModelOnIt) {
  Fixture f = fixture("camera", {"Ayam"});
  f.options.camera = framesOf(ayamInView(f), f.folder / "frames", 40).string();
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
  // A FIFO is not opened: it would wait for a writer for ever.
  const Case cases[] = {
      {"no-such-video.avi", "does not exist"}, {"broken-frames", "can be read"}, {"pipe", "is not a video file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = fixture(std::string("camera-") + c.name);
    f.options.camera = (f.folder / c.name).string();
    if (std::string(c.name) == "pipe") {
      ASSERT_EQ(mkfifo(f.options.camera.c_str(), 0600), 0);
    }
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

// The video or folder goes while its card is seen: when it should start again the camera
// has failed, which is said, shown, and loses the card once, also on the way out.
TEST(Scene4DCamera, ACameraWhoseSourceGoesMidRunFailsAndLosesItsCardOnce) {
  for (const bool video : {true, false}) {
    SCOPED_TRACE(video ? "video" : "folder");
    Fixture f = fixture(std::string("camera-gone-") + (video ? "video" : "folder"), {"Ayam"});
    const cards::SceneRenderer scene = ayamInView(f);
    fs::path source = framesOf(scene, f.folder / "frames", 30);
    if (video) {
      const fs::path clip = f.folder / "clip.avi";
      cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, {640, 480});
      if (!writer.isOpened()) continue;  // this OpenCV writes no MJPG video
      for (int i = 0; i < 30; ++i) writer.write(scene.render(i).image);
      writer.release();
      source = clip;
    }
    f.options.camera = source.string();
    // Taken away as soon as the trace has the card found, long before the run's end. The
    // run is on a virtual clock and the remover on real time: on a loaded machine the run can
    // end before the remover has looked, or just after; such a run is tried again.
    Trace t;
    for (int attempt = 1; attempt <= 5; ++attempt) {
      fs::remove(f.options.traceFile);  // the remover reads this run's trace only
      if (video) {
        const fs::path clip = f.folder / "clip.avi";
        if (!fs::exists(clip)) {
          cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, {640, 480});
          for (int i = 0; i < 30; ++i) writer.write(scene.render(i).image);
        }
      } else if (!fs::exists(source)) {
        source = framesOf(scene, f.folder / "frames", 30);
      }
      std::atomic<bool> done{false};
      std::thread remover([&] {
        while (!done) {
          std::ifstream trace(f.options.traceFile);
          for (std::string line; std::getline(trace, line);)
            if (line.find("\"target\"") != std::string::npos && line.find("\"found\":true") != std::string::npos) {
              if (!done) fs::remove_all(source);
              return;
            }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      t = play(f, R"({"at": 3, "key": "Escape"})", 3.5);
      done = true;
      remover.join();
      if (!fs::exists(source) && t.logged("cannot be opened again") > 0) break;
    }
    ASSERT_FALSE(fs::exists(source)) << "the card was never found";
    auto seen = t.where("target", "name", "Ayam");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["found"], true);
    EXPECT_EQ(seen[1]["found"], false);
    EXPECT_EQ(t.logged("cannot be opened again"), 1);
    EXPECT_NE(t.textAt("Kamera tidak tersedia. Periksa kamera, lalu buka lagi Mode AR."), -1);
    EXPECT_EQ(t.logged("[CUSTOM] ONLOST"), 1);
  }
}

}  // namespace
