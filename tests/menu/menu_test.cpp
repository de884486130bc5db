// Headless scripted runs of the menu "SceneMenu", checked on the trace.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/custom_var.h"
#include "tests/support/headless_run.h"
#include "tests/support/mouse_script.h"

using nlohmann::json;
using test_support::FRAME;
namespace fs = std::filesystem;

namespace {
constexpr const char* IDENTIFIER = "com.example.sorvik";
const char* CHARACTERS[] = {"Rakun", "Katak", "Koala", "KakakTua", "KupuKupu"};

// The fixture with one model, sound and picture copied to the names the scene uses;
// `without` names resources left out.
fs::path resources(const std::string& name, const std::set<std::string>& without = {}) {
  // Each run works on its own copy, so leaving files out never touches the fixture.
  auto root = test_support::tempFolder(name) / "resources";
  fs::copy(SORVIK_TEST_DATA "/resources", root, fs::copy_options::recursive);
  auto place = [&](const fs::path& from, const std::string& to) {
    // copy_file throws if the target exists, so the fixture must not already hold files under
    // these names.
    if (!without.contains(to)) fs::copy_file(root / from, root / to);
  };
  for (const char* c : CHARACTERS) {
    place("fbx/Menu/Character.glb", std::string("fbx/Menu/") + c + ".glb");
    place("sfx/Menu/Character.wav", std::string("sfx/Menu/") + c + ".wav");
  }
  for (int i = 1; i <= 4; ++i)
    place("gfx/SceneMenu/IconToko.png", "gfx/SceneMenu/IconToko" + std::to_string(i) + ".png");
  // Takes out names that the fixture itself holds, such as "sfx/title.wav". For names skipped
  // above there is nothing to delete, and remove then just returns false.
  for (const std::string& w : without) fs::remove(root / w);
  return root;
}

// A run of the menu on the scripted device; `disk` keeps its preferences across runs.
test_support::Trace menu(const std::string& name, const std::string& script, double until,
                         const std::set<std::string>& without = {}, eng::PreferenceValues* disk = nullptr) {
  const fs::path res = resources(name, without);
  platform::RunOptions o = test_support::runOptions("SceneMenu", res.parent_path());
  o.until = until;
  o.engine.resourceRoot = res.string();
  o.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
  // The store address opened from the exit dialog is built from this identifier.
  o.engine.app.identifier = IDENTIFIER;
  o.engine.app.productName = "Sorvik Hewan";
  return test_support::playScripted(o, script, disk);
}

double at(const json& line) { return line["t"].get<double>(); }
std::size_t touches(const test_support::Trace& t) { return t.where("sound", "clip", "sfx/touch").size(); }
// Overlays the menu added (the next scene may add its own).
std::size_t overlays(const test_support::Trace& t) {
  const auto scenes = t.all("scene");
  // The second scene line marks the frame in which the menu is left. Without one, the limit is a
  // frame number far beyond the length of these runs, so all overlays count.
  const int left = scenes.size() > 1 ? scenes[1]["frame"].get<int>() : 1 << 30;
  std::size_t n = 0;
  for (auto& i : t.where("instantiate", "resource", "gfx/Transition")) n += i["frame"].get<int>() < left;
  return n;
}
}  // namespace

// The first tap starts a change that takes 1.25 s. The three inputs after it fall inside that
// time, and each would leave a mark if it got through: a second touch sound, an animator line, a
// permission request or another scene.
TEST(SceneMenu, ABubblePressDuringTheClosingIsIgnored) {
  // The fixture's overlay lets presses through, so that they reach the frozen menu.
  auto t = menu("closing", R"({"at": 1.0, "tap": "Gelembung3D"}
{"at": 1.5, "tap": "Gelembung4D"}
{"at": 1.6, "tap": "ButtonSetting"}
{"at": 1.7, "key": "Escape"})",
                2.5);
  EXPECT_EQ(touches(t), 1u);
  EXPECT_EQ(overlays(t), 1u);
  EXPECT_EQ(t.where("animator", "object", "Canvas/Gelembung4D").size(), 0u);
  EXPECT_TRUE(t.all("permission_request").empty());
  const auto scenes = t.all("scene");
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[1]["name"], "Scene3D");
  // Measured from the press at 1.0 without a frame added, as a bubble acts on the press and not on
  // the release.
  EXPECT_NEAR(at(scenes[1]) - 1.0, 1.25, 2 * FRAME);
}

// The title sound plays by itself in the first frame, so the tap at 0.3 meets it still playing and
// is ignored. The tap at 1.0 starts it again until about 1.5, which rules out the one at 1.2. At
// 1.8 it is silent and answers.
TEST(SceneMenu, TheTitleAnswersOneTapPerPlayingOfItsSound) {
  // The fixture's title sound lasts 0.5 s.
  auto t = menu("title", R"({"at": 0.3, "tap": "TitleContainer"}
{"at": 1.0, "tap": "TitleContainer"}
{"at": 1.2, "tap": "TitleContainer"}
{"at": 1.8, "tap": "TitleContainer"})",
                2.0);
  const auto titles = t.where("sound", "clip", "sfx/title");
  const auto kliks = t.where("animator", "object", "Canvas/TitleContainer");
  ASSERT_EQ(titles.size(), 3u);
  ASSERT_EQ(kliks.size(), 2u);
  EXPECT_EQ(touches(t), 2u);
  EXPECT_NEAR(at(titles[0]), FRAME, FRAME / 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(kliks[i]["state"], "Klik");
    // The playings are one ahead of the reactions, because the first belongs to the start of the
    // scene. Reaction and sound must fall in the same frame.
    EXPECT_EQ(kliks[i]["frame"], titles[i + 1]["frame"]);
  }
  // Released at 1.0 + a frame, and at 1.8 + a frame (1.2 came during the second playing).
  EXPECT_NEAR(at(kliks[0]), 1.0 + FRAME, FRAME / 2);
  EXPECT_NEAR(at(kliks[1]), 1.8 + FRAME, FRAME / 2);
}

// The samples lie a second apart, each in a new step of the cycle. The fifth finds the first
// picture again, so the cycle wraps after four.
TEST(SceneMenu, TheStoreIconCyclesThroughItsFourPictures) {
  std::string script;
  const double times[] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5};
  for (double when : times) script += "{\"at\": " + std::to_string(when) + ", \"dump\": \"IconToko\"}\n";
  auto t = menu("icon", script, 5.6);
  const int expected[] = {1, 2, 3, 4, 1, 2};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(t.dumpAt("IconToko", times[i])["sprite"], "gfx/SceneMenu/IconToko" + std::to_string(expected[i]))
        << times[i];
}

TEST(SceneMenu, PlainButtonsLoadTheirScenesAQuarterSecondLaterWithoutOverlay) {
  const std::pair<const char*, const char*> cases[] = {{"PanelTokoSorvik", "SceneStore"},
                                                       {"ButtonSetting", "SceneSetting"}};
  for (auto [button, scene] : cases) {
    SCOPED_TRACE(button);
    auto t = menu(button, std::string(R"({"at": 1.0, "tap": ")") + button + "\"}", 1.6);
    EXPECT_EQ(overlays(t), 0u);
    EXPECT_EQ(touches(t), 1u);
    // A click fires on release, a frame after the press.
    EXPECT_NEAR(t.sceneAt(scene) - (1.0 + FRAME), 0.25, 2 * FRAME);
  }
}

// Each case gives the device's permissions before the tap and its answer to a request, then checks
// what was asked for, where the menu went and what was stored.
TEST(SceneMenu, AugmentedRealityEntriesFollowTheStoragePermission) {
  struct Case {
    const char* name;
    const char* tap;
    json state, answer;
    // In the order of the request, since the names are compared as a list: camera before storage.
    std::vector<std::string> asked;
    const char* scene;  // nullptr: the menu stays
    double wait;
    bool overlay;
    // Keyed by permission name. Only permissions that were asked for appear; one granted
    // beforehand is not written.
    std::map<std::string, int> stored;
  };
  const std::string cam = CustomVar::PERMISSION_CAMERA, sto = CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE;
  // With storage held beforehand, the tapped entry's scene opens after 1.25 s behind the overlay,
  // even where the camera is granted only now. In the case where storage is granted on request,
  // SceneSplashLandscape opens after 0.25 s without an overlay. One refusal out of two keeps the
  // menu, and so does an unknown answer, which is stored as unset.
  const Case cases[] = {
      {"granted-before",
       "Gelembung4D",
       {{cam, "granted"}, {sto, "granted"}},
       json::object(),
       {},
       "Scene4D",
       1.25,
       true,
       {}},
      {"trial-granted-before",
       "ButtonTest4D",
       {{cam, "granted"}, {sto, "granted"}},
       json::object(),
       {},
       "SceneTest4D",
       1.25,
       true,
       {}},
      {"granted-now",
       "Gelembung4D",
       {{cam, "granted"}, {sto, "denied"}},
       {{sto, "granted"}},
       {sto},
       "SceneSplashLandscape",
       0.25,
       false,
       {{sto, CustomVar::DB_PERMISSION_GRANTED}}},
      {"camera-only-missing",
       "ButtonTest4D",
       {{cam, "should_ask"}, {sto, "granted"}},
       {{cam, "granted"}},
       {cam},
       "SceneTest4D",
       1.25,
       true,
       {{cam, CustomVar::DB_PERMISSION_GRANTED}}},
      {"one-of-two-granted",
       "Gelembung4D",
       {{cam, "denied"}, {sto, "should_ask"}},
       {{cam, "granted"}, {sto, "denied"}},
       {cam, sto},
       nullptr,
       0,
       false,
       {{cam, CustomVar::DB_PERMISSION_GRANTED}, {sto, CustomVar::DB_PERMISSION_DENIED}}},
      {"unknown-answer",
       "Gelembung4D",
       {{cam, "granted"}, {sto, "denied"}},
       {{sto, "unknown"}},
       {sto},
       nullptr,
       0,
       false,
       {{sto, CustomVar::DB_PERMISSION_UNSET}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so that no stored answer reaches the next one.
    eng::PreferenceValues disk;
    // Goes into the script ahead of the tap, so the device knows its permissions and its reply
    // before the menu asks.
    const json answers = {{"answer", {{"permission_state", c.state}, {"permissions", c.answer}}}};
    // After a refusal the menu is still usable: the settings button leaves it.
    const std::string script = answers.dump() + "\n{\"at\": 1.0, \"tap\": \"" + c.tap + "\"}\n" +
                               (c.scene ? "" : "{\"at\": 2.0, \"tap\": \"ButtonSetting\"}\n");
    auto t = menu(c.name, script, 2.5, {}, &disk);
    const double pressed = std::string(c.tap) == "Gelembung4D" ? 1.0 : 1.0 + FRAME;  // press or click
    const auto requests = t.all("permission_request");
    if (c.asked.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      // One request must carry all the missing permissions together, not one request for each.
      EXPECT_EQ(requests[0]["names"], json(c.asked));
    }
    EXPECT_EQ(overlays(t), c.overlay ? 1u : 0u);
    if (c.scene) {
      EXPECT_NEAR(t.sceneAt(c.scene) - pressed, c.wait, 2 * FRAME);
    } else {
      // The settings button is clicked at 2.0 and loads its scene as usual, which shows that a
      // refusal does not leave the menu frozen.
      EXPECT_NEAR(t.sceneAt("SceneSetting") - (2.0 + FRAME), 0.25, 2 * FRAME);
    }
    std::map<std::string, int> stored;
    // The prefix is six characters long, so substr(6) leaves the bare permission name. The value
    // must be a 32-bit integer, or std::get throws. Comparing the whole map also catches entries
    // that should not be there.
    for (auto& [key, value] : disk)
      if (key.starts_with("_perm_")) stored[key.substr(6)] = std::get<std::int32_t>(value);
    EXPECT_EQ(stored, c.stored);
  }
}

// The key at 1.3 comes too soon after the opening and does nothing, not even a sound, so two
// touches remain. The one at 2.0 starts the fade out, and the dialog is switched off half a second
// later, at about 2.5. The last tap, at 2.7, falls after that.
TEST(SceneMenu, TheBackKeyOpensTheExitDialogOnceAndClosesItAgain) {
  auto t = menu("exit-toggle", R"({"at": 1.0, "key": "Escape"}
{"at": 1.3, "key": "Escape"}
{"at": 1.8, "tap": "Rakun"}
{"at": 2.0, "key": "Escape"}
{"at": 2.7, "tap": "Rakun"})",
                3.0);
  const auto shown = t.where("active", "object", "CanvasExit");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0]["active"].get<bool>());
  EXPECT_NEAR(at(shown[0]), 1.0, FRAME / 2);
  EXPECT_FALSE(shown[1]["active"].get<bool>());
  EXPECT_NEAR(at(shown[1]) - 2.0, 0.5, 2 * FRAME);
  std::vector<std::string> bg;
  for (auto& a : t.where("animator", "object", "CanvasExit/BGExit")) bg.push_back(a["state"]);
  EXPECT_EQ(bg, (std::vector<std::string>{"FadeIn", "FadeOut"}));
  EXPECT_EQ(touches(t), 2u);
  // The character does not react while the dialog is up, and does once it is gone.
  const auto kliks = t.where("clip", "clip", "02_Klik");
  ASSERT_EQ(kliks.size(), 1u);
  EXPECT_NEAR(at(kliks[0]), 2.7 + FRAME, FRAME / 2);
}

// Opening the review page leaves the dialog up, since the exit button still works 0.3 s later.
// Quitting comes a quarter of a second after its click, and the only scene line is the menu's own
// start.
TEST(SceneMenu, TheExitDialogQuitsOrOpensTheReviewPage) {
  auto t = menu("exit", R"({"at": 0.5, "key": "Escape"}
{"at": 1.2, "tap": "ButtonReview"}
{"at": 1.5, "tap": "ButtonExit"})",
                3.0);
  const auto urls = t.all("url");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0]["url"], std::string("market://details?id=") + IDENTIFIER);
  const auto quits = t.all("quit");
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_NEAR(at(quits[0]) - (1.5 + FRAME), 0.25, 2 * FRAME);
  EXPECT_EQ(t.all("scene").size(), 1u);
}

TEST(SceneMenu, MoreGamesOpensTheMakersPageAndTheMenuStays) {
  auto t = menu("more", R"({"at": 1.0, "tap": "PanelMoreGames"})", 2.0);
  const auto urls = t.all("url");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0]["url"], "market://developer?id=Kirna+Studio");
  EXPECT_EQ(t.all("scene").size(), 1u);
}

// A character reacts when it was the last one pressed, is idle and has the release over it. The
// tap at 1.3 finds Katak still in its clip. The press at (683, 420) leaves Katak the last one
// pressed, so the release at 3.1 counts. Pressing Koala changes that, so the release over Katak at
// 5.1 does nothing.
TEST(SceneMenu, CharactersReactToAReleaseOverTheLastPressedIdleOne) {
  // The fixture's "02_Klik" lasts 1 s.
  auto t = menu("characters", R"({"at": 1.0, "tap": "Katak"}
{"at": 1.3, "tap": "Katak"}
{"at": 3.0, "press": [683, 420]}
{"at": 3.1, "release": "Katak"}
{"at": 5.0, "press": "Koala"}
{"at": 5.1, "release": "Katak"})",
                6.0);
  const auto kliks = t.where("clip", "clip", "02_Klik");
  ASSERT_EQ(kliks.size(), 2u);
  for (auto& k : kliks) EXPECT_EQ(k["object"], "BGMenu/MenuObjects/Katak");
  EXPECT_NEAR(at(kliks[0]), 1.0 + FRAME, FRAME / 2);
  // No frame is added here, as the script gives the release itself at 3.1, while a tap releases a
  // frame after its press.
  EXPECT_NEAR(at(kliks[1]), 3.1, FRAME / 2);
  const auto voices = t.where("sound", "object", "BGMenu/MenuObjects/Katak");
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[0]["clip"], "sfx/Menu/Katak");
  // Back to idle once the tap clip is over.
  const auto idles = t.where("clip", "object", "BGMenu/MenuObjects/Katak");
  // Idle at the start, then the tap clip, then idle again, hence index 2.
  ASSERT_GE(idles.size(), 3u);
  EXPECT_EQ(idles[2]["clip"], "01_Idle");
  EXPECT_GT(at(idles[2]), at(kliks[0]) + 0.5);
}

TEST(SceneMenu, MissingContentIsReportedOnceAndTheMenuStaysUsable) {
  auto t = menu("missing", R"({"at": 0.6, "tap": "TitleContainer"}
{"at": 1.2, "tap": "TitleContainer"}
{"at": 5.5, "tap": "ButtonSetting"})",
                6.0, {"sfx/title.wav", "gfx/SceneMenu/IconToko3.png", "fbx/Menu/Koala.glb", "sfx/Menu/Rakun.wav"});
  for (const char* path : {"sfx/title", "gfx/SceneMenu/IconToko3", "fbx/Menu/Koala", "sfx/Menu/Rakun"})
    EXPECT_EQ(t.logged(path), 1) << path;
  // The title still answers both taps although its sound is missing, so a sound that cannot play
  // must not block it.
  EXPECT_EQ(t.where("animator", "object", "Canvas/TitleContainer").size(), 2u);
  EXPECT_NEAR(t.sceneAt("SceneSetting") - (5.5 + FRAME), 0.25, 2 * FRAME);
}

// The press on Rakun released over Koala gives no reaction, so the two reactions are the taps on
// Katak and on Rakun. Closing the dialog at 4.5 takes half a second, which is why the settings
// button is tapped only at 5.2.
TEST(SceneMenu, TheMouseGivesWhatAFingerGives) {
  // Characters (a tap, a press moved off and released elsewhere), buttons, the exit dialog.
  const std::string script = R"({"at": 1.0, "tap": "Katak"}
{"at": 2.5, "press": "Rakun"}
{"at": 2.6, "release": "Koala"}
{"at": 3.0, "tap": "Rakun"}
{"at": 3.2, "tap": "PanelMoreGames"}
{"at": 3.5, "key": "Escape"}
{"at": 4.2, "tap": "ButtonReview"}
{"at": 4.5, "tap": "ButtonCloseExit"}
{"at": 5.2, "tap": "ButtonSetting"})";
  const auto finger = menu("finger", script, 5.6), mouse = menu("mouse", test_support::withMouse(script), 5.6);
  // Makes sure the finger run did what the script asks, since two equally idle runs would pass the
  // comparison below.
  EXPECT_EQ(finger.where("clip", "clip", "02_Klik").size(), 2u);
  EXPECT_EQ(finger.all("url").size(), 2u);
  EXPECT_NE(finger.sceneAt("SceneSetting"), -1);
  EXPECT_EQ(mouse.lines, finger.lines);
}
