// Frame time in a 1366x768 window under Xvfb with software OpenGL: the fixture scene, and
// the menu and the learning mode on the generated content when the build made it (the
// browser build's are measured by bench/web_frame.py).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "platform/desktop/platform.h"
#include "tests/support/virtual_display.h"

static void runFrames(benchmark::State& state, const std::string& resources, const std::string& scenes,
                      const std::string& scene) {
  test_support::VirtualDisplay display;
  if (!display.ok()) {
    state.SkipWithError(("no virtual display: " + display.why()).c_str());
    return;
  }
  platform::RunOptions o;
  o.sound = false;
  o.maxFps = 0;
  o.engine.resourceRoot = resources;
  o.engine.scenesDir = scenes;
  o.engine.deviceRoot = "bench-device";
  desktop::Platform p(o);
  if (!p.ok() || !p.engine().loadSceneNow(scene)) {
    state.SkipWithError(p.ok() ? "scene missing" : p.error().c_str());
    return;
  }
  // Past the opening, so the animal stands grown.
  for (int i = 0; i < 120; ++i) p.step(1.f / 60);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    p.step(1.f / 60);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ms_per_frame"] = benchmark::Counter(seconds * 1000 / double(state.iterations()));
}
static void DesktopFrameFixture(benchmark::State& state) {
  const std::string data = SORVIK_SOURCE_DIR "/tests/platform/desktop/data";
  runFrames(state, data, data, "Fixture");
}
BENCHMARK(DesktopFrameFixture)->Unit(benchmark::kMillisecond)->Iterations(200);

static void runContentFrames(benchmark::State& state, const std::string& scene) {
  const std::string resources = SORVIK_BINARY_DIR "/resources";
  if (!std::filesystem::exists(resources + "/json/hewan.json")) {
    state.SkipWithError("the build made no content");
    return;
  }
  runFrames(state, resources, SORVIK_SOURCE_DIR "/scenes", scene);
}
static void DesktopFrameMenu(benchmark::State& state) { runContentFrames(state, "SceneMenu"); }
BENCHMARK(DesktopFrameMenu)->Unit(benchmark::kMillisecond)->Iterations(200);

static void DesktopFrameLearningMode(benchmark::State& state) { runContentFrames(state, "Scene3D"); }
BENCHMARK(DesktopFrameLearningMode)->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK_MAIN();
