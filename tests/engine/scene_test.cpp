/*
 * Checks loading of scenes and prefabs from JSON, by way of the engine: at once, at the end of a
 * frame, or in the background. Good files must bind their fields and models, and broken ones must
 * be refused with a message naming file, object and field while the current scene stays.
 * loadSceneNow returns its result and fills an error list; loadScene applies later, so its
 * failures are read from the log. Tests that need broken prefabs work on a copy of the resources
 * in a temporary folder.
 */
#include "engine/scene_file.h"

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "helpers.h"

using namespace testing_support;
namespace fs = std::filesystem;

TEST(Scenes, LoadingByNameReplacesEveryObjectAtTheEndOfTheFrame) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  // A weak reference, so that the end of the old scene shows as null instead of leaving a dangling
  // pointer.
  eng::Ref<eng::Object> back = e->world().find("Back");
  ASSERT_TRUE(back);
  e->loadScene("Other");
  EXPECT_TRUE(back) << "the load is applied at the end of the frame";
  e->frame(1.f / 60);
  EXPECT_FALSE(back);
  // One root is left, so the new scene took the place of the old one and was not added to it.
  EXPECT_EQ(e->world().rootCount(), 1u);
  EXPECT_EQ(e->sceneName(), "Other");
}

TEST(Scenes, BackgroundLoadCompletesOnALaterFrame) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Other"));
  e->loadSceneAsync("Fixture");
  e->frame(1.f / 60);
  // The first frame after the request still belongs to the old scene; the switch shows after the
  // second.
  EXPECT_EQ(e->sceneName(), "Other");
  e->frame(1.f / 60);
  EXPECT_EQ(e->sceneName(), "Fixture");
}

TEST(Scenes, FieldsAreBoundByNameAndModelsComeWithTheirClips) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto* animal = e->world().find("Animal");
  ASSERT_TRUE(animal);
  auto* player = animal->getComponent<eng::ClipPlayer>();
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->clip("02_Klik"));
  // The length comes from the clip loaded with the model, and the tolerance allows for its
  // rounding to float.
  EXPECT_NEAR(player->clip("02_Klik")->length, 1.2f, 1e-3);
  auto* src = animal->getComponent<eng::AudioSource>();
  ASSERT_TRUE(src && src->clip);
  EXPECT_GT(src->clip->length, 0.f);
  auto* label = e->world().find("Label")->getComponent<eng::Text>();
  EXPECT_EQ(label->text(), "Halo");
}

TEST(Scenes, BrokenFilesAreReportedWithFileObjectAndField) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Other"));
  std::vector<std::string> errors;
  // Loading goes on past the first fault, so one attempt lists three problems in the file.
  EXPECT_FALSE(e->loadSceneNow("Broken", &errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("Broken.json: Canvas/Btn: components: unknown component type \"NoSuchThing\""),
            std::string::npos)
      << errors[0];
  // Looks through the whole list, so the order of the remaining two messages does not matter.
  auto has = [&](const std::string& s) {
    return std::any_of(errors.begin(), errors.end(), [&](auto& x) { return x.find(s) != std::string::npos; });
  };
  // The field is spelt "color" in Image. An unknown key is an error and is not skipped, so a
  // misspelling cannot pass silently.
  EXPECT_TRUE(has("Canvas/Btn: Image.colour: is not a field of Image"));
  EXPECT_TRUE(has("Canvas/Btn: Button.targetGraphic: no object \"Nowhere\""));
  errors.clear();
  EXPECT_FALSE(e->loadSceneNow("NotJson", &errors));
  EXPECT_FALSE(e->loadSceneNow("Missing", &errors));
  // A name that climbs out of the scenes folder is refused, even though a scene called Fixture
  // exists inside it.
  EXPECT_FALSE(e->loadSceneNow("../Fixture", &errors));
  // The list was cleared once, before three failing loads, so each of them must add exactly one
  // message.
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(e->sceneName(), "Other") << "a broken scene keeps the old one";
}

// A holder of references, as screen controllers are.
struct Holder : eng::Behaviour {
  ENG_TYPE(Holder)
  eng::Ref<eng::Object> target;
  // Ties the JSON key "target" to the reference, which the loader fills by looking up an object by
  // name.
  void declare(eng::Fields& f) override { f("target", target); }
};
// Makes the type known by its name, so that a scene can ask for "Holder". Without it the case
// below would fail as an unknown component type.
ENG_REGISTER(Holder);

// Files that used to end the process (a type error thrown, or the stack overflowing) are
// broken scenes: reported as "file: object: field: what", and nothing of them is loaded.
TEST(Scenes, MalformedOrEndlessFilesAreBrokenScenesNotCrashes) {
  auto dir = tempFolder("malformed");
  std::string deep;
  // Opens 30,000 objects one inside the other. The second loop must close the same number, or the
  // text would fail as bad JSON before its depth mattered.
  for (int i = 0; i < 30000; ++i) deep += "{\"name\": \"N\", \"children\": [";
  deep += "{\"name\": \"Leaf\"}";
  for (int i = 0; i < 30000; ++i) deep += "]}";
  // Each pair holds the text of the scene's object list and a part of the first error it must
  // cause.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"name": 5}])", "Bad.json: ?: name: expects a text"},
      {R"([{"name": "A", "components": [{"type": 5}]}])", "Bad.json: A: components: \"type\" expects a text"},
      {R"([{"name": "A", "components": [7]}])", "Bad.json: A: components: a component must be a JSON object"},
      {R"([{"name": "A", "components": [{"type": "Image", "enabled": "yes"}]}])", "Bad.json: A: Image.enabled:"},
      {R"([{"name": "A", "rect": "x"}])", "Bad.json: A: rect: expects an object"},
      {R"([{"name": "A", "prefab": "gfx/Self"}])", "Self.prefab: Self/Again: prefab: \"gfx/Self\" includes itself"},
      {R"([{"name": "A", "prefab": "gfx/Ping"}])", "Pong.prefab: Ping/Pong/Back: prefab: \"gfx/Ping\" includes itself"},
      {R"([{"name": "Panel", "children": [{"name": "Ctl", "components": [{"type": "Holder", "target": "Panel"}]}]}])",
       "Bad.json: Panel/Ctl: Holder.target: names \"Panel\", an object above its own"},
      {"[" + deep + "]", "Bad.json: N/N/N"},
  };
  auto resources = dir / "resources";
  // A copy, so that the broken prefabs can be added without touching the shared test data.
  fs::copy(dataDir() + "/resources", resources, fs::copy_options::recursive);
  writeFile(resources / "gfx/Self.prefab",
            R"({"name": "Self", "children": [{"name": "Again", "prefab": "gfx/Self"}]})");
  // Ping includes Pong and Pong includes Ping, so neither file names itself. The loop is reported
  // in Pong, at the object that would open Ping a second time.
  writeFile(resources / "gfx/Ping.prefab", R"({"name": "Ping", "children": [{"name": "To", "prefab": "gfx/Pong"}]})");
  writeFile(resources / "gfx/Pong.prefab", R"({"name": "Pong", "children": [{"name": "Back", "prefab": "gfx/Ping"}]})");
  for (const auto& [objects, error] : cases) {
    SCOPED_TRACE(error);
    writeFile(dir / "Bad.json", "{\"objects\": " + objects + "}");
    // Filled in by hand because makeEngine would use the shared resources, which lack the prefabs
    // written above.
    eng::Engine::Config c;
    c.resourceRoot = resources.string();
    c.scenesDir = dir.string();
    c.deviceRoot = (dir / "device").string();
    // A new engine starts with no objects, so a root count of zero afterwards shows that nothing
    // was loaded halfway.
    eng::Engine e(c);
    std::vector<std::string> errors;
    EXPECT_FALSE(e.loadSceneNow("Bad", &errors));
    ASSERT_FALSE(errors.empty());
    // The printed message is cut to 300 characters because the path of a deeply nested object can
    // be very long.
    EXPECT_NE(errors[0].find(error), std::string::npos) << errors[0].substr(0, 300);
    EXPECT_EQ(e.world().rootCount(), 0u) << "nothing of a broken scene is loaded";
  }
  // The limit is taken from the engine's constant, so changing the limit does not break this
  // check.
  const std::string nested = "nested deeper than " + std::to_string(eng::maxNesting);
  writeFile(dir / "Bad.json", "{\"objects\": [" + deep + "]}");
  // This scene uses no prefab, so the shared resources will do and only the scenes folder is
  // replaced.
  auto e = makeEngine(dir.string());
  std::vector<std::string> errors;
  e->loadSceneNow("Bad", &errors);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find(nested), std::string::npos);
}

// Mid-run a broken scene is a log line and no load; a broken prefab makes no instance.
TEST(Scenes, ABrokenSceneOrPrefabMidRunIsLoggedAndNotLoaded) {
  auto dir = tempFolder("broken-mid-run");
  fs::copy_file(dataDir() + "/scenes/Other.json", dir / "Other.json");
  writeFile(dir / "Bad.json", R"({"objects": [{"name": "A", "rect": "x"}]})");
  fs::copy(dataDir() + "/resources", dir / "resources", fs::copy_options::recursive);
  // Valid JSON with a wrong type inside, so the failure comes from reading the component and not
  // from parsing the text.
  writeFile(dir / "resources/gfx/Broken.prefab", R"({"name": "B", "components": [{"type": 5}]})");
  eng::Engine::Config c;
  c.resourceRoot = (dir / "resources").string();
  c.scenesDir = dir.string();
  c.deviceRoot = (dir / "device").string();
  eng::Engine e(c);
  ASSERT_TRUE(e.loadSceneNow("Other"));
  // Keeps watch on the very object of the loaded scene; a reload of the same scene would also turn
  // it null.
  eng::Ref<eng::Object> kept = e.world().root(0);
  std::vector<std::string> lines;
  // The sink writes into a local vector, so the old one is put back before the first check that
  // can leave the test early.
  auto old = eng::setLogSink([&](const std::string& t) { lines.push_back(t); });
  e.loadScene("Bad");
  // loadScene only files the request, so the broken scene is read and logged during this frame.
  e.frame(1.f / 60);
  EXPECT_EQ(eng::instantiate("gfx/Broken", nullptr), nullptr);
  eng::setLogSink(old);
  EXPECT_EQ(e.sceneName(), "Other");
  EXPECT_TRUE(kept);
  EXPECT_EQ(e.world().rootCount(), 1u);
  // The first line belongs to the scene and the third to the prefab, in the order in which they
  // were tried.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Bad.json: A: rect: expects an object"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("Broken.prefab: B: components: \"type\" expects a text"), std::string::npos) << lines[2];
}
