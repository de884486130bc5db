// The application as a tester runs it: the built program, headless, on the generated
// content, from the start scene through the first-run preparation and the opening to the
// menu and the learning mode, and a second start on the same device.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sorvik/settings.h"
#include "tests/support/files.h"
#include "tests/support/trace.h"

namespace fs = std::filesystem;
using test_support::Trace;

namespace {

const fs::path kBinary = fs::path(SORVIK_BINARY_DIR) / "bin" / "sorvik";
const fs::path kResources = fs::path(SORVIK_BINARY_DIR) / "resources";

struct Device {
  test_support::TempDir temp;
  const fs::path& dir = temp.path();

  Trace start(const std::string& name, const std::string& script, double until) const {
    const fs::path scriptFile = dir / (name + ".jsonl"), traceFile = dir / (name + ".trace");
    test_support::writeFile(scriptFile, script);
    const std::string cmd = "'" + kBinary.string() + "' --headless --data '" + (dir / "device").string() +
                            "' --script '" + scriptFile.string() + "' --trace '" + traceFile.string() + "' --until " +
                            std::to_string(until) + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return Trace::read(traceFile.string());
  }
};

std::vector<std::string> scenes(const Trace& t) {
  std::vector<std::string> out;
  for (auto& s : t.all("scene")) out.push_back(s["name"]);
  return out;
}

}  // namespace

TEST(AppFlow, FirstStartPreparesTheAssetsThenTheMenuLeadsToTheLearningMode) {
  if (!fs::exists(kResources / "json/hewan.json")) GTEST_SKIP() << "the build made no content";
  Device d;
  const std::string grant =
      R"({"answer":{"dialog":"positive","permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}})";
  Trace first = d.start("first", grant + R"(
{"at": 16, "tap": "Gelembung3D"}
{"at": 20, "tap": "Cell6"}
{"at": 23, "key": "Escape"})",
                        24);
  EXPECT_EQ(scenes(first),
            (std::vector<std::string>{"SceneSplashLandscape", "SceneOpening", "SceneMenu", "Scene3D", "SceneMenu"}));
  EXPECT_EQ(first.all("dialog").size(), 1u);
  ASSERT_EQ(first.all("permission_request").size(), 1u);
  EXPECT_GT(first.textAt("COMPLETED!"), 0);
  EXPECT_NEAR(first.sceneAt("SceneOpening") - first.textAt("COMPLETED!"), 1.0, 0.05);
  const fs::path files = d.dir / "device/data/data" / sorvik::settings::identifier / "files";
  EXPECT_TRUE(fs::exists(files / "marker_hewan.json"));
  EXPECT_NEAR(first.sceneAt("Scene3D") - 16, 1.25, 0.05) << "the covering overlay, then the learning mode";
  EXPECT_GT(first.textAt("Gajah"), 20);
  EXPECT_FALSE(first.where("sound", "clip", "sfx/Hewan/gajah_nama").empty());

  Trace second = d.start("second", grant, 6);
  EXPECT_TRUE(second.all("dialog").empty());
  EXPECT_TRUE(second.all("permission_request").empty());
  EXPECT_EQ(second.textAt("COMPLETED!"), -1) << "the assets are unpacked once";
  EXPECT_GT(second.sceneAt("SceneOpening"), 0);
}
