#include "platform/desktop/device_mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/resample.h"

namespace desktop {

namespace {
// A stopped voice fades out over 5 ms instead of breaking off mid-wave.
constexpr int StopFadeFrames = 240;
// Voices the audio thread can hold; its list never grows while it mixes.
constexpr std::size_t MaxVoices = 256;
}  // namespace

// A clip at the device's rate. The frame loop makes it (the conversion's set-up
// allocates); after that only the audio thread reads and converts it, as far as it plays.
struct DeviceMixer::Clip {
  std::shared_ptr<eng::AudioClip> source;
  bool loop = false;
  std::size_t period = 0;                           // a loop's frames at the device rate
  std::unique_ptr<eng::ClipConversion> conversion;  // none at the device's own rate
  int users = 0;                                    // frame loop: device voices on it
  std::atomic<bool> failed{false};                  // set by the audio thread
  bool reported = false;

  // Audio thread: the samples, at least `frames` frames unless the clip is shorter.
  const std::vector<float>& upTo(std::size_t frames) {
    if (!conversion) return source->samples;
    const std::vector<float>& out = conversion->upTo(frames);
    if (!conversion->error().empty()) failed = true;  // its error is read after this
    return out;
  }
};

DeviceMixer::DeviceMixer(int sampleRate) : rate_(sampleRate) {
  voices_.reserve(MaxVoices);
  unreported_.reserve(MaxVoices);
}

DeviceMixer::~DeviceMixer() = default;

DeviceMixer::Clip* DeviceMixer::clipFor(const std::shared_ptr<eng::AudioClip>& c, bool loop) {
  auto& slot = clips_[{c.get(), loop}];
  if (slot) return slot.get();
  slot = std::make_unique<Clip>();
  slot->source = c;
  slot->loop = loop;
  if (c->sampleRate != rate_) {
    slot->conversion = std::make_unique<eng::ClipConversion>(c->samples, c->channels, c->sampleRate, rate_, loop);
    if (!slot->conversion->error().empty()) slot->failed = true;
  }
  slot->period = loop ? c->loopFramesAt(rate_) : 0;
  return slot.get();
}

void DeviceMixer::send(const Command& c) {
  // Order matters (a stop after its start): once anything waits, everything waits.
  if (!backlog_.empty() || !commands_.push(c)) backlog_.push_back(c);
}

void DeviceMixer::reportFailures() {
  for (auto& [key, clip] : clips_)
    if (clip->failed && !clip->reported) {
      clip->reported = true;
      eng::log("sound \"" + clip->source->path + "\" at " + std::to_string(rate_) +
               " Hz: " + clip->conversion->error());
    }
}

void DeviceMixer::follow(const eng::AudioSystem& audio, double dt) {
  while (!backlog_.empty() && commands_.push(backlog_.front())) backlog_.pop_front();
  std::uint64_t serial = 0;
  while (ended_.pop(serial)) {
    auto it = playing_.find(serial);
    if (it == playing_.end()) continue;
    Clip* clip = it->second;
    playing_.erase(it);
    if (--clip->users == 0) clips_.erase({clip->source.get(), clip->loop});
  }
  reportFailures();

  for (auto& [id, live] : live_) live.seen = false;
  for (const eng::AudioSource* s : audio.sources()) {
    if (!s->object().activeInHierarchy()) continue;  // silent and held, as the world mixes it
    for (const auto& v : s->voices()) {
      const eng::AudioClip& c = *v.clip;
      if (c.sampleRate <= 0 || c.channels <= 0 || v.id == 0) continue;
      const bool loop = !v.oneShot && s->loop && c.length > 0;
      const float gain = s->volume() * v.volumeScale;
      auto it = live_.find(v.id);
      if (it == live_.end()) {
        Clip* clip = clipFor(v.clip, loop);
        if (loop && clip->period == 0) continue;
        auto from = std::size_t(std::max(0LL, std::llround(v.elapsed * rate_)));
        if (loop) from %= clip->period;
        const std::uint64_t serial = ++lastSerial_;
        ++clip->users;
        playing_[serial] = clip;
        send({Command::Kind::Start, serial, clip, from, gain});
        it = live_.emplace(v.id, Live{serial, gain, 0, c.length, loop, false}).first;
      } else if (it->second.gain != gain) {
        it->second.gain = gain;
        if (playing_.count(it->second.serial)) send({Command::Kind::Gain, it->second.serial, nullptr, 0, gain});
      }
      it->second.position = v.position;
      it->second.seen = true;
    }
  }
  // A voice that reached its end in this frame plays on to its end on the device, which
  // runs behind the frames; any other that went was stopped.
  for (auto it = live_.begin(); it != live_.end();) {
    const Live& l = it->second;
    if (l.seen) {
      ++it;
      continue;
    }
    const bool ended = !l.loop && l.position + dt >= l.length - 1e-9;
    if (!ended && playing_.count(l.serial)) send({Command::Kind::Stop, l.serial, nullptr, 0, 0});
    it = live_.erase(it);
  }
}

// Adds one voice's next frames; false once it has ended.
bool DeviceMixer::play(Voice& v, float* out, int frames) {
  Clip& c = *v.clip;
  const auto ch = std::size_t(c.source->channels);
  const std::size_t need =
      c.loop ? std::min(c.period, v.position % c.period + std::size_t(frames)) : v.position + std::size_t(frames);
  const std::vector<float>& data = c.upTo(need);
  const std::size_t n = data.size() / ch;
  const float step = (v.target - v.gain) / float(frames);
  for (int i = 0; i < frames; ++i) {
    if (v.fade == 0) return false;
    std::size_t k = v.position;
    if (c.loop) k %= c.period;
    if (k >= n) return false;
    float g = v.gain + step * float(i);
    if (v.fade > 0) g *= float(v.fade--) / float(StopFadeFrames);
    const float l = data[k * ch];
    const float r = ch > 1 ? data[k * ch + 1] : l;
    out[2 * i] += l * g;
    out[2 * i + 1] += r * g;
    ++v.position;
    if (c.loop && v.position >= c.period) v.position -= c.period;
  }
  v.gain = v.target;
  return v.fade != 0;
}

void DeviceMixer::mix(float* out, int frames) {
  std::fill(out, out + 2 * std::ptrdiff_t(frames), 0.f);
  Command c{};
  while (commands_.pop(c)) {
    if (c.kind == Command::Kind::Start) {
      if (voices_.size() < MaxVoices) voices_.push_back({c.serial, c.clip, c.from, c.gain, c.gain, -1});
      else unreported_.push_back(c.serial);  // no room: it ends before it starts
      continue;
    }
    for (Voice& v : voices_) {
      if (v.serial != c.serial) continue;
      if (c.kind == Command::Kind::Gain) v.target = c.gain;
      else if (v.fade < 0) v.fade = StopFadeFrames;
    }
  }
  for (std::size_t i = 0; i < voices_.size();) {
    if (play(voices_[i], out, frames)) {
      ++i;
      continue;
    }
    unreported_.push_back(voices_[i].serial);
    voices_[i] = voices_.back();
    voices_.pop_back();
  }
  while (!unreported_.empty() && ended_.push(unreported_.back())) unreported_.pop_back();
  for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

}  // namespace desktop
