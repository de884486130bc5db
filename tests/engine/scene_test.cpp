#include "engine/scene_file.h"

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "helpers.h"

using namespace testing_support;

TEST(Scenes, LoadingByNameReplacesEveryObjectAtTheEndOfTheFrame) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  eng::Ref<eng::Object> back = e->world().find("Back");
  ASSERT_TRUE(back);
  e->loadScene("Other");
  EXPECT_TRUE(back) << "the load is applied at the end of the frame";
  e->frame(1.f / 60);
  EXPECT_FALSE(back);
  EXPECT_EQ(e->world().rootCount(), 1u);
  EXPECT_EQ(e->sceneName(), "Other");
}

TEST(Scenes, BackgroundLoadCompletesOnALaterFrame) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Other"));
  e->loadSceneAsync("Fixture");
  e->frame(1.f / 60);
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
  EXPECT_NEAR(player->clip("02_Klik")->length, 1.2f, 1e-3);
  auto* src = animal->getComponent<eng::AudioSource>();
  ASSERT_TRUE(src && src->clip);
  EXPECT_GT(src->clip->length, 0.f);
  auto* label = e->world().find("Label")->getComponent<eng::Text>();
  EXPECT_EQ(label->text(), "Halo");
}

TEST(Scenes, BrokenFilesAreReportedWithFileObjectAndField) {
  auto e = makeEngine();
  std::vector<std::string> errors;
  EXPECT_FALSE(e->loadSceneNow("Broken", &errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("Broken.json: Canvas/Btn: components: unknown component type \"NoSuchThing\""),
            std::string::npos)
      << errors[0];
  auto has = [&](const std::string& s) {
    return std::any_of(errors.begin(), errors.end(), [&](auto& x) { return x.find(s) != std::string::npos; });
  };
  EXPECT_TRUE(has("Canvas/Btn: Image.colour: is not a field of Image"));
  EXPECT_TRUE(has("Canvas/Btn: Button.targetGraphic: no object \"Nowhere\""));
  errors.clear();
  EXPECT_FALSE(e->loadSceneNow("NotJson", &errors));
  EXPECT_FALSE(e->loadSceneNow("Missing", &errors));
  EXPECT_FALSE(e->loadSceneNow("../Fixture", &errors));
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(e->sceneName(), "Broken") << "a scene that does not read keeps the old one";
}

TEST(Scenes, PrefabsAndCopiesInstantiateWithTheirComponents) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto* canvas = e->world().find("Canvas");
  auto* o = eng::instantiate("gfx/Overlay", canvas);
  ASSERT_TRUE(o);
  auto* anim = o->getComponent<eng::Animator>();
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->currentState(), "Idle");
  EXPECT_EQ(eng::instantiate("gfx/NoSuchPrefab", canvas), nullptr);
  auto* copy = eng::instantiate(*e->world().find("Back"), canvas);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->getComponent<eng::Button>());
  EXPECT_NE(copy, e->world().find("Back"));
}

TEST(Resources, MissingIsNullAndPathsCannotLeaveTheRoot) {
  auto e = makeEngine();
  EXPECT_EQ(eng::Sprite::load("gfx/none"), nullptr);
  EXPECT_EQ(eng::AudioClip::load("sfx/"), nullptr);
  EXPECT_EQ(eng::Sprite::load("../resources/gfx/pixels"), nullptr);
  auto s = eng::Sprite::load("gfx/pixels");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 3);
  EXPECT_EQ(s->height, 2);
  EXPECT_TRUE(eng::AudioClip::load("sfx/tone2"));
  EXPECT_EQ(eng::Shader::find("Unlit/Transparent Cutout")->cutout, true);
  EXPECT_EQ(eng::Shader::find("No/Such"), nullptr);
}

TEST(Scenes, AMissingResourceIsLoggedAndTheSceneStillLoads) {
  auto dir = tempFolder("missing-res");
  writeFile(dir / "Gap.json", R"({"objects": [{"name": "Canvas", "rect": {}, "components": [{"type": "Canvas"}],
    "children": [{"name": "Pic", "rect": {}, "components": [{"type": "Image", "sprite": "gfx/none"}]}]}]})");
  auto e = makeEngine(dir.string());
  std::vector<std::string> lines;
  auto old = eng::setLogSink([&](const std::string& t) { lines.push_back(t); });
  std::vector<std::string> errors;
  EXPECT_TRUE(e->loadSceneNow("Gap", &errors));
  eng::setLogSink(old);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Canvas/Pic: Image.sprite: resource \"gfx/none\" is missing"), std::string::npos) << lines[0];
  EXPECT_TRUE(e->world().find("Pic"));
}
