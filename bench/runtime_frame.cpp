// Headless frame cost of a large scene and the cost of replacing it, and what inert objects
// add to a frame: the same few active components beside 100 or 10,000 objects with none
// (systems keep their members, so the second should cost about what the first does).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/routine.h"
#include "engine/ui.h"

namespace {

struct Spinner : eng::Behaviour {
  ENG_TYPE(Spinner)
  void update() override { object().rotate({0, 1, 0}); }
};
ENG_REGISTER(Spinner);

struct Waiter : eng::Behaviour {
  ENG_TYPE(Waiter)
  void start() override {
    startRoutine([]() -> eng::Routine {
      while (true) {
        co_await eng::waitSeconds(0.05f);
        co_await eng::nextFrame();
      }
    }());
  }
};
ENG_REGISTER(Waiter);

// 1,000 objects: 200 with a routine, 100 UI elements, the rest plain or spinning.
std::string writeScene() {
  using nlohmann::json;
  json objects = json::array();
  json ui = json::array();
  for (int i = 0; i < 100; ++i)
    ui.push_back({{"name", "E" + std::to_string(i)},
                  {"rect", {{"size", {50, 50}}, {"anchoredPosition", {i * 5, i * 3}}}},
                  {"components", json::array({{{"type", "Image"}}, {{"type", "Button"}}})}});
  objects.push_back({{"name", "Canvas"},
                     {"rect", json::object()},
                     {"components", json::array({{{"type", "Canvas"}}})},
                     {"children", ui}});
  for (int i = 0; i < 899; ++i) {
    json comps = json::array();
    if (i < 200) comps.push_back({{"type", "Waiter"}});
    else if (i < 400) comps.push_back({{"type", "Spinner"}});
    objects.push_back({{"name", "O" + std::to_string(i)}, {"position", {i, 0, 0}}, {"components", comps}});
  }
  auto dir = std::filesystem::temp_directory_path() / "sorvik-bench-scenes";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Big.json") << json{{"objects", objects}}.dump();
  return dir.string();
}

eng::Engine::Config config(const std::string& scenes) {
  eng::Engine::Config c;
  c.scenesDir = scenes;
  c.resourceRoot = scenes;
  c.deviceRoot = scenes;
  return c;
}

void BM_Frame(benchmark::State& state) {
  const std::string scenes = writeScene();
  eng::Engine e(config(scenes));
  e.loadSceneNow("Big");
  e.frame(1.0 / 60);
  for (auto _ : state) e.frame(1.0 / 60);
  state.counters["objects"] = double(e.world().objectCount());
  state.counters["routines"] = double(e.world().scheduler().running());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

void BM_SceneReplace(benchmark::State& state) {
  const std::string scenes = writeScene();
  eng::Engine e(config(scenes));
  for (auto _ : state) {
    e.loadScene("Big");
    e.frame(1.0 / 60);
  }
}
BENCHMARK(BM_SceneReplace)->Unit(benchmark::kMillisecond);

// A canvas with a grid of ten buttons, a camera, a clip player and an animator, beside
// `inert` objects (in ten groups) that have no component at all.
void BM_FrameBesideInertObjects(benchmark::State& state) {
  eng::Engine e(config(std::filesystem::temp_directory_path().string()));
  eng::World& w = e.world();
  eng::Object* canvas = w.create("Canvas");
  canvas->addComponent<eng::RectTransform>();
  canvas->addComponent<eng::Canvas>();
  eng::Object* grid = w.create("Grid", canvas);
  grid->addComponent<eng::RectTransform>();
  grid->addComponent<eng::GridLayout>();
  for (int i = 0; i < 10; ++i) {
    eng::Object* b = w.create("B" + std::to_string(i), grid);
    b->addComponent<eng::RectTransform>();
    b->addComponent<eng::Image>();
    b->addComponent<eng::Button>();
  }
  w.create("Camera")->addComponent<eng::Camera>();
  eng::Object* model = w.create("Model");
  model->addComponent<eng::ClipPlayer>();
  model->addComponent<eng::Animator>();
  model->addComponent<Spinner>();
  const int inert = int(state.range(0));
  for (int g = 0; g < 10; ++g) {
    eng::Object* group = w.create("Group" + std::to_string(g));
    for (int i = 0; i < inert / 10; ++i) w.create("I" + std::to_string(i), group);
  }
  e.frame(1.0 / 60);
  for (auto _ : state) e.frame(1.0 / 60);
  state.counters["objects"] = double(w.objectCount());
}
BENCHMARK(BM_FrameBesideInertObjects)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
