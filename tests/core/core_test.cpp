// Application core: tweens, the catalogue reader, SetupResolution, CustomVar and the overlay.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/catalogue.h"
#include "core/custom_var.h"
#include "core/setup_resolution.h"
#include "core/tween.h"
#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {
// An empty behaviour that gives the tests something to call startRoutine on. It need not sit on
// the object being tweened: ADestroyedTargetEndsTheTweenQuietly keeps it on a second object.
struct Host : eng::Behaviour {
  ENG_TYPE(Host)
};

// The resource cache is reached by a static call, not through an engine, so it is emptied before
// each new engine. Otherwise a test could be handed what an earlier one loaded under the same path
// from another folder; both overlay tests use gfx/Transition, for example.
std::unique_ptr<eng::Engine> makeEngine(const fs::path& resources) {
  eng::Engine::Config c;
  c.resourceRoot = resources.string();
  c.scenesDir = (resources / "scenes").string();
  c.deviceRoot = (resources / "device").string();
  eng::Resources::clearCache();
  return std::make_unique<eng::Engine>(c);
}

constexpr float DT = 1.f / 60;
}  // namespace

// ---- Tweens ------------------------------------------------------------------------

TEST(Tween, ScaleToLandsExactlyAndNeverOvershoots) {
  auto e = makeEngine(test_support::tempFolder("scale"));
  eng::Object* o = e->world().create("Model");
  auto* h = o->addComponent<Host>();
  o->setLocalScale(eng::Vec3(0));
  e->frame(DT);
  h->startRoutine(ScaleAction::ScaleTo(0.35f, eng::Vec3(200), o));
  float last = o->localScale().x;
  EXPECT_GT(last, 0.f);  // the first step runs at once
  int frames = 0;
  // The limit of 100 frames keeps a tween that never ends from hanging the test. Such a run fails
  // the timing check below, as 100 / 60 is about 1.67 s, far from 0.35 s.
  while (e->world().scheduler().running() > 0 && frames < 100) {
    e->frame(DT);
    ++frames;
    const float s = o->localScale().x;
    EXPECT_GE(s, last);
    EXPECT_LE(s, 200.f);
    EXPECT_EQ(o->localScale().y, s);
    last = s;
  }
  // Compared exactly: the tween has to finish by setting the target itself, since a sum of rounded
  // steps could stop just beside 200.
  EXPECT_EQ(o->localScale(), eng::Vec3(200));
  // About 0.35 s: 21 steps of 1/60 s, the first one at once.
  EXPECT_NEAR(frames * DT, 0.35, 2 * DT);
}

TEST(Tween, ScaleToGrowsQuicklyAtFirst) {
  auto e = makeEngine(test_support::tempFolder("scalefast"));
  eng::Object* o = e->world().create("Model");
  auto* h = o->addComponent<Host>();
  o->setLocalScale(eng::Vec3(0));
  e->frame(DT);
  h->startRoutine(ScaleAction::ScaleTo(0.35f, eng::Vec3(200), o));
  // The step that runs inside startRoutine and these ten make 11 of the 21, so the comparison
  // below uses t = 11 / 21, about 0.52.
  for (int i = 0; i < 10; ++i) e->frame(DT);  // about half the time
  // Each step covers smoothstep(t) of what is left, so it runs ahead of a plain smoothstep.
  EXPECT_GT(o->localScale().x, 200 * tween::smoothstep(11 * DT / 0.35f));
}

TEST(Tween, TwoMovesOnOneObjectTheLastEndingWins) {
  auto e = makeEngine(test_support::tempFolder("move"));
  eng::Object* o = e->world().create("Thing");
  auto* h = o->addComponent<Host>();
  e->frame(DT);
  h->startRoutine(MoveAction::MoveBy(0.5f, eng::Vec3(100, 0, 0), o));
  for (int i = 0; i < 10; ++i) e->frame(DT);
  // The second move takes its target from where the object is when it starts, partway through the
  // first, so its end is this position plus (0, 50, 0). The first move has run 11 of its 30 steps
  // by now and therefore ends earlier; the second writes last, and x stays short of 100.
  const eng::Vec3 p1b = o->localPosition() + eng::Vec3(0, 50, 0);
  h->startRoutine(MoveAction::MoveBy(0.5f, eng::Vec3(0, 50, 0), o));
  // 60 frames are 1 s, twice the length of either move, so both have ended before the position is
  // compared.
  for (int i = 0; i < 60; ++i) e->frame(DT);
  EXPECT_EQ(e->world().scheduler().running(), 0u);
  EXPECT_EQ(o->localPosition(), p1b);
}

TEST(Tween, MoveByLandsOnItsTargetEvenWhenSomethingElseMoves) {
  auto e = makeEngine(test_support::tempFolder("move2"));
  eng::Object* o = e->world().create("Thing");
  auto* h = o->addComponent<Host>();
  o->setLocalPosition({1, 2, 3});
  e->frame(DT);
  h->startRoutine(MoveAction::MoveBy(0.3f, eng::Vec3(10, 0, 0), o));
  e->frame(DT);
  // A push from outside while the move runs. The target was fixed at the start as (1, 2, 3) + (10,
  // 0, 0) = (11, 2, 3), so the 5 added to y is gone at the end.
  o->setLocalPosition(o->localPosition() + eng::Vec3(0, 5, 0));
  for (int i = 0; i < 30; ++i) e->frame(DT);
  EXPECT_EQ(o->localPosition(), eng::Vec3(11, 2, 3));
}

TEST(Tween, FadeInFromOpaqueDropsThenRises) {
  auto e = makeEngine(test_support::tempFolder("fade"));
  eng::Object* o = e->world().create("Img");
  auto* h = o->addComponent<Host>();
  auto* img = o->addComponent<eng::Image>();
  img->color = {0.2f, 0.4f, 0.6f, 1};
  e->frame(DT);
  h->startRoutine(FadeAction::FadeIn(0.5f, img));
  // The image was opaque, and the step that runs at once has already restarted it from 0 and added
  // one share: (1 / 60) / 0.5, about 0.033. No frame has passed since startRoutine.
  EXPECT_NEAR(img->color.a, DT / 0.5f, 1e-5);
  EXPECT_EQ(img->color.r, 0.2f);
  // This can hold a value slightly over 1, at most about 1.033, just before the tween sets exactly
  // 1. That is why the check in the loop caps it at 1 before asking that alpha has not fallen.
  float last = img->color.a;
  for (int i = 0; i < 40; ++i) {
    e->frame(DT);
    // The last moving step may pass 1 by less than a step; the next one sets exactly 1.
    EXPECT_GE(img->color.a, std::min(last, 1.f));
    EXPECT_LT(img->color.a, 1 + DT / 0.5f);
    last = img->color.a;
  }
  EXPECT_EQ(img->color.a, 1.f);
  EXPECT_EQ(img->color.b, 0.6f);
  EXPECT_EQ(e->world().scheduler().running(), 0u);
}

TEST(Tween, FadeOutEndsOnExactlyZero) {
  auto e = makeEngine(test_support::tempFolder("fadeout"));
  eng::Object* o = e->world().create("Img");
  auto* h = o->addComponent<Host>();
  auto* img = o->addComponent<eng::Image>();
  e->frame(DT);
  h->startRoutine(FadeAction::FadeOut(0.25f, img));
  for (int i = 0; i < 30; ++i) e->frame(DT);
  EXPECT_EQ(img->color.a, 0.f);
}

TEST(Tween, ADestroyedTargetEndsTheTweenQuietly) {
  auto e = makeEngine(test_support::tempFolder("destroyed"));
  // The routines run on a separate owner, so destroying the target does not take their host away.
  // What ends them has to be the tweens' own notice that the target is gone.
  eng::Object* owner = e->world().create("Owner");
  auto* h = owner->addComponent<Host>();
  eng::Object* o = e->world().create("Model");
  auto* img = o->addComponent<eng::Image>();
  e->frame(DT);
  std::vector<std::string> logs;
  // The sink writes to a local vector, so the previous one has to be put back before this test
  // returns.
  auto old = eng::setLogSink([&](const std::string& t) { logs.push_back(t); });
  h->startRoutine(ScaleAction::ScaleTo(0.35f, eng::Vec3(200), o));
  h->startRoutine(MoveAction::MoveBy(0.35f, eng::Vec3(200), o));
  h->startRoutine(FadeAction::FadeOut(0.35f, img));
  e->frame(DT);
  e->world().destroy(o);
  // Five frames are about 0.08 s, well short of 0.35 s, so an empty scheduler shows that the
  // tweens stopped because of the loss and did not simply run out.
  for (int i = 0; i < 5; ++i) e->frame(DT);
  EXPECT_EQ(e->world().scheduler().running(), 0u);
  eng::setLogSink(old);
  EXPECT_TRUE(logs.empty());
}

TEST(Tween, ZeroDurationJumpsToTheTarget) {
  auto e = makeEngine(test_support::tempFolder("zero"));
  eng::Object* o = e->world().create("Model");
  auto* h = o->addComponent<Host>();
  e->frame(DT);
  // No frame runs between the start and the check, so the target has to be reached inside
  // startRoutine.
  h->startRoutine(ScaleAction::ScaleTo(0, eng::Vec3(3), o));
  EXPECT_EQ(o->localScale(), eng::Vec3(3));
}

// ---- Catalogue reader --------------------------------------------------------------

TEST(Catalogue, ReadsMissingAndOddValuesLeniently) {
  JsonNode root = JsonNode::parse(R"([
    {"id": 0, "gfx": "Icon_Ayam", "name": "Ayam", "fbx": "Ayam", "sfx": "a", "suara_hewan": "b"},
    {"id": "x", "name": "B", "suara_hewan": ""},
    {"name": "C", "suara_hewan": "FaLsE"},
    {"id": 3.0, "suara_hewan": false},
    {"id": "4", "suara_hewan": true}
  ])");
  ASSERT_TRUE(root.isArray());
  ASSERT_EQ(root.size(), 5u);
  EXPECT_EQ(root[0]["id"].asInt(), 0);
  EXPECT_EQ(root[0]["gfx"].asString(), "Icon_Ayam");
  // Text counts as true unless it is empty or spells "false", so a sound's name such as "b" also
  // answers whether there is a sound.
  EXPECT_TRUE(root[0]["suara_hewan"].asBool());
  EXPECT_EQ(root[1]["id"].asInt(), 0);            // non-numeric
  EXPECT_EQ(root[2]["id"].asInt(), 0);            // missing
  EXPECT_EQ(root[1]["gfx"].asString(), "");       // missing text
  EXPECT_FALSE(root[1]["suara_hewan"].asBool());  // empty
  EXPECT_FALSE(root[2]["suara_hewan"].asBool());  // "false" in any case
  EXPECT_FALSE(root[0]["nothing"].asBool());      // missing
  EXPECT_EQ(root[3]["id"].asInt(), 3);
  EXPECT_FALSE(root[3]["suara_hewan"].asBool());
  EXPECT_EQ(root[4]["id"].asInt(), 4);
  EXPECT_TRUE(root[4]["suara_hewan"].asBool());
  // An index past the end gives a node that does not exist instead of failing, and lookups on that
  // node can be chained: they give empty text.
  EXPECT_FALSE(root[7].exists());
  EXPECT_EQ(root[7]["name"].asString(), "");
  EXPECT_EQ(root["key"].size(), 0u);
}

// Numbers no int holds (found by the catalogue's fuzzer; the float case was undefined
// behaviour) read as 0, as non-numbers do.
TEST(Catalogue, NumbersOutsideTheIntRangeReadAsZero) {
  // The first five lie outside the int range; the fifth is the largest unsigned 64-bit value. The
  // last is over 2147483647 only by its fraction, which is cut off, so it still has to read as
  // 2147483647 and not as 0.
  JsonNode root = JsonNode::parse(R"([1e300, -1e300, 3000000000, -3000000000, 18446744073709551615, 2147483647.9])");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(root[i].asInt(), 0) << i;
  EXPECT_EQ(root[5].asInt(), 2147483647);
}

TEST(Catalogue, TextThatDoesNotParseIsLoggedAndEmpty) {
  std::vector<std::string> logs;
  auto old = eng::setLogSink([&](const std::string& t) { logs.push_back(t); });
  JsonNode root = JsonNode::parse("[{\"id\": 0,", "json/hewan");
  // Put back before the checks, because a failing ASSERT leaves the test at once and the sink
  // would go on pointing at a dead vector.
  eng::setLogSink(old);
  EXPECT_FALSE(root.exists());
  EXPECT_EQ(root.size(), 0u);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("json/hewan"), std::string::npos);
}

TEST(Catalogue, LoadsTheResource) {
  auto dir = test_support::tempFolder("catalogue");
  fs::create_directories(dir / "json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it.
  std::ofstream(dir / "json/hewan.json") << R"([{"id": 0, "name": "Ayam"}])";
  // The engine looks unused but has to exist first: load() takes no argument and can learn of this
  // folder only through what the engine set up.
  auto e = makeEngine(dir);
  JsonNode n = catalogue::load();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]["name"].asString(), "Ayam");
}

// ---- SetupResolution ---------------------------------------------------------------

TEST(SetupResolution, Table) {
  struct Row {
    int w, h, ew, eh;
  };
  // A height over 1024 is brought down to 1024 and the width follows in proportion, fraction
  // dropped: 1920 * 1024 / 1080 = 1820.4 gives 1820, and 800 * 1024 / 2048 gives 400. Heights up
  // to and including 1024 stay as they are.
  for (Row r : {Row{1920, 1080, 1820, 1024}, Row{2560, 1440, 1820, 1024}, Row{1280, 720, 1280, 720},
                Row{1366, 1024, 1366, 1024}, Row{800, 2048, 400, 1024}}) {
    auto [w, h] = SetupResolution::target(r.w, r.h);
    EXPECT_EQ(w, r.ew) << r.w << "x" << r.h;
    EXPECT_EQ(h, r.eh) << r.w << "x" << r.h;
  }
}

TEST(SetupResolution, RequestsFullScreenAt15HzWhenTheSceneStarts) {
  auto e = makeEngine(test_support::tempFolder("res"));
  eng::Screen::setSize(1920, 1080);
  e->world().create("R")->addComponent<SetupResolution>();
  e->frame(DT);
  const auto& q = eng::Screen::lastRequest();
  EXPECT_EQ(q.width, 1820);
  EXPECT_EQ(q.height, 1024);
  EXPECT_TRUE(q.fullscreen);
  EXPECT_EQ(q.refreshRate, 15);
}

// ---- CustomVar ---------------------------------------------------------------------

TEST(CustomVar, StartValuesNamesAndConstants) {
  // These three are static and are not set here, so the checks hold only while no test run earlier
  // in the same process leaves other values in them.
  EXPECT_EQ(CustomVar::nextScene, CustomVar::SPLASH);
  EXPECT_EQ(CustomVar::prevScene, CustomVar::SPLASH);
  EXPECT_EQ(CustomVar::selectedObjek4D, CustomVar::HEWAN);
  EXPECT_EQ(int(CustomVar::PERSETUJUAN), 7);
  EXPECT_EQ(int(CustomVar::HEWAN), 1);
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::SPLASH), "SceneSplashLandscape");
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::MENU), "SceneMenu");
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::GAME_3D), "Scene3D");
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::GAME_4D), "Scene4D");
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::SETTING), "SceneSetting");
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::INFO), "SceneInfo");
  EXPECT_STREQ(CustomVar::sceneName(CustomVar::PERSETUJUAN), "ScenePersetujuan");
  EXPECT_STREQ(CustomVar::SCENE_TEST_4D, "SceneTest4D");
  EXPECT_STREQ(CustomVar::SCENE_STORE, "SceneStore");
  EXPECT_STREQ(CustomVar::SCENE_OPENING, "SceneOpening");
  // These numbers are what the preference store keeps (a granted camera permission is saved as 2),
  // so changing one would give values already saved another meaning.
  EXPECT_EQ(CustomVar::DB_PERMISSION_UNSET, 0);
  EXPECT_EQ(CustomVar::DB_PERMISSION_DENIED, 1);
  EXPECT_EQ(CustomVar::DB_PERMISSION_GRANTED, 2);
  EXPECT_EQ(CustomVar::DB_PERMISSION_SHOULD_ASK, 3);
  EXPECT_EQ(CustomVar::PERMISSION_CAMERA, "android.permission.CAMERA");
  EXPECT_EQ(CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE, "android.permission.WRITE_EXTERNAL_STORAGE");
}

TEST(CustomVar, ObjectFBXConstructors) {
  CustomVar::ObjectFBX a("u", "i", "f", "c", "s");
  EXPECT_EQ(a.uid, "u");
  EXPECT_EQ(a.icon, "i");
  EXPECT_EQ(a.fbx, "f");
  EXPECT_EQ(a.fbx2, "");
  EXPECT_EQ(a.controller, "c");
  EXPECT_EQ(a.sfx, "s");
  // The optional second model comes last, after the sound. All the arguments are text, so a
  // swapped pair would still compile.
  CustomVar::ObjectFBX b("u", "i", "f", "c", "s", "f2");
  EXPECT_EQ(b.fbx2, "f2");
  EXPECT_EQ(b.sfx, "s");
}

TEST(CustomVar, TransitionOverlayWithTheAuthoredPrefab) {
  auto dir = test_support::tempFolder("transition");
  fs::create_directories(dir / "gfx");
  fs::copy_file(SORVIK_SOURCE_DIR "/scenes/prefabs/gfx/Transition.prefab", dir / "gfx/Transition.prefab");
  fs::create_directories(dir / "animations/Common");
  // The default state is TransitionIn, so finding TransitionOut below proves that the call chose
  // the state. The lengths, 0.5 and 0.6, differ from the 1.25 and 1.0 that the calls return, so
  // those are not read from here.
  std::ofstream(dir / "animations/Common/Transition.controller") << R"({"default": "TransitionIn", "states": [
    {"name": "TransitionIn", "length": 0.5, "tracks": [{"path": "", "property": "alpha", "keys": [[0, 0], [0.5, 1]]}]},
    {"name": "TransitionOut", "length": 0.6, "tracks": [{"path": "", "property": "alpha", "keys": [[0, 1], [0.6, 0]]}]}]})";
  fs::create_directories(dir / "gfx/Transition");
  fs::copy_file(SORVIK_SOURCE_DIR "/tests/engine/decode/data/pixels.png", dir / "gfx/Transition/Cover.png");
  auto e = makeEngine(dir);
  eng::World& w = e->world();
  eng::Object* canvas = w.create("Canvas");
  canvas->addComponent<eng::Canvas>();
  // The overlay is asked for through this child but is expected beside it, directly under the
  // canvas.
  eng::Object* ctl = w.create("Ctl", canvas);
  EXPECT_FLOAT_EQ(CustomVar::addTransitionOut(*ctl), 1.0f);
  eng::Object* t = canvas->findChild("Transition");
  ASSERT_NE(t, nullptr);
  auto* anim = t->getComponent<eng::Animator>();
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->currentState(), "TransitionOut");
  auto* img = t->getComponent<eng::Image>();
  ASSERT_NE(img, nullptr);
  ASSERT_TRUE(img->sprite);
  EXPECT_FLOAT_EQ(CustomVar::addTransitionIn(*ctl), 1.25f);
  ASSERT_EQ(canvas->childCount(), 3u);
  eng::Object* in = canvas->child(2);
  // The incoming overlay has a different name, so a search for "Transition" still means the
  // outgoing one, and the removal below leaves this one and Ctl.
  EXPECT_NE(in->name(), "Transition");
  EXPECT_EQ(in->getComponent<eng::Animator>()->currentState(), "TransitionIn");
  CustomVar::removeTransitionOut(w);
  e->frame(DT);
  EXPECT_EQ(canvas->findChild("Transition"), nullptr);
  EXPECT_EQ(canvas->childCount(), 2u);
  CustomVar::removeTransitionOut(w);  // none left: nothing happens
  e->frame(DT);
  EXPECT_EQ(canvas->childCount(), 2u);
}

TEST(CustomVar, OverlayWithoutItsControllerHasNoAnimation) {
  auto dir = test_support::tempFolder("transition2");
  fs::create_directories(dir / "gfx");
  fs::copy_file(SORVIK_SOURCE_DIR "/scenes/prefabs/gfx/Transition.prefab", dir / "gfx/Transition.prefab");
  // This folder has the prefab but no controller. The overlay still appears, with an Animator that
  // has no current state, and the returned time stays 1.0.
  auto e = makeEngine(dir);
  eng::Object* ctl = e->world().create("Ctl");
  EXPECT_FLOAT_EQ(CustomVar::addTransitionOut(*ctl), 1.0f);
  eng::Object* t = e->world().find("Transition");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getComponent<eng::Animator>()->currentState(), "");
  e->frame(DT);
}
