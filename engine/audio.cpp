/*
 * Turns loaded clips into playing voices and mixes them to stereo. An AudioSource holds the
 * voices: play and playOneShot add them, and advance moves their clocks and drops finished ones.
 * AudioSystem::mix reads those clocks to pick samples, which AudioClip converts to the output
 * rate. Mixing moves no clock, so advance must run between mixes for the sound to go on.
 */
#include "engine/audio.h"

#include <algorithm>

#include "engine/decode/audio.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "engine/trace.h"

namespace eng {

std::shared_ptr<AudioClip> AudioClip::load(const std::string& path) {
  return Resources::cached<AudioClip>(path, [&]() -> std::shared_ptr<AudioClip> {
    auto file = Resources::locate(path, {".wav", ".ogg"});
    if (!file) return nullptr;
    std::string err;
    auto a = decode::loadAudio(*file, &err);
    if (!a) {
      Resources::reportBroken(*file, err);
      return nullptr;
    }
    auto c = std::make_shared<AudioClip>();
    c->path = path;
    c->sampleRate = a->sampleRate;
    c->channels = a->channels;
    c->length = float(a->length());
    c->samples = std::move(a->samples);
    return c;
  });
}

// The clip's own rate returns the stored samples and ignores the other arguments. Other rates keep
// one conversion per pair of rate and loop flag, extended on demand.
const std::vector<float>& AudioClip::samplesAt(int rate, bool loop, std::size_t frames) const {
  if (rate == sampleRate) return samples;
  auto& conversion = converted_[{rate, loop}];
  const bool fresh = !conversion;
  if (fresh) conversion = std::make_unique<ClipConversion>(samples, channels, sampleRate, rate, loop);
  // Taken before upTo, so an error is logged only by the call that first meets it and not again on
  // each mix.
  const bool failedBefore = !fresh && !conversion->error().empty();  // and said so then
  const std::vector<float>& out = conversion->upTo(frames);
  if (!failedBefore && !conversion->error().empty())
    log("sound \"" + path + "\" at " + std::to_string(rate) + " Hz: " + conversion->error());
  return out;
}

std::size_t AudioClip::loopFramesAt(int rate) const {
  return channels > 0 ? loopPeriod(samples.size() / std::size_t(channels), sampleRate, rate) : 0;
}

void AudioSource::declare(Fields& f) {
  f("clip", clip);
  f("volume", volume_);
  f("loop", loop);
  f("playOnAwake", playOnAwake);
}

void AudioSource::awake() {
  if (Engine* e = Engine::current()) {
    system_ = &e->audio();
    system_->add(this);
    for (Voice& v : voices_)  // started before the source woke (under an inactive parent)
      if (v.id == 0) v.id = system_->newVoiceId();
  }
  // Comes after system_ is set, so that the new voice gets its id at once.
  if (playOnAwake && clip) play();
}

void AudioSource::onDestroy() {
  if (Engine* e = Engine::current()) e->audio().remove(this);
}

void AudioSource::setVolume(float v) { volume_ = std::clamp(v, 0.f, 1.f); }

void AudioSource::startVoice(std::shared_ptr<AudioClip> c, float scale, bool oneShot) {
  trace::emit("sound",
              {{"clip", c->path}, {"object", object().path()}, {"oneshot", oneShot}, {"volume", volume_ * scale}});
  voices_.push_back({std::move(c), 0, scale, oneShot, 0, Time::frameCount(), system_ ? system_->newVoiceId() : 0});
}

// Restarts the main clip while one-shots keep sounding; stop ends both kinds.
void AudioSource::play() {
  std::erase_if(voices_, [](const Voice& v) { return !v.oneShot; });
  if (clip) startVoice(clip, 1, false);
}

void AudioSource::playOneShot(std::shared_ptr<AudioClip> c, float volumeScale) {
  if (c) startVoice(std::move(c), volumeScale, true);
}

void AudioSource::stop() { voices_.clear(); }

void AudioSource::advance(double dt) {
  // A voice started in this frame starts sounding now: its first samples are the next
  // ones mixed, not one frame's worth later.
  for (Voice& v : voices_) {
    if (v.startFrame == Time::frameCount()) continue;
    v.position += dt;
    v.elapsed += dt;
  }
  std::erase_if(voices_, [this](Voice& v) {
    if (v.position < v.clip->length) return false;
    // One-shots end even when the source loops. The length check keeps the subtraction below from
    // running forever on an empty clip. A 2 second clip at 2.3 goes on at 0.3.
    if (!v.oneShot && loop && v.clip->length > 0) {
      while (v.position >= v.clip->length) v.position -= v.clip->length;
      return false;
    }
    return true;
  });
}

void AudioSystem::remove(AudioSource* s) { std::erase(sources_, s); }

void AudioSystem::advance(double dt) {
  for (AudioSource* s : sources_)
    if (s->object().activeInHierarchy()) s->advance(dt);
}

namespace {
// Adds `frames` samples of one voice, from its clock on, to interleaved stereo.
void addVoice(float* out, int frames, int rate, const AudioSource::Voice& v, float gain, bool loop) {
  const AudioClip& c = *v.clip;
  const auto ch = std::size_t(c.channels);
  // Whole samples from the voice's clock: frame times are whole device samples.
  const auto first = std::size_t(std::max(0LL, std::llround(v.elapsed * rate)));
  const std::size_t period = loop ? c.loopFramesAt(rate) : 0;
  if (loop && period == 0) return;
  // A loop needs at most one period: with period 1000, first 2900 and 256 frames, this is
  // min(1000, 900 + 256) = 1000. Other voices need everything up to the end of this block.
  const std::size_t need = loop ? std::min(period, first % period + std::size_t(frames)) : first + std::size_t(frames);
  const std::vector<float>& data = c.samplesAt(rate, loop, need);
  const std::size_t n = data.size() / ch;
  for (int i = 0; i < frames; ++i) {
    const std::size_t k = loop ? (first + std::size_t(i)) % period : first + std::size_t(i);
    // Past the last sample, or where a conversion came up short, the voice adds nothing more.
    if (k >= n) break;
    const float l = data[k * ch];
    // Mono goes to both sides; of more than two channels only the first two are heard.
    const float r = ch > 1 ? data[k * ch + 1] : l;
    out[2 * i] += l * gain;
    out[2 * i + 1] += r * gain;
  }
}
}  // namespace

void AudioSystem::mix(float* out, int frames, int rate) const {
  std::fill(out, out + 2 * frames, 0.f);
  for (const AudioSource* s : sources_) {
    // Inactive sources are skipped here and in advance, so their voices pause and later resume in
    // place.
    if (!s->object().activeInHierarchy()) continue;
    for (const auto& v : s->voices()) {
      const AudioClip& c = *v.clip;
      // addVoice divides by the channel count, so a clip without channels must not reach it.
      if (c.sampleRate <= 0 || c.channels <= 0) continue;
      addVoice(out, frames, rate, v, s->volume() * v.volumeScale, !v.oneShot && s->loop && c.length > 0);
    }
  }
}

}  // namespace eng
