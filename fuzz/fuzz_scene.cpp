// Scene files ({"objects": [...]}) and prefabs (one node), built into a world with every
// screen's controllers and a few frames run, as a scene load or an instance would.
#include <nlohmann/json.hpp>

#include "engine/scene_file.h"
#include "fuzz/fuzz.h"
#include "platform/headless/scripted_services.h"
#include "tests/support/memory_preference_store.h"

namespace {

struct Device {
  Device() : engine(config()), dialogs(answers), permissions(answers) {
    answers.merge({{"dialog", "positive"}, {"permissions", {{"android.permission.CAMERA", "granted"}}}});
    eng::Services& s = engine.services();
    s.preferences = &preferences;
    s.dialogs = &dialogs;
    s.permissions = &permissions;
  }
  static eng::Engine::Config config() {
    eng::Engine::Config c;
    c.resourceRoot = fuzz::resourceRoot();
    c.scenesDir = SORVIK_SOURCE_DIR "/scenes";
    c.deviceRoot = "/nonexistent/sorvik-fuzz-device";  // nothing is written
    c.app.identifier = "com.example.fuzz";
    return c;
  }
  eng::Engine engine;
  headless::Answers answers;
  test_support::MemoryPreferenceStore preferences;
  headless::ScriptedDialogs dialogs;
  headless::ScriptedPermissions permissions;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Device* device = (fuzz::quiet(), new Device);
  auto j = std::make_shared<const nlohmann::json>(nlohmann::json::parse(fuzz::text(data, size), nullptr, false));
  if (j->is_discarded()) return 0;
  eng::World& world = device->engine.world();
  const bool scene = j->is_object() && j->contains("objects");
  eng::buildNodes(world, scene ? std::shared_ptr<const nlohmann::json>(j, &(*j)["objects"]) : j, nullptr, "fuzz");
  for (int i = 0; i < 3; ++i) device->engine.frame(1.0 / 60);
  world.clear();
  return 0;
}
