/*
 * Decodes small WAV and Ogg Vorbis fixtures with loadAudio and checks the samples that come out,
 * then feeds it missing, random and cut files. The good cases run through one parameterised test;
 * the bad ones are made in a fresh folder and must each give no audio and an error naming the
 * file.
 */
#include "engine/decode/audio.h"

#include <algorithm>
#include <cmath>

#include "helpers.h"

namespace eng::decode {
namespace {

using namespace decode_test;

struct SoundCase {
  const char* file;
  int rate, channels;
  double seconds;
};

class Sound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(Sound, DecodesRateChannelsLengthAndLevel) {
  std::string error;
  auto audio = loadAudio(data(GetParam().file), &error);
  ASSERT_TRUE(audio) << error;
  EXPECT_EQ(audio->sampleRate, GetParam().rate);
  EXPECT_EQ(audio->channels, GetParam().channels);
  // One millisecond of slack is about 22 frames of the 22050 Hz tone.
  EXPECT_NEAR(audio->length(), GetParam().seconds, 1e-3);
  // Samples of all channels share one array, so a remainder would mean the last frame lacks a
  // channel.
  EXPECT_EQ(audio->samples.size() % std::size_t(audio->channels), 0u);
  // The fixtures are a sine of amplitude 0.5: catches wrong scaling of integer samples.
  float peak = 0;
  for (float s : audio->samples) peak = std::max(peak, std::fabs(s));
  EXPECT_NEAR(peak, 0.5f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Formats, Sound,
                         ::testing::Values(SoundCase{"tone.wav", 22050, 1, 0.3},     // 8-bit PCM
                                           SoundCase{"tone.ogg", 16000, 2, 0.25}));  // Vorbis

class BadSound : public TempDir {};

TEST_F(BadSound, FailsWithFileName) {
  const std::vector<std::string> files = {
      path("missing.wav"),         garbage("noise.wav"),      garbage("noise.ogg"),
      truncated("tone.wav", 0),    truncated("tone.wav", 30),  // header cut
      truncated("tone.ogg", 60),                               // inside the first page
      truncated("tone.ogg", 2000),                             // codebooks cut
  };
  for (const auto& file : files) {
    std::string error;
    EXPECT_FALSE(loadAudio(file, &error)) << file;
    // Only the bare file name is looked for, so the error may give it with or without its folder.
    EXPECT_NE(error.find(std::filesystem::path(file).filename().string()), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace eng::decode
