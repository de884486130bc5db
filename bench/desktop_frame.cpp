// Frame time of the fixture scene in a 1366x768 window under Xvfb with software OpenGL.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/desktop/platform.h"
#include "tests/platform/desktop/xvfb.h"

static void DesktopFrame(benchmark::State& state) {
  desktop_test::VirtualDisplay display;
  if (!display.ok()) {
    state.SkipWithError(("no virtual display: " + display.why()).c_str());
    return;
  }
  desktop::Options o;
  o.sound = false;
  o.maxFps = 0;
  o.engine.resourceRoot = SORVIK_SOURCE_DIR "/tests/platform/desktop/data";
  o.engine.scenesDir = o.engine.resourceRoot;
  o.engine.deviceRoot = "bench-device";
  desktop::Platform p(o);
  if (!p.ok() || !p.engine().loadSceneNow("Fixture")) {
    state.SkipWithError(p.ok() ? "fixture scene missing" : p.error().c_str());
    return;
  }
  for (int i = 0; i < 5; ++i) p.step(1.f / 60);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    p.step(1.f / 60);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ms_per_frame"] = benchmark::Counter(seconds * 1000 / double(state.iterations()));
}
BENCHMARK(DesktopFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK_MAIN();
