// Audio clips and sources. A source plays its clip, or any number of overlapping
// one-shots, and counts as playing while any of them sounds. Voices advance with the
// frame clock, so headless runs are exact; a platform mixer reads the same voices.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/component_registry.h"
#include "engine/object.h"
#include "engine/resample.h"

namespace eng {

class AudioSystem;

struct AudioClip {
  std::string path;
  int sampleRate = 0, channels = 0;
  std::vector<float> samples;                                       // interleaved
  float length = 0;                                                 // seconds
  static std::shared_ptr<AudioClip> load(const std::string& path);  // WAV, OGG

  // The samples at `rate`, at least `frames` frames of them unless the clip is shorter:
  // converted as far as needed and kept with the clip (the samples above must not change
  // once it plays). A looping clip is converted to one seamless period of
  // loopFramesAt(rate) frames. Fewer (or none) when the rate cannot be converted.
  const std::vector<float>& samplesAt(int rate, bool loop, std::size_t frames) const;
  std::size_t loopFramesAt(int rate) const;

 private:
  mutable std::map<std::pair<int, bool>, std::unique_ptr<ClipConversion>> converted_;
};

class AudioSource : public Behaviour {
 public:
  ENG_TYPE(AudioSource)
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool playOnAwake = false;

  struct Voice {
    std::shared_ptr<AudioClip> clip;
    double position = 0;  // seconds into the clip
    float volumeScale = 1;
    bool oneShot = false;
    double elapsed = 0;  // seconds since it started, across loops: the mixer's clock
    long long startFrame = 0;
    std::uint64_t id = 0;  // one per voice of the world, so a device mixer can follow it
  };

  void declare(Fields& f) override;
  void awake() override;
  void onDestroy() override;
  float volume() const { return volume_; }
  void setVolume(float v);
  void play();
  void playOneShot(std::shared_ptr<AudioClip> c, float volumeScale = 1);
  void stop();
  bool isPlaying() const { return !voices_.empty(); }
  const std::vector<Voice>& voices() const { return voices_; }
  void advance(double dt);

 private:
  void startVoice(std::shared_ptr<AudioClip> c, float scale, bool oneShot);
  float volume_ = 1;
  std::vector<Voice> voices_;
  AudioSystem* system_ = nullptr;  // the world's, from awake on
};

// Every source of the running world, for the frame step and the platform mixer.
class AudioSystem {
 public:
  void add(AudioSource* s) { sources_.push_back(s); }
  std::uint64_t newVoiceId() { return ++lastVoice_; }
  void remove(AudioSource* s);
  void advance(double dt);
  // Mixes what the voices play from their current positions into interleaved stereo,
  // whole samples of each clip converted to `sampleRate`: the same positions give the
  // same samples, and a frame of n samples later the mix goes on where it stopped.
  void mix(float* stereo, int frames, int sampleRate) const;
  const std::vector<AudioSource*>& sources() const { return sources_; }

 private:
  std::vector<AudioSource*> sources_;
  std::uint64_t lastVoice_ = 0;
};

}  // namespace eng
