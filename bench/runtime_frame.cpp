// Headless frame cost of a large scene and the cost of replacing it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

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

}  // namespace

BENCHMARK_MAIN();
