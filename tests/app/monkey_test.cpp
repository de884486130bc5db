// The monkey reaches what a child reaches: most runs start on a device past its first
// start, so the AR scenes set up their cards and the scripted tracker finds them; the AR
// runs through the camera find real cards on frames of the unpacked pictures; and HTTP
// answers that succeed bring the trial's picture into the gallery.
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {
const fs::path kBin = fs::path(SORVIK_BINARY_DIR) / "bin";
const fs::path kResources = fs::path(SORVIK_BINARY_DIR) / "resources";

int run(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(Monkey, ReachesTheCardsTheCameraAndTheDownload) {
  if (!fs::exists(kResources / "json/hewan.json")) GTEST_SKIP() << "the build made no content";
  test_support::TempDir temp;
  const fs::path& dir = temp.path();
  // The card frames are made from the cards a first start unpacks.
  test_support::writeFile(
      dir / "first.jsonl",
      R"({"answer":{"dialog":"positive","permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}})");
  ASSERT_EQ(run("'" + (kBin / "sorvik").string() + "' --headless --data '" + (dir / "first").string() + "' --script '" +
                (dir / "first.jsonl").string() + "' --until 30 >/dev/null 2>&1"),
            0);
  std::string lists;
  for (const auto& e : fs::recursive_directory_iterator(dir / "first"))
    if (e.path().filename() == "marker_hewan.json" || e.path().filename() == "targets_test4d.json")
      lists += " '" + e.path().string() + "'";
  ASSERT_FALSE(lists.empty());
  ASSERT_EQ(
      run("'" + (kBin / "sorvik-card-video").string() + "' '" + (dir / "cards").string() + "'" + lists + " >/dev/null"),
      0);

  const fs::path out = dir / "monkey.txt";
  EXPECT_EQ(run("'" + (kBin / "sorvik").string() + "' --headless --monkey 5500 --seed 5 --scene SceneTest4D --data '" +
                (dir / "device").string() + "' --camera '" + (dir / "cards").string() + "' >'" + out.string() +
                "' 2>/dev/null"),
            0);
  const std::string said = test_support::readFile(out);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(said, m, std::regex(R"(cards found (\d+) \(through the camera (\d+)\), pictures saved (\d+))")))
      << said;
  const int found = std::stoi(m[1]), byCamera = std::stoi(m[2]), saved = std::stoi(m[3]);
  EXPECT_GT(byCamera, 0) << said;
  EXPECT_GT(found, byCamera) << "the scripted tracker finds cards too: " << said;
  EXPECT_GT(saved, 0) << "a download succeeds: " << said;
  EXPECT_NE(said.find("monkey: device prepared, downloads bring"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir / "device/monkey-prepared")) << "the prepared device goes with the monkey";
}
