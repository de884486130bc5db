// Headless scripted runs of the augmented-reality mode "Scene4D" with the scripted
// tracker (target lines), checked on the trace.
#include <gtest/gtest.h>

#include "engine/decode/model.h"
#include "engine/math.h"
#include "helpers.h"

namespace {

using namespace ar_test;
using test_support::FRAME;

// The click clip's length is read from the same fixture model the scene plays, so the expected
// return to idle follows the model file and is not a number copied into a test.
double klikLength() {
  std::string err;
  auto m = eng::decode::loadModel(SORVIK_SOURCE_DIR "/tests/learning/data/resources/fbx/Hewan/Ayam.glb", &err);
  // A model that fails to load gives an empty clip list here, so the loop is skipped and the
  // function falls through to -1.
  for (const auto& c : m ? m->clips : decltype(m->clips){})
    if (c.name == "02_Klik") return c.length;
  // With -1 the expected return to idle would lie a second before the tap, so a missing clip or
  // model fails the timing check instead of passing by chance.
  return -1;
}

// A dump gives the rotation as Euler angles in degrees. Different triples can describe the same
// turn, so the tests compare quaternions, built by the engine's own conversion.
eng::Quat turnOf(const json& dump) {
  const auto r = dump["rotation"];
  return eng::eulerToQuat({r[0].get<float>(), r[1].get<float>(), r[2].get<float>()});
}

double degreesBetween(const eng::Quat& a, const eng::Quat& b) {
  return glm::degrees(2 * std::acos(std::min(1.f, std::fabs(glm::dot(a, b)))));
}

// Degrees between a dumped model's turn and the set-up's (90, 180, 0).
double turnFromSetUp(const json& dump) { return degreesBetween(turnOf(dump), eng::eulerToQuat({90, 180, 0})); }

// Reads the x scale alone. A dump that is null gives -1, which no expected scale equals, so the
// check fails with a plain message instead of a JSON exception.
double scaleOf(const json& dump) { return dump.is_null() ? -1 : dump["scale"][0].get<double>(); }

// There is no newline at the end: a script that continues it has to begin with one, since each
// script entry stands on its own line.
const char* FOUND_AYAM = R"({"at": 1.2, "target": {"name": "Ayam", "found": true}})";

// Every catalogue record here uses the Ayam model, so one resource name collects all 26
// instantiations, and their order and frame numbers show the pace of the set-up.
TEST(Scene4D, SetsUpOneMarkerPerFrameInFileOrder) {
  std::vector<std::string> markers;
  for (int i = 0; i < 26; ++i) markers.push_back("Kartu" + std::to_string(i));
  std::string seen;  // seven cards in view at once
  for (int i = 0; i < 7; ++i)
    seen += R"({"at": 0.5, "target": {"name": "Kartu)" + std::to_string(i) +
            R"(", "found": true}})"
            "\n";
  // The catalogue has as many records as there are markers, because the set-up ends at the first
  // marker without one.
  auto t = play(fixture("setup", markers, catalogueOf(26)), seen, 0.6);
  auto made = t.where("instantiate", "resource", "fbx/Hewan/Ayam");
  ASSERT_EQ(made.size(), 26u);
  for (int i = 0; i < 26; ++i) {
    // Marker 0 is made in frame 1 and marker 25 in frame 26. Two in one frame, or a skipped frame,
    // would shift every later number.
    EXPECT_EQ(made[i]["frame"], i + 1) << i;
    EXPECT_EQ(made[i]["object"], markers[i] + "/Ayam") << "made under its target, then named after it";
  }
  // The instantiate event still calls the model "Kartu25/Ayam". That its clip event says
  // "Kartu25/Kartu25" shows the renaming came before the idle clip started.
  EXPECT_EQ(t.where("clip", "object", "Kartu25/Kartu25").size(), 1u);
  EXPECT_EQ(t.logged("SHADER NO"), 0);
  // Seven cards were scripted; the refused seventh leaves no target event, just the log line
  // checked next.
  EXPECT_EQ(t.all("target").size(), 6u) << "six cards are followed at the same time";
  EXPECT_EQ(t.logged("\"Kartu6\" is not tracked"), 1);
  // The safety notice of the AR mode, once, as its scene starts.
  auto notice = t.all("dialog");
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(notice[0]["title"], "Informasi fitur Augmented Reality");
  EXPECT_EQ(notice[0]["message"],
            "Sorvik Hewan menggunakan fitur Augmented Reality (AR).\nSelalu dampingi putra-putri Anda dan waspadai "
            "bahaya fisik di dunia nyata saat menggunakan Sorvik Hewan");
  EXPECT_EQ(notice[0]["positive"], "Ok, saya mengerti");
  EXPECT_EQ(notice[0]["negative"], "");
}

// The limit is the scene's own: authored at 2, the third card in view is not followed.
TEST(Scene4D, FollowsAsManyCardsAtOnceAsTheSceneSays) {
  // The scene file is edited in a copy inside the fixture's folder, so the source tree stays
  // untouched and other tests keep the limit of 6.
  Fixture f = fixture("limit", {"Kartu0", "Kartu1", "Kartu2"}, catalogueOf(3));
  const fs::path scenes = f.folder / "scenes";
  fs::copy(SORVIK_SOURCE_DIR "/scenes", scenes, fs::copy_options::recursive);
  std::ifstream in(scenes / "Scene4D.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string six = "\"maxTrackedImage\": 6";
  // Stops the test if the scene no longer spells the setting this way; the replace below would
  // otherwise throw on a position of npos.
  ASSERT_NE(text.find(six), std::string::npos);
  text.replace(text.find(six), six.size(), "\"maxTrackedImage\": 2");
  test_support::writeFile(scenes / "Scene4D.json", text);
  // The fixture points at the source tree's scenes, so this has to be redirected before play takes
  // its copy of the options.
  f.options.engine.scenesDir = scenes.string();
  std::string seen;
  for (int i = 0; i < 3; ++i)
    seen += R"({"at": 0.5, "target": {"name": "Kartu)" + std::to_string(i) +
            R"(", "found": true}})"
            "\n";
  auto t = play(f, seen, 0.6);
  EXPECT_EQ(t.all("target").size(), 2u);
  EXPECT_EQ(t.logged("\"Kartu2\" is not tracked: 2 cards are, the limit"), 1);
}

// The script finds, loses and finds the card again, which gives three target events: indexes 0 and
// 2 are the finds, index 1 the loss.
TEST(Scene4D, AFoundCardHidesTheScanHintForTheVisitAndIdles) {
  auto t = play(fixture("found"), std::string(FOUND_AYAM) + R"(
{"at": 1.6, "target": {"name": "Ayam", "found": false}}
{"at": 2.0, "target": {"name": "Ayam", "found": true}}
{"at": 2.4, "dump": "PanelInfoScan"})",
                2.5);
  const auto found = timesOf(t, "target", "name", "Ayam");
  ASSERT_EQ(found.size(), 3u);
  auto hint = t.where("active", "object", "Canvas/PanelInfoScan");
  ASSERT_EQ(hint.size(), 1u) << "hidden once, never shown again";
  EXPECT_EQ(hint[0]["active"], false);
  // Equal times mean the hint goes in the very frame of the first find, with no delay or fade
  // before it.
  EXPECT_NEAR(hint[0]["t"].get<double>(), found[0], 1e-9);
  auto idle = timesOf(t, "clip", "object", "Ayam/Ayam");
  ASSERT_EQ(idle.size(), 3u) << "at set-up, then at each find";
  EXPECT_NEAR(idle[1], found[0], 1e-9);
  EXPECT_NEAR(idle[2], found[2], 1e-9);
  // Three models idle at set-up and Ayam idles again at its two finds: 3 + 2 = 5. Losing the card
  // starts no clip.
  EXPECT_EQ(t.where("clip", "clip", "01_Idle").size(), 5u);
  EXPECT_EQ(t.logged("[CUSTOM] ONFOUND"), 2);
  EXPECT_EQ(t.logged("[CUSTOM] ONLOST"), 1);
  EXPECT_EQ(t.dumpAt("PanelInfoScan", 2.4)["active"], false);
}

TEST(Scene4D, ATapPlaysTheSoundThenTheCallAndTheClickClipAndATapDuringASoundDoesNothing) {
  auto t = play(fixture("tap"), std::string(FOUND_AYAM) + R"(
{"at": 1.5, "tap": "Ayam/Ayam"}
{"at": 1.8, "tap": "Ayam/Ayam"})",
                4);
  auto name = timesOf(t, "sound", "clip", "sfx/Hewan/ayam_nama");
  auto call = timesOf(t, "sound", "clip", "sfx/Hewan/ayam_suara");
  ASSERT_EQ(name.size(), 1u) << "the second tap came while the sound played";
  ASSERT_EQ(call.size(), 1u);
  // A tap is a press in one frame and a release in the next, hence the one frame added to the
  // scripted time.
  EXPECT_NEAR(name[0], 1.5 + FRAME, 1e-6);  // on the release
  EXPECT_NEAR(call[0], name[0] + 0.5, 1.5 * FRAME);
  auto klik = t.where("clip", "clip", "02_Klik");
  ASSERT_EQ(klik.size(), 1u);
  EXPECT_NEAR(klik[0]["t"].get<double>(), name[0], 1e-9);
  // The filter is on the object, not the clip, so the click clip is in this list too. That is why
  // the return to idle is taken from the last entry and not from a fixed index.
  auto idle = timesOf(t, "clip", "object", "Ayam/Ayam");
  ASSERT_GE(idle.size(), 3u);
  EXPECT_NEAR(idle.back(), name[0] + klikLength(), 1.5 * FRAME) << "back to idle after the clip";
  // Both taps reach the model and are logged; the second is turned away later, because a sound is
  // playing.
  EXPECT_EQ(t.logged("TOUCH ENDED ON Ayam / Ayam / Ayam"), 2);
}

// The dumps bracket each gesture: before and after the drag, after the loss, and after the second
// find. The turn is undone by the loss while the pinch survives it.
TEST(Scene4D, ALostCardTurnsItsModelBackAndKeepsItsZoom) {
  auto t = play(fixture("lost"), std::string(FOUND_AYAM) + R"(
{"at": 1.4, "dump": "Ayam/Ayam"}
{"at": 1.5, "drag": {"from": "Ayam/Ayam", "by": [30, 0], "frames": 1}}
{"at": 1.7, "dump": "Ayam/Ayam"}
{"at": 1.8, "pinch": {"center": [683, 200], "from": 100, "to": 140, "frames": 4}}
{"at": 2.2, "target": {"name": "Ayam", "found": false}}
{"at": 2.3, "dump": "Ayam/Ayam"}
{"at": 2.5, "target": {"name": "Ayam", "found": true}}
{"at": 2.6, "dump": "Ayam/Ayam"})",
                2.7);
  // A drag of 30 pixels gives 30 * 20 * 0.01745 = 10.47 degrees. It is measured as the angle
  // between two dumps, so the axis of the turn does not matter here.
  EXPECT_NEAR(degreesBetween(turnOf(t.dumpAt("Ayam/Ayam", 1.4)), turnOf(t.dumpAt("Ayam/Ayam", 1.7))), 30 * 20 * 0.01745,
              0.01)
      << "turned by the drag";
  EXPECT_EQ(t.logged("TOUCH MOVE!"), 1);
  EXPECT_TRUE(t.all("sound").empty()) << "a drag is no tap";
  const json lost = t.dumpAt("Ayam/Ayam", 2.3);
  EXPECT_EQ(lost["active"], false);
  EXPECT_LT(turnFromSetUp(lost), 0.1) << "its card rests at the origin, so this is its scene orientation too";
  // Spreading the fingers from 100 to 140 pixels adds 40 * 0.0025 = 0.1 to the starting scale of
  // 0.35, so 0.45 is expected, both while the card is lost and after it is found again.
  EXPECT_NEAR(scaleOf(lost), 0.35 + 40 * 0.0025, 1e-4);
  const json again = t.dumpAt("Ayam/Ayam", 2.6);
  EXPECT_EQ(again["active"], true);
  EXPECT_NEAR(scaleOf(again), 0.45, 1e-4);
}

// The gestures are spaced so that the sounds of one tap have ended before the next begins; a tap
// during a sound would play nothing and spoil the counts.
TEST(Scene4D, SmallDragsStillTapAndTouchesOffTheModelsActOnTheLastOneTouched) {
  auto t = play(fixture("touches"), std::string(FOUND_AYAM) + R"(
{"at": 1.5, "drag": {"from": "Ayam/Ayam", "by": [10, 0], "frames": 1}}
{"at": 3.0, "press": [100, 100]}
{"at": 3.1, "release": "Ayam/Ayam"}
{"at": 4.6, "dump": "Ayam/Ayam"}
{"at": 4.7, "drag": {"from": [100, 100], "by": [30, 0], "frames": 1}}
{"at": 4.9, "dump": "Ayam/Ayam"}
{"at": 5.0, "press": [900, 300]}
{"at": 5.0, "press": [950, 300]}
{"at": 5.0, "press": [1000, 300]}
{"at": 5.1, "dump": "Ayam/Ayam"})",
                5.2);
  // Neither 10 pixels sideways nor a touch that began off every model cancels a tap.
  const auto name = timesOf(t, "sound", "clip", "sfx/Hewan/ayam_nama");
  // One name sound comes from the 10 pixel drag at 1.5, the other from the touch that went down on
  // empty space and was released on the model at 3.1.
  ASSERT_EQ(name.size(), 2u);
  EXPECT_LT(name[0], 1.6);
  EXPECT_NEAR(name[1], 3.1, 1.5 * FRAME);
  // A drag that starts on empty space turns the model touched last, and is no tap.
  EXPECT_NEAR(degreesBetween(turnOf(t.dumpAt("Ayam/Ayam", 4.6)), turnOf(t.dumpAt("Ayam/Ayam", 4.9))), 30 * 20 * 0.01745,
              0.01);
  // Just the 30 pixel drag counts as a move; the 10 pixel one stays below the threshold and so
  // remained a tap.
  EXPECT_EQ(t.logged("TOUCH MOVE!"), 1);
  // Three fingers are only logged: no pinch.
  EXPECT_GE(t.logged("Currently does not support Input with 3 touches"), 1);
  EXPECT_NEAR(scaleOf(t.dumpAt("Ayam/Ayam", 5.1)), 0.35, 1e-6);
  // Two taps with a name and a call each make four sounds. A fifth would mean that the later drag
  // or the three fingers had tapped as well.
  EXPECT_EQ(name.size() + t.where("sound", "clip", "sfx/Hewan/ayam_suara").size(), 4u);
}

// Just Ayam is found in the script, so the equal scales of Bebek and Domba show that a pinch
// reaches models whose cards are out of view.
TEST(Scene4D, APinchScalesEveryModelTogetherWithinTheLimits) {
  struct Case {
    float from, to, scale;
  };
  // Each case is a fresh run starting at 0.35. Spreading by 60 pixels gives 0.50, inside the
  // limits. Spreading by 400 would give 1.35 and is held at 0.65; closing by 400 would give -0.65
  // and is held at 0.25.
  const Case cases[] = {{100, 160, 0.35f + 60 * 0.0025f}, {100, 500, 0.65f}, {500, 100, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const std::string pinch = "{\"at\": 1.5, \"pinch\": {\"center\": [683, 384], \"from\": " + std::to_string(c.from) +
                              ", \"to\": " + std::to_string(c.to) + ", \"frames\": 10}}";
    auto t = play(fixture("pinch"), std::string(FOUND_AYAM) + "\n" + pinch + R"(
{"at": 1.9, "dump": "Ayam/Ayam"}
{"at": 1.9, "dump": "Bebek/Bebek"}
{"at": 1.9, "dump": "Domba/Domba"})",
                  2);
    for (const char* m : {"Ayam/Ayam", "Bebek/Bebek", "Domba/Domba"})
      EXPECT_NEAR(scaleOf(t.dumpAt(m, 1.9)), c.scale, 1e-4) << m << ", seen or not";
  }
}

// Three presses meet three states: the opening, where the key is ignored, the open notice, which
// it closes, and the plain scene, which it leaves.
TEST(Scene4D, TheBackKeyHidesThePermissionNoticeFirstThenLeavesForTheMenu) {
  auto t = play(fixture("back"), R"({"answer": {"gallery_permission": "denied"}}
{"at": 0.5, "key": "Escape"}
{"at": 1.5, "tap": "ButtonCamera"}
{"at": 2.0, "key": "Escape"}
{"at": 2.5, "key": "Escape"})",
                3);
  auto notice = t.where("active", "object", "Canvas/PanelRequestPermission");
  ASSERT_EQ(notice.size(), 2u);
  EXPECT_EQ(notice[0]["active"], true);
  EXPECT_EQ(notice[1]["active"], false);
  EXPECT_NEAR(notice[1]["t"].get<double>(), 2.0, FRAME / 2);
  // The two scene events are Scene4D itself and the menu. A third would mean that the press at 0.5
  // had also changed the scene.
  EXPECT_EQ(t.all("scene").size(), 2u) << "the press in the opening did nothing";
  EXPECT_NEAR(t.sceneAt("SceneMenu"), 2.5 + 0.25, 1.5 * FRAME);
}

// The taps at 2.0 and 2.3 fall in the same clock second, so both photos ask for the same file
// name, and the second arrives while the first one's preview is still up.
TEST(Scene4D, APhotoIsSavedInTheAlbumUnderTheProductAndTheTimeThenItsPreviewLeaves) {
  const Fixture f = fixture("photo");
  auto t = play(f, R"({"answer": {"gallery_permission": "granted"}}
{"at": 1.9, "dump": "PanelScreenshot"}
{"at": 2.0, "tap": "ButtonCamera"}
{"at": 2.3, "tap": "ButtonCamera"}
{"at": 3.5, "dump": "PanelScreenshot"}
{"at": 5.0, "dump": "PanelScreenshot"})",
                5.1);
  const auto shutter = timesOf(t, "sound", "clip", "sfx/photo");
  ASSERT_EQ(shutter.size(), 2u);
  // The name is logged as requested, before the album settles the clash, so both lines are the
  // same; the suffix _2 shows up in the gallery events.
  EXPECT_EQ(t.logged("SS: Sorvik_Hewan_20250302_090509.png"), 2) << "09:05:07 and two seconds";
  auto saved = t.all("gallery");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0]["album"], "SorvikHewan");
  EXPECT_EQ(saved[0]["file"], "Sorvik_Hewan_20250302_090509.png");
  EXPECT_EQ(saved[1]["file"], "Sorvik_Hewan_20250302_090509_2.png") << "the second photo of that second keeps both";
  EXPECT_TRUE(fs::is_regular_file(f.album() / "Sorvik_Hewan_20250302_090509.png"));
  EXPECT_TRUE(fs::is_regular_file(f.album() / "Sorvik_Hewan_20250302_090509_2.png"));
  const double shown = saved[0]["t"].get<double>();
  EXPECT_LT(shown - shutter[0], 10 * FRAME);
  EXPECT_EQ(t.where("animator", "state", "FadeOut").size(), 2u);
  auto slide = t.where("animator", "state", "SlideIn");
  ASSERT_EQ(slide.size(), 2u);
  // The preview slides in at the time of the gallery event, so it is tied to the save and not to
  // the shutter.
  EXPECT_NEAR(slide[0]["t"].get<double>(), shown, 1e-9);
  // The tests read y = 768 as the preview's place when it is away. Any other height means that it
  // is in view or on its way.
  EXPECT_NE(t.dumpAt("PanelScreenshot", 3.5)["position"][1], 768.0) << "the second preview is still in";
  EXPECT_EQ(t.dumpAt("PanelScreenshot", 3.5)["active"], true);
  EXPECT_EQ(t.dumpAt("PanelScreenshot", 5.0)["position"][1], 768.0);
  // Hidden as well: a window narrower than the reference shows the canvas above y = 768.
  EXPECT_EQ(t.dumpAt("PanelScreenshot", 5.0)["active"], false);
  EXPECT_EQ(t.dumpAt("PanelScreenshot", 1.9)["active"], false) << "and so before the first photo";
  auto flash = t.where("active", "object", "Canvas/BGScreenshot");
  ASSERT_GE(flash.size(), 2u);
  EXPECT_EQ(flash[0]["active"], true);
  // The first photo's two seconds end earlier, so the last flash event has to be timed from the
  // second save.
  EXPECT_NEAR(flash.back()["t"].get<double>(), saved[1]["t"].get<double>() + 2, 1.5 * FRAME)
      << "hidden at the newest photo's end";
  EXPECT_EQ(flash.back()["active"], false);
}

// An older photo's timer does not take a newer photo's preview away early.
TEST(Scene4D, ALaterPhotosPreviewStaysItsFullTime) {
  const Fixture f = fixture("photo-later");
  auto t = play(f, R"({"answer": {"gallery_permission": "granted"}}
{"at": 2.0, "tap": "ButtonCamera"}
{"at": 3.9, "tap": "ButtonCamera"}
{"at": 4.5, "dump": "PanelScreenshot"}
{"at": 5.7, "dump": "PanelScreenshot"}
{"at": 6.2, "dump": "PanelScreenshot"})",
                6.3);
  // The first photo's two seconds end shortly after 4.0 and the second's shortly after 5.9. The
  // dumps at 4.5 and 5.7 lie between those ends, where a timer left over from the first photo
  // would already have hidden the preview; 6.2 lies after both.
  const auto saved = t.all("gallery");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_GT(saved[1]["t"].get<double>(), 3.9);
  for (double at : {4.5, 5.7}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(t.dumpAt("PanelScreenshot", at)["active"], true);
    EXPECT_NE(t.dumpAt("PanelScreenshot", at)["position"][1], 768.0);
  }
  EXPECT_EQ(t.dumpAt("PanelScreenshot", 6.2)["active"], false);
  const auto flash = t.where("active", "object", "Canvas/BGScreenshot");
  ASSERT_FALSE(flash.empty());
  EXPECT_NEAR(flash.back()["t"].get<double>(), saved[1]["t"].get<double>() + 2, 1.5 * FRAME);
}

// A refusal and a permission not yet asked for take the same path: the camera button shows the
// notice, and its OK button sends the request and closes it.
TEST(Scene4D, WithoutTheGalleryPermissionTheNoticeAsksAgainAndNoPhotoIsTaken) {
  for (const char* state : {"denied", "should_ask"}) {
    SCOPED_TRACE(state);
    // The OK button is named by the tail of its path, which resolves as a name does.
    auto t = play(fixture("permission"), std::string(R"({"answer": {"gallery_permission": ")") + state + R"("}}
{"at": 1.5, "tap": "ButtonCamera"}
{"at": 2.0, "tap": "PanelIzin/ButtonOKRequestPermission"})",
                  2.5);
    EXPECT_EQ(t.where("sound", "clip", "sfx/touch").size(), 1u);
    EXPECT_TRUE(t.where("sound", "clip", "sfx/photo").empty());
    auto asked = t.all("permission_request");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["names"], json::array({"gallery"}));
    auto notice = t.where("active", "object", "Canvas/PanelRequestPermission");
    ASSERT_EQ(notice.size(), 2u);
    EXPECT_EQ(notice[1]["active"], false);
    // No file name was even logged, so the photo stops at the permission check and not at the
    // save.
    EXPECT_EQ(t.logged("SS: "), 0);
    EXPECT_TRUE(t.all("gallery").empty());
  }
}

TEST(Scene4D, GrantedOnTheNoticeThePhotoFollowsTheNextPress) {
  auto t = play(fixture("granted"), R"({"answer": {"gallery_permission": "should_ask", "gallery_request": "granted"}}
{"at": 1.5, "tap": "ButtonCamera"}
{"at": 2.0, "tap": "ButtonOKRequestPermission"}
{"at": 2.5, "tap": "ButtonCamera"})",
                3);
  // The first press met a missing permission and the grant takes no photo by itself, so the one
  // saved picture belongs to the press at 2.5.
  EXPECT_EQ(t.all("gallery").size(), 1u);
}

TEST(Scene4D, AMissingMarkerListLeavesTheScanHintWithOneLineWhy) {
  const Fixture f = fixture("nolist");
  // The fixture has already written the list, so it is removed before the run starts.
  fs::remove(f.files() / "marker_hewan.json");
  auto t = play(f, std::string(FOUND_AYAM) + R"(
{"at": 1.5, "dump": "PanelInfoScan"})",
                1.6);
  EXPECT_EQ(t.logged("marker_hewan.json"), 1);
  EXPECT_TRUE(t.all("instantiate").size() <= 1u) << "only the opening's overlay";
  // The script reports Ayam found at 1.2, but without a list there is no such target, so the hint
  // is still up afterwards.
  EXPECT_EQ(t.dumpAt("PanelInfoScan", 1.5)["active"], true);
}

TEST(Scene4D, ACatalogueShorterThanTheMarkersStopsTheSetUpThere) {
  // The fixture catalogue's fourth record (Kuda) has no model.
  auto t = play(fixture("short", {"Ayam", "Bebek", "Domba", "Kuda", "Zebra"}), R"(
{"at": 1.2, "target": {"name": "Kuda", "found": true}}
{"at": 1.4, "target": {"name": "Kuda", "found": false}}
{"at": 1.5, "target": {"name": "Zebra", "found": true}}
{"at": 1.6, "dump": "Kuda"})",
                1.7);
  // Ayam, Bebek and Domba get models. Kuda's record has none, which ends the set-up before Zebra,
  // the fifth marker.
  EXPECT_EQ(t.all("instantiate").size(), 1u + 3u) << "the overlay and three models";
  EXPECT_EQ(t.logged("the set-up stops here"), 1);
  // Kuda's target was created before the set-up stopped, so it can still be found and lost; it
  // just has no model to show.
  EXPECT_EQ(t.logged("[CUSTOM] ONFOUND"), 1);
  EXPECT_EQ(t.logged("NO OBJECT"), 1);
  EXPECT_EQ(t.logged("no image target \"Zebra\""), 1) << "never set up";
  EXPECT_EQ(t.dumpAt("Kuda", 1.6)["active"], false);
}

// The card names differ from the record names, and the card called Ayam comes third, past the end
// of the two records. Pairing by name would give other results in every check below.
TEST(Scene4D, CardsTakeTheirRecordsByPositionAndACatalogueShorterThanTheMarkersEndsTheSetUp) {
  auto t = play(fixture("pairing", {"Bebek", "Domba", "Ayam"}, catalogueOf(2)), R"(
{"at": 1.2, "target": {"name": "Bebek", "found": true}}
{"at": 1.5, "tap": "Bebek/Bebek"}
{"at": 1.6, "target": {"name": "Ayam", "found": true}}
{"at": 1.7, "target": {"name": "Ayam", "found": false}})",
                1.8);
  EXPECT_EQ(t.all("instantiate").size(), 1u + 2u) << "the overlay and the two records' models";
  auto made = t.where("instantiate", "resource", "fbx/Hewan/Ayam");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]["object"], "Bebek/Ayam") << "the first card takes the first record, whatever its name";
  EXPECT_EQ(made[1]["object"], "Domba/Ayam");
  EXPECT_EQ(t.where("sound", "clip", "sfx/Hewan/ayam_nama").size(), 1u) << "and its sounds";
  EXPECT_EQ(t.logged("the set-up stops here"), 1);
  EXPECT_EQ(t.logged("NO OBJECT"), 1) << "the third card's target exists without a model";
}

TEST(Scene4D, ACaptureThatIsNeverWrittenEndsThePhotoWithoutASaveOrAPreview) {
  const Fixture f = fixture("nocapture");
  // A plain file takes the place of the folder the capture is written to, so the picture cannot
  // appear there.
  test_support::writeFile(f.options.engine.app.persistentDataPath, "a file where the data folder should be");
  auto t = play(f, R"({"answer": {"gallery_permission": "granted"}}
{"at": 1.5, "tap": "ButtonCamera"})",
                3.5);
  EXPECT_EQ(t.logged("screen capture failed"), 1);
  EXPECT_EQ(t.logged("ERROR: "), 1);
  // The count above matches part of a line, while this filter compares the whole text. Together
  // they say that one error line exists and that it is not bare.
  EXPECT_TRUE(t.where("log", "text", "ERROR: ").empty()) << "the loader's reason follows";
  EXPECT_TRUE(t.all("gallery").empty());
  EXPECT_TRUE(t.where("animator", "state", "SlideIn").empty());
  EXPECT_FALSE(fs::exists(f.album()));
  EXPECT_NE(t.textAt("Foto tidak dapat disimpan. Periksa ruang penyimpanan, lalu coba lagi."), -1);
}

// Here the capture itself works and the failure comes one step later, at the album. The player
// sees the same message as for a capture that failed.
TEST(Scene4D, APhotoThatCannotBeWrittenShowsNoPreviewAndSaysSo) {
  const Fixture f = fixture("unwritable");
  test_support::writeFile(f.album(), "a file where the album should be");
  auto t = play(f, R"({"answer": {"gallery_permission": "granted"}}
{"at": 1.5, "tap": "ButtonCamera"})",
                2.5);
  EXPECT_EQ(t.logged("gallery: album"), 1);
  EXPECT_TRUE(t.all("gallery").empty());
  EXPECT_TRUE(t.where("animator", "state", "SlideIn").empty());
  EXPECT_NE(t.textAt("Foto tidak dapat disimpan. Periksa ruang penyimpanan, lalu coba lagi."), -1);
  // The obstacle is unchanged: the failed save neither replaced the file with a folder nor wrote
  // into it.
  EXPECT_EQ(test_support::readFile(f.album()), "a file where the album should be");
}

}  // namespace
