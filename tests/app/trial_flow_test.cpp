// The AR trial in the built program, as a parent without the printed cards meets it: the
// first start unpacks the assets, the menu's trial button leads into the trial, and a
// hand-held camera video of the test picture (a print of the one the trial downloads)
// brings the mascot, which answers a tap.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/card_scenes.h"
#include "tests/support/files.h"
#include "tests/support/trace.h"

namespace fs = std::filesystem;
using test_support::Trace;

namespace {
const fs::path kBinary = fs::path(SORVIK_BINARY_DIR) / "bin" / "sorvik";
const fs::path kTestPicture = fs::path(SORVIK_BINARY_DIR) / "content-extra" / "work" / "test-scan-AR.jpg";

// A hand-held video of the picture, one JPEG a frame.
fs::path filmed(const fs::path& picture, const fs::path& folder, int frames) {
  const cv::Mat p = cv::imread(picture.string());
  cards::SceneRenderer r(cards::makeCase(cards::Case::Handheld, {p}, 5));
  fs::create_directories(folder);
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.jpg", i);
    cv::imwrite((folder / name).string(), r.render(i).image);
  }
  return folder;
}
}  // namespace

TEST(TrialFlow, TheMenusTrialButtonLeadsToTheMascotOnAFilmedTestPicture) {
  if (!fs::exists(kTestPicture)) GTEST_SKIP() << "the build made no content";
  test_support::TempDir dir;
  const fs::path video = filmed(kTestPicture, dir.path() / "video", 360);
  test_support::writeFile(
      dir.path() / "trial.jsonl",
      R"({"answer":{"dialog":"positive","permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}}
{"at": 14.0, "tap": "ButtonTest4D"}
{"at": 19.0, "tap": "Sorvik"})");
  const fs::path trace = dir.path() / "trial.trace";
  const std::string cmd = "'" + kBinary.string() + "' --headless --data '" + (dir.path() / "device").string() +
                          "' --camera '" + video.string() + "' --script '" + (dir.path() / "trial.jsonl").string() +
                          "' --trace '" + trace.string() + "' --until 20 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Trace t = Trace::read(trace.string());
  const double entered = t.sceneAt("SceneTest4D");
  ASSERT_GT(entered, 14) << "the trial button leads into the trial";
  const auto found = t.where("target", "name", "Test4D");
  ASSERT_FALSE(found.empty()) << "the filmed test picture is recognised";
  EXPECT_TRUE(found[0]["found"].get<bool>());
  EXPECT_LT(found[0]["t"].get<double>(), 19);
  const auto klik = t.where("animator", "state", "Klik");
  ASSERT_EQ(klik.size(), 1u) << "the tap on the mascot is answered";
  EXPECT_EQ(klik[0]["object"], "Test4D/Sorvik");
  EXPECT_EQ(t.where("sound", "clip", "sfx/sorvik_menu").size(), 1u);
}
