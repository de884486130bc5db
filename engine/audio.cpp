#include "engine/audio.h"

#include <algorithm>

#include "engine/decode/audio.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/resources.h"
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

void AudioSource::declare(Fields& f) {
  f("clip", clip);
  f("volume", volume_);
  f("loop", loop);
  f("playOnAwake", playOnAwake);
}

void AudioSource::awake() {
  if (Engine* e = Engine::current()) e->audio().add(this);
  if (playOnAwake && clip) play();
}

void AudioSource::onDestroy() {
  if (Engine* e = Engine::current()) e->audio().remove(this);
}

void AudioSource::setVolume(float v) { volume_ = std::clamp(v, 0.f, 1.f); }

void AudioSource::startVoice(std::shared_ptr<AudioClip> c, float scale, bool oneShot) {
  trace::emit("sound",
              {{"clip", c->path}, {"object", object().path()}, {"oneshot", oneShot}, {"volume", volume_ * scale}});
  voices_.push_back({std::move(c), 0, scale, oneShot});
}

void AudioSource::play() {
  std::erase_if(voices_, [](const Voice& v) { return !v.oneShot; });
  if (clip) startVoice(clip, 1, false);
}

void AudioSource::playOneShot(std::shared_ptr<AudioClip> c, float volumeScale) {
  if (c) startVoice(std::move(c), volumeScale, true);
}

void AudioSource::stop() { voices_.clear(); }

void AudioSource::advance(double dt) {
  for (Voice& v : voices_) v.position += dt;
  std::erase_if(voices_, [this](Voice& v) {
    if (v.position < v.clip->length) return false;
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

void AudioSystem::mix(float* out, int frames, int rate) const {
  std::fill(out, out + 2 * frames, 0.f);
  for (const AudioSource* s : sources_) {
    if (!s->object().activeInHierarchy()) continue;
    for (const auto& v : s->voices()) {
      const AudioClip& c = *v.clip;
      if (c.sampleRate <= 0 || c.channels <= 0) continue;
      const float gain = s->volume() * v.volumeScale;
      const std::size_t n = c.samples.size() / c.channels;
      for (int i = 0; i < frames; ++i) {
        double t = v.position + double(i) / rate;
        if (!v.oneShot && s->loop && c.length > 0) t = std::fmod(t, double(c.length));
        const auto k = std::size_t(t * c.sampleRate);
        if (k >= n) break;
        const float l = c.samples[k * c.channels];
        const float r = c.channels > 1 ? c.samples[k * c.channels + 1] : l;
        out[2 * i] += l * gain;
        out[2 * i + 1] += r * gain;
      }
    }
  }
}

}  // namespace eng
