#include "startup/scene_splash.h"

#include "engine/component_registry.h"
#include "engine/fields.h"
#include "engine/random.h"
#include "startup/zip_loader.h"

void SceneSplash::declare(eng::Fields& f) {
  f("audioSource", audioSource);
  f("parent", parent);
  f("sprGaris", sprGaris);
  f("controller", controller);
  f("playOnStart", playOnStart);
}

void SceneSplash::start() {
  if (playOnStart) playKirnaStudio();
}

void SceneSplash::playKirnaStudio() {
  float length = 0;
  if (audioSource) {
    audioSource->play();
    if (audioSource->clip) length = audioSource->clip->length;
  }
  generateLines();
  startRoutine(startApp(length));
}

void SceneSplash::generateLines() {
  const eng::Vec3 rotation(0, 0, 90), scale(1, 2, 1);
  float delay = 0;
  for (int i = 0; i < LINE_COUNT; ++i) {
    eng::Object* line = object().world().create("Object");
    line->addComponent<eng::RectTransform>();
    auto* image = line->addComponent<eng::Image>();
    if (sprGaris) image->sprite = std::make_shared<eng::Sprite>(*sprGaris);
    image->setNativeSize();
    // The new object sits at the world origin, unturned; under a flat 2D parent keeping its
    // world placement leaves it unturned. Our canvas space mirrors z, which a kept placement
    // would turn into a half turn, so the local placement starts plain instead.
    if (parent) line->setParent(&parent->object(), false);
    line->rotate(rotation);
    line->setLocalScale(scale);
    line->setLocalPosition(eng::Vec3(-1366, float(eng::Random::range(-284, 284)), 0));
    eng::Color c = image->color;
    c.a = LINE_ALPHA;
    image->setColor(c);
    auto* animator = line->addComponent<eng::Animator>();
    animator->setController(controller);
    startRoutine(animateLine(delay, animator));
    delay += eng::Random::range(0.2f, 0.4f);
  }
}

eng::Routine SceneSplash::animateLine(float delay, eng::Ref<eng::Animator> animator) {
  co_await eng::waitSeconds(delay);
  if (animator) animator->play("Line");
}

eng::Routine SceneSplash::startApp(float dt) {
  co_await eng::waitSeconds(dt);
  if (auto* loader = object().getComponent<ZipLoader>()) startRoutine(loader->CheckZip(HANDOVER_WAIT));
}

ENG_REGISTER(SceneSplash);
