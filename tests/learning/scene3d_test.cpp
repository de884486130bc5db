// Headless scripted runs of the learning mode "Scene3D", checked on the trace.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/headless_run.h"
#include "tests/support/mouse_script.h"

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FRAME;
using test_support::Trace;

namespace {

// A copy of the fixture resources; `records` > 0 replaces the catalogue by that many
// generated records ("Hewan<i>", all on the fixture's Ayam model and sound, no call).
fs::path resources(const std::string& name, int records = 0, const std::string& catalogue = "") {
  // The name picks the temporary folder, so each run that must not share files needs a name of its
  // own.
  fs::path root = test_support::tempFolder(name) / "resources";
  fs::copy(SORVIK_TEST_DATA "/resources", root, fs::copy_options::recursive);
  // A positive record count wins over the catalogue text. With neither given, the fixture's own
  // catalogue stays in place.
  if (records > 0) {
    json a = json::array();
    for (int i = 0; i < records; ++i)
      a.push_back({{"id", i},
                   {"gfx", "Icon_Ayam"},
                   {"name", "Hewan" + std::to_string(i)},
                   {"fbx", "Ayam"},
                   {"sfx", "Hewan/bebek_nama"},
                   {"suara_hewan", ""}});
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a run can read it. The json folder must already be there from the copy, as opening a
    // stream creates no folders.
    std::ofstream(root / "json/hewan.json") << a.dump(1);
  } else if (!catalogue.empty()) {
    std::ofstream(root / "json/hewan.json") << catalogue;
  }
  return root;
}

// Plays the script against the given resources but with the scenes of the source tree, so the
// tests check the real scene files on fixture content. The folder above the resources is handed to
// the run options, which is why resources() puts its copy one level down.
Trace run(const std::string& name, const std::string& script, double until, const fs::path& res) {
  SCOPED_TRACE(name);
  platform::RunOptions o = test_support::runOptions("Scene3D", res.parent_path());
  o.until = until;
  o.engine.resourceRoot = res.string();
  o.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
  return test_support::play(o, script);
}

// Reads the first axis only. A null dump gives -1, which fails both the exact checks and the check
// that a growing scale never falls.
double scaleOf(const json& dump) { return dump.is_null() ? -1 : dump["scale"][0].get<double>(); }
}  // namespace

TEST(Scene3D, BuildsOneCellPerRecordAndMarksTheFirst) {
  auto t = run("cells", R"({"at": 1.5, "dump": "Cell0"}
{"at": 1.5, "dump": "Cell1"}
{"at": 1.5, "dump": "Cell3"})",
               1.6, resources("cells"));
  // The chosen cell is the one whose fourth colour component is 0; the others stay at 1.
  EXPECT_EQ(t.dumpAt("Cell0", 1.5)["color"][3], 0.0);
  EXPECT_EQ(t.dumpAt("Cell1", 1.5)["color"][3], 1.0);
  EXPECT_EQ(t.dumpAt("Cell3", 1.5)["active"], true);
  // Record 3 has no model, icon or sound: one line naming it.
  int lines = 0;
  for (auto& l : t.all("log"))
    if (l["text"].get<std::string>().find("\"Kuda\"") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
}

// Had the key at 0.5 counted, the menu would have come at about 0.75. The one at 2.0 brings it a
// quarter of a second later, at 2.25. The first scene line is the start of Scene3D itself, so two
// lines mean a single change.
TEST(Scene3D, BackKeyIsIgnoredInTheFirstSecondThenReturnsToTheMenu) {
  auto t = run("back", R"({"at": 0.5, "key": "Escape"}
{"at": 2.0, "key": "Escape"})",
               2.6, resources("back"));
  auto scenes = t.all("scene");
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[1]["name"], "SceneMenu");
  EXPECT_NEAR(scenes[1]["t"].get<double>(), 2.25, 2.5 * FRAME);
  // The touch sound of the back action, once.
  EXPECT_EQ(t.where("sound", "clip", "sfx/touch").size(), 1u);
}

TEST(Scene3D, FirstAnimalGrowsThenLabelSoundAndCallFollow) {
  std::string script;
  // The limit lies a little above 1.6 because adding 0.05 again and again gathers rounding errors,
  // which could otherwise lose the last step.
  for (double at = 1.0; at <= 1.6001; at += 0.05)
    script += "{\"at\": " + std::to_string(at) + ", \"dump\": \"Ayam\"}\n";
  auto t = run("first", script, 2.5, resources("first"));
  auto made = t.where("instantiate", "resource", "fbx/Hewan/Ayam");
  ASSERT_EQ(made.size(), 1u);
  const double t0 = made[0]["t"].get<double>();
  EXPECT_NEAR(t0, 1.0, 2 * FRAME);
  double last = 0;
  // Starts one step after the first dump, since the animal only appears at about 1.0 and may not
  // be there yet.
  for (double at = 1.05; at <= 1.6001; at += 0.05) {
    const double s = scaleOf(t.dumpAt("Ayam", at));
    EXPECT_GE(s, last) << at;
    EXPECT_LE(s, 200.0) << at;
    last = s;
    // Growing takes 0.35 s. With the animal made at 1.0 the scale must be exactly 200 from about
    // 1.35 on, two frames of slack aside, and must still be below 200 until 1.3.
    if (at > t0 + 0.35 + 2 * FRAME) {
      EXPECT_EQ(s, 200.0) << at;
    }
    if (at < t0 + 0.3) {
      EXPECT_LT(s, 200.0) << at;
    }
  }
  auto label = t.where("text", "object", "Canvas/TextHewan");
  ASSERT_FALSE(label.empty());
  EXPECT_EQ(label[0]["text"], "Ayam");
  auto name = t.where("sound", "clip", "sfx/Hewan/ayam_nama");
  auto call = t.where("sound", "clip", "sfx/Hewan/ayam_suara");
  ASSERT_EQ(name.size(), 1u);
  ASSERT_EQ(call.size(), 1u);
  // The name is spoken in the frame that makes the animal; the call follows half a second later.
  EXPECT_NEAR(name[0]["t"].get<double>(), t0, 1e-6);
  EXPECT_NEAR(call[0]["t"].get<double>(), t0 + 0.5, 1.5 * FRAME);
  auto idle = t.where("clip", "clip", "01_Idle");
  ASSERT_FALSE(idle.empty());
  EXPECT_EQ(idle[0]["object"], "BGScene3D/Ayam");
}

// The tap at 1.1 falls into the first animal's growth and the one at 2.2 into the change begun at
// 2.0, so only the middle tap counts. The single touch sound shows that a refused press is silent
// too.
TEST(Scene3D, CellPressesDuringAChangeDoNothing) {
  auto t = run("gate", R"({"at": 1.1, "tap": "Cell1"}
{"at": 2.0, "tap": "Cell1"}
{"at": 2.2, "tap": "Cell2"}
{"at": 2.9, "dump": "Cell1"}
{"at": 2.9, "dump": "Cell0"}
{"at": 2.9, "dump": "Bebek"})",
               3.0, resources("gate"));
  EXPECT_EQ(t.where("sound", "clip", "sfx/touch").size(), 1u);
  EXPECT_TRUE(t.where("instantiate", "resource", "fbx/Hewan/Domba").empty());
  auto bebek = t.where("instantiate", "resource", "fbx/Hewan/Bebek");
  ASSERT_EQ(bebek.size(), 1u);
  // The tap is released a frame after 2.0, the old animal shrinks for 0.35 s, and only then is the
  // new one made, at about 2.35. It is fully grown near 2.7, so the dumps at 2.9 see the settled
  // state.
  EXPECT_NEAR(bebek[0]["t"].get<double>(), 2.0 + FRAME + 0.35, 2.5 * FRAME);  // after the shrink
  auto gone = t.where("destroy", "object", "BGScene3D/Ayam");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(t.dumpAt("Cell1", 2.9)["color"][3], 0.0);
  EXPECT_EQ(t.dumpAt("Cell0", 2.9)["color"][3], 1.0);
  EXPECT_EQ(scaleOf(t.dumpAt("Bebek", 2.9)), 200.0);
  // Bebek has an empty call: only its first sound.
  EXPECT_EQ(t.where("sound", "clip", "sfx/Hewan/bebek_nama").size(), 1u);
  EXPECT_EQ(t.where("sound", "clip", "sfx/Hewan/domba_suara").size(), 0u);
}

// The generated ids run from 0 to 25, so Cell24 exists. Its record uses the same model as the
// others, so the smaller size of 160 comes from the record and not from the model.
TEST(Scene3D, Record24GrowsTo160) {
  auto t = run("r24", R"({"at": 2.0, "tap": "Cell24"}
{"at": 3.2, "dump": "Hewan24"})",
               3.3, resources("r24", 26));
  EXPECT_EQ(scaleOf(t.dumpAt("Hewan24", 3.2)), 160.0);
}

// Scale is the record's full size times a zoom that stays between 0.725 and 1.3. For a size of 200
// that gives 145 to 260, for record 24 with 160 it gives 116 to 208. The zoom outlives the animal:
// it is left at 1.3 before Cell3 is tapped, so Hewan3 grows to 260 and Hewan24 to 208.
TEST(Scene3D, PinchLimitsAndZoomCarriedToLaterAnimals) {
  auto t = run("pinch", R"({"at": 2.0, "pinch": {"center": [900, 400], "from": 100, "to": 400, "frames": 10}}
{"at": 2.5, "dump": "Hewan0"}
{"at": 2.6, "pinch": {"center": [900, 400], "from": 400, "to": 40, "frames": 10}}
{"at": 3.0, "dump": "Hewan0"}
{"at": 3.1, "pinch": {"center": [900, 400], "from": 100, "to": 108, "frames": 1}}
{"at": 3.2, "dump": "Hewan0"}
{"at": 3.3, "pinch": {"center": [900, 400], "from": 100, "to": 400, "frames": 10}}
{"at": 3.7, "dump": "Hewan0"}
{"at": 3.8, "tap": "Cell3"}
{"at": 5.0, "dump": "Hewan3"}
{"at": 5.1, "tap": "Cell24"}
{"at": 6.3, "dump": "Hewan24"}
{"at": 6.4, "pinch": {"center": [900, 400], "from": 400, "to": 40, "frames": 10}}
{"at": 6.8, "dump": "Hewan24"}
{"at": 6.9, "pinch": {"center": [900, 400], "from": 40, "to": 600, "frames": 10}}
{"at": 7.3, "dump": "Hewan24"})",
               7.4, resources("pinch", 26));
  EXPECT_EQ(scaleOf(t.dumpAt("Hewan0", 2.5)), 260.0);
  EXPECT_EQ(scaleOf(t.dumpAt("Hewan0", 3.0)), 145.0);
  // Each pixel of spread adds 1.25, so 145 becomes 155. The pinch before ended at 40 and this one
  // starts at 100; that jump must not count, or 75 more would be added.
  EXPECT_NEAR(scaleOf(t.dumpAt("Hewan0", 3.2)), 155.0, 1e-3);  // 8 px wider: +10
  EXPECT_EQ(scaleOf(t.dumpAt("Hewan0", 3.7)), 260.0);
  EXPECT_NEAR(scaleOf(t.dumpAt("Hewan3", 5.0)), 260.0, 1e-3);  // zoom 1.3 carried over
  EXPECT_NEAR(scaleOf(t.dumpAt("Hewan24", 6.3)), 208.0, 1e-3);
  EXPECT_NEAR(scaleOf(t.dumpAt("Hewan24", 6.8)), 116.0, 1e-3);
  EXPECT_NEAR(scaleOf(t.dumpAt("Hewan24", 7.3)), 208.0, 1e-3);
}

TEST(Scene3D, DragTurnsAboveTheThresholdOnly) {
  auto t = run("drag", R"({"at": 2.0, "dump": "Ayam"}
{"at": 2.1, "drag": {"from": "Ayam", "by": [30, 0], "frames": 1}}
{"at": 2.3, "dump": "Ayam"}
{"at": 2.4, "drag": {"from": "Ayam", "by": [10, 0], "frames": 1}}
{"at": 2.6, "dump": "Ayam"})",
               2.7, resources("drag"));
  const double y0 = t.dumpAt("Ayam", 2.0)["rotation"][1].get<double>();
  const double y1 = t.dumpAt("Ayam", 2.3)["rotation"][1].get<double>();
  const double y2 = t.dumpAt("Ayam", 2.6)["rotation"][1].get<double>();
  // Brings the difference into -180 to 180, since the angle may wrap. From 5 to 354.53 the plain
  // difference is 349.53, which becomes -10.47.
  double d = y1 - y0;
  while (d > 180) d -= 360;
  while (d < -180) d += 360;
  // 30 px to the right turn the animal by about -0.35 degrees per pixel. The 10 px drag must leave
  // the angle as it was.
  EXPECT_NEAR(d, -10.47, 0.05);
  EXPECT_NEAR(y2, y1, 1e-4);
  // The 30 px drag is no tap; the 10 px one stays under the threshold and still counts as one.
  auto klik = t.where("clip", "clip", "02_Klik");
  ASSERT_EQ(klik.size(), 1u);
  // Later than 2.4, so the reaction belongs to the 10 px drag and not to the one at 2.1.
  EXPECT_GT(klik[0]["t"].get<double>(), 2.4);
}

TEST(Scene3D, TapPlaysKlikAndSoundsThenReturnsToIdle) {
  auto t = run("tap", R"({"at": 2.5, "tap": "Ayam"}
{"at": 2.7, "tap": "Ayam"})",
               4.5, resources("tap"));
  auto klik = t.where("clip", "clip", "02_Klik");
  ASSERT_EQ(klik.size(), 1u);  // the second tap came while a sound played
  const double tk = klik[0]["t"].get<double>();
  EXPECT_NEAR(tk, 2.5 + FRAME, 1.5 * FRAME);
  auto names = t.where("sound", "clip", "sfx/Hewan/ayam_nama");
  // The first playing belongs to the animal's arrival, the second to the tap, hence index 1 here
  // and for the calls and idle clips below.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NEAR(names[1]["t"].get<double>(), tk, 1e-6);
  auto calls = t.where("sound", "clip", "sfx/Hewan/ayam_suara");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NEAR(calls[1]["t"].get<double>(), tk + 0.5, 1.5 * FRAME);
  auto idle = t.where("clip", "clip", "01_Idle");
  ASSERT_EQ(idle.size(), 2u);
  EXPECT_NEAR(idle[1]["t"].get<double>(), tk + 1.2, 1.5 * FRAME);
}

TEST(Scene3D, MouseTapOnTheDesktop) {
  auto t = run("mouse", R"({"at": 2.5, "tap": "Ayam", "mouse": true})", 3.0, resources("mouse"));
  // Exactly one reaction: a tap given by mouse must neither be lost nor count twice.
  EXPECT_EQ(t.where("clip", "clip", "02_Klik").size(), 1u);
}

// The three presses share one moment and none is released, so all three fingers are down together.
TEST(Scene3D, ThreeFingersOnlyLog) {
  auto t = run("three", R"({"at": 2.0, "press": [900, 300]}
{"at": 2.0, "press": [950, 300]}
{"at": 2.0, "press": [1000, 300]})",
               2.1, resources("three"));
  EXPECT_TRUE(t.logged("Currently does not support Input with 3 touches"));
}

TEST(Scene3D, RecordWithoutModelLeavesTheAreaEmptyAndTheGridWorking) {
  auto t = run("nomodel", R"({"at": 2.0, "tap": "Cell3"}
{"at": 3.0, "tap": "Cell0"})",
               4.0, resources("nomodel"));
  auto label = t.where("text", "object", "Canvas/TextHewan");
  ASSERT_GE(label.size(), 3u);
  EXPECT_EQ(label[1]["text"], "Kuda");
  EXPECT_EQ(label[2]["text"], "Ayam");
  EXPECT_EQ(t.where("instantiate", "resource", "fbx/Hewan/Ayam").size(), 2u);
  EXPECT_EQ(t.where("sound", "clip", "sfx/touch").size(), 2u);
}

TEST(Scene3D, CatalogueThatDoesNotParseGivesAnEmptyGrid) {
  // The text breaks off inside its first record, so the parser rejects it as a whole. The run must
  // still reach its end, with the resource named in the log and no cell made.
  auto t = run("badjson", R"({"at": 1.5, "dump": "Cell0"})", 2.0, resources("badjson", 0, "[{\"id\": 0,"));
  EXPECT_TRUE(t.logged("json/hewan"));
  EXPECT_EQ(t.dumpAt("Cell0", 1.5)["found"], false);
  EXPECT_TRUE(t.all("instantiate").size() == 1u);  // only the overlay
}

TEST(Scene3D, TheMouseGivesWhatAFingerGives) {
  // The grid scrolled by a drag and a cell chosen; the animal tapped, turned by drags above
  // the threshold and not by one below it (which still counts as a tap).
  const std::string script = R"({"at": 1.5, "drag": {"from": "Cell2", "by": [0, 300], "frames": 5}}
{"at": 1.8, "dump": "ScrollContent"}
{"at": 2.0, "tap": "Cell9"}
{"at": 3.0, "tap": "Hewan9"}
{"at": 4.5, "drag": {"from": "Hewan9", "by": [30, 0], "frames": 1}}
{"at": 4.7, "drag": {"from": "Hewan9", "by": [-45, 0], "frames": 3}}
{"at": 5.0, "drag": {"from": "Hewan9", "by": [10, 0], "frames": 1}}
{"at": 6.5, "dump": "Hewan9"})";
  const auto finger = run("finger", script, 6.6, resources("finger", 26));
  const auto mouse = run("mousefinger", test_support::withMouse(script), 6.6, resources("mousefinger", 26));
  // These checks come first because two runs in which nothing happened would also be equal. Two
  // animals are made, the opening one and Hewan9, both on the Ayam model. The two reactions are
  // the tap at 3.0 and the 10 px drag at 5.0.
  EXPECT_GT(finger.dumpAt("ScrollContent", 1.8)["position"][1].get<double>(), 100) << "the grid scrolled";
  EXPECT_EQ(finger.where("instantiate", "resource", "fbx/Hewan/Ayam").size(), 2u);
  EXPECT_EQ(finger.where("clip", "clip", "02_Klik").size(), 2u);
  // Compares the whole trace line by line, so a difference in order or timing fails as well as a
  // missing event.
  EXPECT_EQ(mouse.lines, finger.lines);
}
