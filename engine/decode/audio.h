#pragma once
// Sound decoding (WAV, OGG Vorbis and the other formats libsndfile reads).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace eng::decode {

struct Audio {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved, -1..1
  std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
  double length() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0.0; }  // seconds
};

std::optional<Audio> loadAudio(const std::string& file, std::string* error);

}  // namespace eng::decode
