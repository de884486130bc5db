// The window's sound as the device plays it: whatever the frames do (late, early, a long
// stall), a sound comes out whole and in one piece, a stopped one fades out, and the
// mixer lets go of what it played.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/desktop/device_mixer.h"
#include "tests/support/files.h"

namespace {
constexpr int Rate = 48000;
constexpr int Block = 1024;  // the device's buffer

std::shared_ptr<eng::AudioClip> tone(int rate, double hz, int frames) {
  auto c = std::make_shared<eng::AudioClip>();
  c->path = "tone";
  c->sampleRate = rate;
  c->channels = 1;
  for (int i = 0; i < frames; ++i) c->samples.push_back(float(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate)));
  c->length = float(double(frames) / rate);
  return c;
}

struct Window {
  test_support::TempDir dir;
  std::unique_ptr<eng::Engine> engine = [this] {
    eng::Engine::Config c;
    c.deviceRoot = dir.path().string();
    return std::make_unique<eng::Engine>(c);
  }();
  eng::AudioSource* source = engine->world().create("Speaker")->addComponent<eng::AudioSource>();
  desktop::DeviceMixer mixer{Rate};
  std::vector<float> heard;  // left channel

  void frame(double dt) {
    engine->frame(dt);
    mixer.follow(engine->audio(), dt);
  }
  void device(int blocks) {
    std::vector<float> out(2 * Block);
    for (int b = 0; b < blocks; ++b) {
      mixer.mix(out.data(), Block);
      for (int i = 0; i < Block; ++i) heard.push_back(out[2 * std::size_t(i)]);
    }
  }
};

}  // namespace

TEST(DeviceMixer, ASoundPlaysWholeAndUnbrokenHoweverTheFramesFall) {
  // 22,050 Hz for a clip converted as it plays, 48,000 Hz for one read as it is.
  for (int clipRate : {22050, Rate}) {
    SCOPED_TRACE(clipRate);
    const auto clip = tone(clipRate, 1000, clipRate);  // one second
    const std::vector<float>& expected = clip->samplesAt(Rate, false, std::size_t(Rate) * 2);
    Window w;
    w.source->playOneShot(clip);
    w.mixer.follow(w.engine->audio(), 0);  // seen in the frame it starts
    w.device(3);
    // A stall: the frame loop is away for 0.4 s while the device goes on.
    w.device(19);
    w.frame(0.25);
    // Then frames faster than the device: the world's voice ends well before the device
    // has played it, and must not be cut.
    for (int i = 0; i < 50; ++i) w.frame(1.0 / 60);
    EXPECT_FALSE(w.source->isPlaying());
    w.device(30);
    const std::vector<float>& heard = w.heard;  // from the first block on
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_EQ(std::vector<float>(heard.begin(), heard.begin() + std::ptrdiff_t(expected.size())), expected);
    for (std::size_t i = expected.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.f) << i;
    w.frame(1.0 / 60);
    EXPECT_EQ(w.mixer.playing(), 0u);
  }
}

TEST(DeviceMixer, AStoppedOrHiddenLoopFadesOutWithinFiveMillisecondsAndALateStartResumesItsPlace) {
  Window w;
  w.source->clip = tone(Rate, 1000, 4800);
  w.source->loop = true;
  w.source->play();
  w.mixer.follow(w.engine->audio(), 0);
  w.device(4);
  w.source->object().setActive(false);  // the world holds a hidden source silent
  w.frame(1.0 / 60);
  w.device(2);
  std::size_t lastSound = 0;
  for (std::size_t i = 0; i < w.heard.size(); ++i)
    if (w.heard[i] != 0.f) lastSound = i;
  const std::size_t stopAt = 4 * Block;
  EXPECT_GT(lastSound, stopAt + 100) << "faded, not cut";
  EXPECT_LT(lastSound, stopAt + 240);
  for (std::size_t i = stopAt + 1; i < lastSound; ++i)
    ASSERT_LE(std::abs(w.heard[i]), 0.5f * float(stopAt + 240 - i) / 240.f + 1e-6f) << i;
  w.frame(1.0 / 60);
  EXPECT_EQ(w.mixer.playing(), 0u);

  // Shown again, the loop goes on where the world's clock has it.
  w.source->object().setActive(true);
  w.frame(1.0 / 60);
  w.heard.clear();
  w.device(1);
  const double elapsed = w.source->voices().at(0).elapsed;
  EXPECT_NEAR(w.heard[0], 0.5 * std::sin(2 * std::numbers::pi * 1000 * double(std::llround(elapsed * Rate)) / Rate),
              1e-6);
  w.source->stop();
  w.frame(1.0 / 60);
  w.device(1);
  w.frame(1.0 / 60);
  EXPECT_EQ(w.mixer.playing(), 0u);
}

// The frame loop and the audio thread at once, as in the window: sounds start, change
// volume and stop on one thread while the other mixes (a race here is what the thread
// sanitizer finds), and every voice is let go in the end.
TEST(DeviceMixer, FramesAndTheDeviceOnTwoThreads) {
  Window w;
  const auto shortClip = tone(22050, 440, 2205), longClip = tone(Rate, 880, Rate);
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0}, outOfRange{0};
  std::thread device([&] {
    std::vector<float> out(2 * Block);
    while (!stop) {
      w.mixer.mix(out.data(), Block);
      for (float s : out) outOfRange += std::abs(s) > 1.f;
      ++blocks;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 600; ++i) {
    if (i % 3 == 0) w.source->playOneShot(shortClip, 0.3f);
    if (i % 50 == 0) {
      w.source->clip = longClip;
      w.source->play();
    }
    if (i % 50 == 25) w.source->stop();
    w.source->setVolume(float(i % 10) / 10);
    w.frame(1.0 / 600);
  }
  w.source->stop();
  // The one-shots that ended in the world play on to their ends on the device.
  const long seen = blocks;
  while (w.mixer.playing() > 0 && blocks < seen + 2000) w.frame(1.0 / 60);
  stop = true;
  device.join();
  EXPECT_EQ(w.mixer.playing(), 0u);
  EXPECT_EQ(outOfRange, 0);
}

// A source under an inactive parent wakes only when it is shown; a sound it was given
// before then plays once it is.
TEST(DeviceMixer, ASoundGivenToASourceBeforeItWokePlaysOnceItIsShown) {
  Window w;
  eng::Object* panel = w.engine->world().create("Panel");
  panel->setActive(false);
  auto* late = w.engine->world().create("Speaker", panel)->addComponent<eng::AudioSource>();
  late->playOneShot(tone(Rate, 1000, Rate));
  w.frame(1.0 / 60);
  w.device(1);
  panel->setActive(true);
  w.frame(1.0 / 60);
  w.device(1);
  EXPECT_TRUE(std::any_of(w.heard.begin() + Block, w.heard.end(), [](float s) { return s != 0.f; }));
}
