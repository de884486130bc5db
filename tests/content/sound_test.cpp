// Checks the generated sounds as a listener meets them: every clip that the catalogue, the
// scenes and the screens name plays at the device's rate without resampling, the name and
// the call (and the menu's sounds) at one loudness, clicks a few LU below, the opening's
// calls and whoosh as loud as the scene's volume of 0.15 makes them, and no true peak at or
// over -1 dBTP. Measured with libebur128 (ITU-R BS.1770-4), not with the generator's code.

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/decode/audio.h"
#include "helpers.h"

namespace {

using content_test::findSound;
using content_test::readText;
using content_test::resources;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kDeviceRate = 48000;
constexpr double kTarget = -19.0;  // LUFS of a mono file; -16 at the device, which plays it on both channels
constexpr double kTruePeakLimit = -1.0;
constexpr float kOpeningVolume = 0.15f;

struct Loudness {
  double lufs = -HUGE_VAL;
  double dbtp = -HUGE_VAL;
};

struct CloseState {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

// A clip shorter than one 400 ms block is measured with silence after it, as the generator
// does: a short click counts as quieter than a held sound of the same level.
Loudness measure(const std::vector<float>& samples, int channels, int rate) {
  std::unique_ptr<ebur128_state, CloseState> st(
      ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
  if (!st) return {};
  std::vector<float> padded = samples;
  padded.resize(std::max<std::size_t>(padded.size(), std::size_t(channels * rate * 2 / 5)), 0.f);
  if (ebur128_add_frames_float(st.get(), padded.data(), padded.size() / channels) != EBUR128_SUCCESS) return {};
  Loudness out;
  ebur128_loudness_global(st.get(), &out.lufs);
  double peak = 0;
  for (int c = 0; c < channels; ++c) {
    double p = 0;
    ebur128_true_peak(st.get(), unsigned(c), &p);
    peak = std::max(peak, p);
  }
  out.dbtp = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
  return out;
}

struct Clip {
  std::string path;  // resource path, "sfx/..."
  eng::decode::Audio audio;
  Loudness loudness;
};

// What a listener hears of clips started together at one volume.
Loudness heard(const std::vector<const Clip*>& clips, float volume) {
  std::vector<float> mix;
  for (const Clip* c : clips) {
    mix.resize(std::max(mix.size(), c->audio.samples.size()), 0.f);
    for (std::size_t i = 0; i < c->audio.samples.size(); ++i) mix[i] += volume * c->audio.samples[i];
  }
  return measure(mix, 1, kDeviceRate);
}

std::vector<std::string> sceneClips() {
  std::vector<std::string> out;
  std::function<void(const json&)> walk = [&](const json& j) {
    if (j.is_object()) {
      if (j.value("type", "") == "AudioSource" && j.contains("clip")) out.push_back(j["clip"].get<std::string>());
      for (const auto& [k, v] : j.items()) walk(v);
    } else if (j.is_array()) {
      for (const auto& v : j) walk(v);
    }
  };
  for (const auto& e : fs::recursive_directory_iterator(fs::path(SORVIK_SOURCE_DIR) / "scenes"))
    if (e.path().extension() == ".json") walk(json::parse(readText(e.path())));
  return out;
}

class Sounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(resources / "json/hewan.json")) return;
    json catalogue = json::parse(readText(resources / "json/hewan.json"));
    for (const json& r : catalogue) {
      add("name", "sfx/" + r["sfx"].get<std::string>());
      if (r.contains("suara_hewan") && !r["suara_hewan"].get<std::string>().empty())
        add("call", "sfx/" + r["suara_hewan"].get<std::string>());
    }
    for (const std::string& c : sceneClips()) add(c.starts_with("sfx/Menu/") ? "menu" : "music", c);
    // Named by the screens' code.
    for (const char* c : {"sfx/title", "sfx/sorvik_menu"}) add("menu", c);
    add("music", "sfx/sorvik");
    for (const char* c : {"sfx/touch", "sfx/photo"}) add("click", c);
    for (const char* c : {"kakak_tua", "katak", "monyet", "rakun"}) add("opening", std::string("sfx/SuaraHewan/") + c);
    add("whoosh", "sfx/whoof");
  }

  static void add(const std::string& kind, const std::string& path) {
    Clip c{path, {}, {}};
    fs::path file = findSound(path);
    std::string error;
    if (auto a = file.empty() ? std::nullopt : eng::decode::loadAudio(file.string(), &error)) {
      c.audio = std::move(*a);
      c.loudness = measure(c.audio.samples, c.audio.channels, c.audio.sampleRate);
    } else {
      missing.push_back(path + (error.empty() ? " is missing" : ": " + error));
    }
    clips[kind].push_back(std::move(c));
  }

  void SetUp() override {
    if (clips.empty()) GTEST_SKIP() << "content not generated";
    for (const auto& m : missing) ADD_FAILURE() << m;
  }

  static std::vector<const Clip*> of(std::initializer_list<const char*> kinds) {
    std::vector<const Clip*> out;
    for (const char* k : kinds)
      for (const Clip& c : clips[k]) out.push_back(&c);
    return out;
  }

  static inline std::map<std::string, std::vector<Clip>> clips;
  static inline std::vector<std::string> missing;
};

TEST_F(Sounds, EveryClipIsMonoAtTheDeviceRateUnderTheTruePeakLimit) {
  auto all = of({"name", "call", "menu", "music", "click", "opening", "whoosh"});
  ASSERT_GE(all.size(), 60u);
  for (const Clip* c : all) {
    SCOPED_TRACE(c->path);
    EXPECT_EQ(c->audio.sampleRate, kDeviceRate);
    EXPECT_EQ(c->audio.channels, 1);
    EXPECT_LT(c->loudness.dbtp, kTruePeakLimit);
  }
}

// The name and the call right after it, and the menu's and mascot's sounds, at one level:
// a child should not hear a faint name and then a loud call.
TEST_F(Sounds, NamesCallsAndMenuSoundsShareOneLoudness) {
  auto same = of({"name", "call", "menu", "music"});
  ASSERT_FALSE(same.empty());
  auto [lo, hi] = std::minmax_element(same.begin(), same.end(),
                                      [](const Clip* a, const Clip* b) { return a->loudness.lufs < b->loudness.lufs; });
  EXPECT_LE((*hi)->loudness.lufs - (*lo)->loudness.lufs, 1.0)
      << (*lo)->path << " " << (*lo)->loudness.lufs << ", " << (*hi)->path << " " << (*hi)->loudness.lufs;
  for (const Clip* c : same) EXPECT_NEAR(c->loudness.lufs, kTarget, 0.5) << c->path;
}

TEST_F(Sounds, ClicksSitAFewLUBelow) {
  for (const Clip* c : of({"click"})) {
    EXPECT_GE(c->loudness.lufs, kTarget - 6) << c->path;
    EXPECT_LE(c->loudness.lufs, kTarget - 2) << c->path;
  }
}

// The opening starts its four calls together at volume 0.15 and plays the whoosh at the
// same volume; then the jingle at full volume. Both stay clearly audible and under it.
TEST_F(Sounds, OpeningIsHeardUnderItsJingleAsTheSceneMixesIt) {
  auto calls = of({"opening"});
  ASSERT_EQ(calls.size(), 4u);
  const Loudness chorus = heard(calls, kOpeningVolume);
  EXPECT_GE(chorus.lufs, kTarget - 8);
  EXPECT_LE(chorus.lufs, kTarget - 4);
  EXPECT_LT(chorus.dbtp, kTruePeakLimit);
  const Loudness whoosh = heard(of({"whoosh"}), kOpeningVolume);
  EXPECT_GE(whoosh.lufs, kTarget - 11);
  EXPECT_LE(whoosh.lufs, chorus.lufs);
}

}  // namespace
