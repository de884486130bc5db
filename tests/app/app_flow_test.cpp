// The application as a tester runs it: the built program, headless, on the generated
// content, from the start scene through the first-run preparation and the opening to the
// menu and the learning mode, and a second start on the same device.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "parent/scene_info.h"
#include "sorvik/settings.h"
#include "tests/support/files.h"
#include "tests/support/trace.h"

namespace fs = std::filesystem;
using test_support::Trace;

namespace {

// Each test builds script lines, runs the program through Device::start and checks the trace it
// left: the order of the scenes, and the texts and events with their times. Runs of one Device
// share its data folder, so what an earlier start stored is there for the next and the order of
// the starts matters. The gate test also turns what it reads in one run's trace into the script of
// the next.
const fs::path kBinary = fs::path(SORVIK_BINARY_DIR) / "bin" / "sorvik";
const fs::path kResources = fs::path(SORVIK_BINARY_DIR) / "resources";

// dir is bound to temp's path and members are initialised in order of declaration, so temp has to
// stay first.
struct Device {
  test_support::TempDir temp;
  const fs::path& dir = temp.path();

  // name keeps the script and trace of each run apart, while the device folder is the same for
  // every call. more goes into the command unquoted, so that the shell splits it into separate
  // options.
  Trace start(const std::string& name, const std::string& script, double until, const std::string& more = "") const {
    const fs::path scriptFile = dir / (name + ".jsonl"), traceFile = dir / (name + ".trace");
    test_support::writeFile(scriptFile, script);
    const std::string cmd = "'" + kBinary.string() + "' --headless --data '" + (dir / "device").string() +
                            "' --script '" + scriptFile.string() + "' --trace '" + traceFile.string() + "' --until " +
                            std::to_string(until) + " " + more + " 2>/dev/null";
    // This check cannot be an ASSERT, which needs a function returning void, so the trace is read
    // even after a failed run.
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
  // The raw string opens with a line break, which ends the answer line before the first timed one.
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
  // Counted from the tap at 16, an entry between 17.2 and 17.3 passes.
  EXPECT_NEAR(first.sceneAt("Scene3D") - 16, 1.25, 0.05) << "the covering overlay, then the learning mode";
  // The text has to come after the tap on Cell6 at 20; one that never came gives -1 and fails here
  // too.
  EXPECT_GT(first.textAt("Gajah"), 20);
  EXPECT_FALSE(first.where("sound", "clip", "sfx/Hewan/gajah_nama").empty());

  // This has to run on the same Device as the first start, since a new one would have nothing
  // unpacked yet.
  Trace second = d.start("second", grant, 6);
  EXPECT_TRUE(second.all("dialog").empty());
  EXPECT_TRUE(second.all("permission_request").empty());
  EXPECT_EQ(second.textAt("COMPLETED!"), -1) << "the assets are unpacked once";
  EXPECT_GT(second.sceneAt("SceneOpening"), 0);
}

// The parent area from the menu: settings with the version, the gate (its question read in
// a first run with the same seed), the information page and its feedback e-mail, and the
// store page, which shows the packed page when the store cannot be reached.
TEST(AppFlow, TheMenuLeadsThroughTheGateToTheInformationPageAndToTheStore) {
  if (!fs::exists(kResources / "json/hewan.json")) GTEST_SKIP() << "the build made no content";
  Device d;
  // The closing line break lets either run append its own script lines.
  const std::string toGate = R"({"at": 1.0, "tap": "ButtonSetting"}
{"at": 2.0, "tap": "ButtonInfo"}
)";
  // This run stops at 3.4, just after the dumps, without answering. Its seed must equal that of
  // the run below, or the sprites read here could belong to another question.
  Trace look = d.start("gate-look", toGate + R"({"at": 3.3, "dump": "Soal1"}
{"at": 3.3, "dump": "Soal2"}
{"at": 3.3, "dump": "Soal3"})",
                       3.4, "--scene SceneMenu --seed 11");
  std::string answer;
  double at = 3.5;
  for (const char* soal : {"Soal1", "Soal2", "Soal3"}) {
    // The last character of the sprite's name picks the button: a name ending in 7 gives a tap on
    // ButtonJawaban7. The three taps fall at 3.5, 3.7 and 3.9, before the one on ButtonMail at
    // 5.0.
    const std::string sprite = look.dumpAt(soal, 3.3)["sprite"].get<std::string>();
    answer += "{\"at\": " + std::to_string(at) + ", \"tap\": \"ButtonJawaban" + sprite.back() + "\"}\n";
    at += 0.2;
  }
  Trace t = d.start("gate", toGate + answer + R"({"at": 5.0, "tap": "ButtonMail"}
{"at": 5.2, "tap": "ButtonKartu"}
{"at": 5.5, "key": "Escape"})",
                    6.6, "--scene SceneMenu --seed 11");
  EXPECT_EQ(scenes(t),
            (std::vector<std::string>{"SceneMenu", "SceneSetting", "ScenePersetujuan", "SceneInfo", "SceneSetting"}));
  EXPECT_GE(t.textAt(std::string("v") + sorvik::settings::version), 0);
  const auto urls = t.all("url");
  ASSERT_EQ(urls.size(), 2u);
  // Only the beginning is compared, which leaves the text after body= open.
  EXPECT_TRUE(urls[0]["url"].get<std::string>().starts_with(std::string("mailto:") + sorvik::settings::supportEmail +
                                                            "?subject=My%20Feedback%20to%20Sorvik%20Hewan&body="));
  // A run from the build folder opens the build's own printable cards.
  const fs::path cards = fs::canonical(fs::path(SORVIK_BINARY_DIR) / "content-extra/cards.pdf");
  EXPECT_EQ(urls[1]["url"], SceneInfo::fileAddress(cards.string()));

  Trace store = d.start("store", R"({"at": 1.0, "tap": "PanelTokoSorvik"}
{"at": 2.0, "webview": {"error": "no network"}})",
                        2.5, "--scene SceneMenu");
  EXPECT_EQ(scenes(store), (std::vector<std::string>{"SceneMenu", "SceneStore"}));
  std::vector<std::string> loads, files;
  for (auto& w : store.all("webview"))
    if (w.contains("load")) loads.push_back(w["load"]);
  for (auto& f : store.all("file")) files.push_back(fs::path(f["path"].get<std::string>()).filename().string());
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0], sorvik::settings::storeUrl);
  EXPECT_TRUE(loads[1].starts_with("file://") && loads[1].ends_with("/toko/index.html")) << loads[1];
  // Comparing vectors checks the order too: index.html has to be the last file event.
  EXPECT_EQ(files, (std::vector<std::string>{"index.jpg", "index.js", "index.html"}));
  EXPECT_GE(store.textAt("Tidak ada internet. Ini halaman toko offline."), 0);
}
