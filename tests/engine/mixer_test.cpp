// The mixer as a listener hears it: a pure tone through the real AudioSystem::mix comes
// out without false tones (images of a resampled clip, clicks at a loop's seam), and
// consecutive frames read on from where the last one stopped.
#include <cmath>
#include <iostream>
#include <numbers>

#include "engine/audio.h"
#include "engine/log.h"
#include "helpers.h"

using namespace testing_support;

namespace {
constexpr int DeviceRate = 48000;
constexpr int Block = 8192;  // samples analysed, about 0.17 s

std::shared_ptr<eng::AudioClip> tone(int rate, int channels, double hz, int frames) {
  auto c = std::make_shared<eng::AudioClip>();
  c->path = "tone";
  c->sampleRate = rate;
  c->channels = channels;
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
      c->samples.push_back(float(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate)));
  c->length = float(double(frames) / rate);
  return c;
}

// Magnitude at each DFT bin of a Blackman-Harris windowed block (Goertzel, one bin at a
// time); the window's side lobes lie 92 dB down, below anything measured here.
std::vector<double> spectrum(const std::vector<float>& x) {
  const std::size_t n = x.size();
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * double(i) / double(n - 1);
    w[i] = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
  }
  std::vector<double> mag(n / 2);
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double c = 2 * std::cos(2 * std::numbers::pi * double(k) / double(n));
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s0 = x[i] * w[i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    mag[k] = std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
  }
  return mag;
}

// The strongest component away from the tone, in dB below the tone.
double falseToneDb(const std::vector<float>& x) {
  const auto mag = spectrum(x);
  const std::size_t peak = std::size_t(std::max_element(mag.begin(), mag.end()) - mag.begin());
  double worst = 0;
  for (std::size_t k = 1; k < mag.size(); ++k)
    if (k + 12 < peak || k > peak + 12) worst = std::max(worst, mag[k]);
  return 20 * std::log10(std::max(worst, 1e-300) / mag[peak]);
}

struct Mixing {
  std::unique_ptr<eng::Engine> engine = makeEngine();
  eng::AudioSource* source = engine->world().create("Speaker")->addComponent<eng::AudioSource>();

  // The left channel of `frames` samples from where the voices are now.
  std::vector<float> left(int frames) {
    std::vector<float> stereo(2 * std::size_t(frames));
    std::vector<float> l(std::size_t(frames), 0.f);
    engine->audio().mix(stereo.data(), frames, DeviceRate);
    for (int i = 0; i < frames; ++i) l[std::size_t(i)] = stereo[2 * std::size_t(i)];
    return l;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine->frame(1.0 / 60);
  }
};
}  // namespace

TEST(Mixer, ResampledTonesCarryNoFalseToneWithin60Db) {
  struct Case {
    int rate, channels;
    double hz;
  };
  const Case cases[] = {{22050, 1, 5000}, {22050, 1, 9000}, {44100, 2, 5000}, {8000, 1, 3000}, {32000, 2, 12000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.hz) + " Hz tone");
    Mixing m;
    m.source->playOneShot(tone(c.rate, c.channels, c.hz, c.rate));  // one second
    m.frames(6);                                                    // well past the onset
    const double db = falseToneDb(m.left(Block));
    std::cout << "false tone of " << c.hz << " Hz from " << c.rate << " Hz: " << db << " dB\n";
    EXPECT_LT(db, -60);
  }
}

TEST(Mixer, ALoopWhoseLengthIsNoWholeNumberOfDeviceSamplesHasNoSeam) {
  // 1000 samples at 22,050 Hz are 2176.87 device samples; 227 whole periods of the tone
  // fit the loop, so any click at its seam shows as a false tone.
  Mixing m;
  m.source->clip = tone(22050, 1, 227 * 22050.0 / 1000, 1000);
  m.source->loop = true;
  m.source->play();
  m.frames(3);
  const double db = falseToneDb(m.left(Block));  // across several seams
  std::cout << "false tone of a looped 5005 Hz tone from 22050 Hz: " << db << " dB\n";
  EXPECT_LT(db, -60);
}

TEST(Mixer, EachFrameReadsOnWhereTheLastStoppedAndTheSameMixComesTwice) {
  const auto clip = tone(22050, 1, 440, 22050);
  Mixing m;
  m.source->playOneShot(clip);
  m.frames(2);
  const std::vector<float> two = m.left(1600), again = m.left(1600);
  EXPECT_EQ(two, again);
  m.frames(1);  // 800 device samples on
  const std::vector<float> next = m.left(800);
  EXPECT_EQ(next, std::vector<float>(two.begin() + 800, two.end()));

  // Frame by frame, as the window plays it, gives the samples of one long mix of the
  // same clip converted afresh.
  Mixing frameByFrame, whole;
  const auto fresh = tone(22050, 1, 440, 22050);
  frameByFrame.source->playOneShot(tone(22050, 1, 440, 22050));
  whole.source->playOneShot(fresh);
  std::vector<float> pieces;
  for (int i = 0; i < 30; ++i) {
    const auto piece = frameByFrame.left(800);
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    frameByFrame.frames(1);
  }
  EXPECT_EQ(pieces, whole.left(30 * 800));
}

TEST(Mixer, AClipAtTheDeviceRateIsMixedAsItIs) {
  Mixing m;
  auto clip = tone(DeviceRate, 1, 1000, 4800);
  m.source->setVolume(0.5f);
  m.source->playOneShot(clip);
  const std::vector<float> out = m.left(4800);
  for (int i = 0; i < 4800; ++i) ASSERT_EQ(out[std::size_t(i)], clip->samples[std::size_t(i)] * 0.5f) << i;
}

TEST(Mixer, AClipTheConverterCannotTakeIsSilentAndReportedOnce) {
  std::vector<std::string> lines;
  auto old = eng::setLogSink([&](const std::string& t) { lines.push_back(t); });
  Mixing m;
  m.source->playOneShot(tone(100, 1, 10, 100));   // 480 times up is beyond the converter
  m.source->playOneShot(tone(22050, 1, 440, 0));  // an empty clip is just silent
  for (int i = 0; i < 3; ++i) {
    const auto out = m.left(800);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }));
  }
  eng::setLogSink(old);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("sound \"tone\" at 48000 Hz"), std::string::npos) << lines[0];
}
