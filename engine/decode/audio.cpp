#include "engine/decode/audio.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>

#include "engine/decode/internal.h"

namespace eng::decode {
namespace {

using detail::fail;

struct CloseSndfile {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, CloseSndfile>;

// Reserving what the header claims is only a hint; a lying header must not cost memory.
constexpr sf_count_t kMaxReservedSamples = sf_count_t(1) << 26;
constexpr sf_count_t kChunkFrames = 16384;

}  // namespace

std::optional<Audio> loadAudio(const std::string& file, std::string* error) {
  SF_INFO info{};
  SndfilePtr sound(sf_open(file.c_str(), SFM_READ, &info));
  if (!sound) return fail(error, file + ": cannot read sound (" + sf_strerror(nullptr) + ")");
  if (info.samplerate <= 0 || info.channels <= 0) return fail(error, file + ": sound has no sample rate or channels");
  Audio audio{info.samplerate, info.channels, {}};
  audio.samples.reserve(std::size_t(std::clamp<sf_count_t>(info.frames * info.channels, 0, kMaxReservedSamples)));
  // Read in chunks until the decoder stops, so a header that overstates its length cannot
  // make us trust garbage.
  std::vector<float> chunk(std::size_t(kChunkFrames * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(sound.get(), chunk.data(), kChunkFrames);
    if (got <= 0) break;
    audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
  }
  if (sf_error(sound.get()) != SF_ERR_NO_ERROR)
    return fail(error, file + ": broken sound data (" + sf_strerror(sound.get()) + ")");
  if (info.frames > 0 && sf_count_t(audio.frames()) < info.frames)
    return fail(error, file + ": sound is truncated (" + std::to_string(audio.frames()) + " of " +
                           std::to_string(info.frames) + " frames)");
  if (audio.samples.empty()) return fail(error, file + ": sound has no samples");
  return audio;
}

}  // namespace eng::decode
