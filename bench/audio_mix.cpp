// Sound: converting a clip to the device rate (once, over the frames of its first
// playing), the converter's qualities side by side, and mixing a frame of voices at 48 kHz.
#include <benchmark/benchmark.h>

#include <samplerate.h>

#include <cmath>
#include <numbers>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/resample.h"

namespace {

constexpr int ClipRate = 22050, DeviceRate = 48000;

// A three-second mono call, about as long as the longest animal sound.
std::vector<float> call() {
  std::vector<float> s(3 * ClipRate);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = float(0.4 * std::sin(2 * std::numbers::pi * 440 * double(i) / ClipRate));
  return s;
}

// The whole clip, as the frames of its first playing convert it step by step.
void BM_ConvertClip(benchmark::State& state) {
  const auto in = call();
  for (auto _ : state) {
    eng::ClipConversion c(in, 1, ClipRate, DeviceRate, state.range(0) != 0);
    benchmark::DoNotOptimize(c.upTo(std::size_t(-1)).data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_ConvertClip)->ArgName("loop")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The most one frame of a first playing costs: one conversion step.
void BM_ConvertOneFrame(benchmark::State& state) {
  const auto in = call();
  for (auto _ : state) {
    eng::ClipConversion c(in, 1, ClipRate, DeviceRate, false);
    benchmark::DoNotOptimize(c.upTo(800).data());
  }
}
BENCHMARK(BM_ConvertOneFrame)->Unit(benchmark::kMicrosecond);

// The three sinc qualities side by side, for choosing one.
void BM_ConverterQuality(benchmark::State& state) {
  const auto in = call();
  const double ratio = double(DeviceRate) / ClipRate;
  std::vector<float> out(std::size_t(double(in.size()) * ratio) + 16);
  for (auto _ : state) {
    SRC_DATA d{in.data(), out.data(), long(in.size()), long(out.size()), 0, 0, 1, ratio};
    benchmark::DoNotOptimize(src_simple(&d, int(state.range(0)), 1));
  }
}
BENCHMARK(BM_ConverterQuality)
    ->Arg(SRC_SINC_BEST_QUALITY)
    ->Arg(SRC_SINC_MEDIUM_QUALITY)
    ->Arg(SRC_SINC_FASTEST)
    ->Unit(benchmark::kMillisecond);

// A frame (800 samples) with `range` voices playing, once their clips are converted.
void BM_MixFrame(benchmark::State& state) {
  eng::Engine::Config c;
  eng::Engine engine(c);
  auto clip = std::make_shared<eng::AudioClip>();
  clip->path = "call";
  clip->sampleRate = ClipRate;
  clip->channels = 1;
  clip->samples = call();
  clip->length = 3;
  auto* source = engine.world().create("Speaker")->addComponent<eng::AudioSource>();
  for (int i = 0; i < state.range(0); ++i) source->playOneShot(clip);
  std::vector<float> out(2 * 800);
  engine.audio().mix(out.data(), 800, DeviceRate);  // converts the clip
  for (auto _ : state) {
    engine.audio().mix(out.data(), 800, DeviceRate);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixFrame)->Arg(1)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
