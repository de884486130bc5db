// The window's sound on the device's clock. The frame loop tells the mixer what the
// world's voices do (follow), and the audio thread mixes them from its own position in
// each clip (mix), so a slow frame delays a sound's start and never cuts or repeats what
// plays. The threads meet only in two lock-free queues: changes one way, ended voices the
// other; the audio thread neither waits nor allocates.
#pragma once

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/audio.h"

namespace desktop {

class DeviceMixer {
 public:
  explicit DeviceMixer(int sampleRate);
  ~DeviceMixer();
  DeviceMixer(const DeviceMixer&) = delete;
  DeviceMixer& operator=(const DeviceMixer&) = delete;

  // Frame loop, after each frame of `dt` seconds: starts what began, follows volumes, and
  // stops (with a short fade) what was stopped; a voice that reached its end plays on to
  // its last sample on the device.
  void follow(const eng::AudioSystem& audio, double dt);
  // Audio thread: the next `frames` frames of interleaved stereo.
  void mix(float* stereo, int frames);

  // Frame loop: voices the device still plays (started and not yet reported ended).
  std::size_t playing() const { return playing_.size(); }

 private:
  struct Clip;
  struct Command {
    enum class Kind { Start, Gain, Stop } kind;
    std::uint64_t serial;
    Clip* clip;
    std::size_t from;
    float gain;
  };
  struct Voice {  // the audio thread's own
    std::uint64_t serial;
    Clip* clip;
    std::size_t position;
    float gain, target;
    int fade;  // frames left of a stop's fade; -1 while not stopping
  };
  struct Live {  // a voice of the world, as the frame loop last saw it
    std::uint64_t serial;
    float gain;
    double position, length;
    bool loop, seen;
  };

  Clip* clipFor(const std::shared_ptr<eng::AudioClip>& c, bool loop);
  void send(const Command& c);
  void reportFailures();
  bool play(Voice& v, float* out, int frames);

  int rate_;
  boost::lockfree::spsc_queue<Command, boost::lockfree::capacity<1024>> commands_;
  boost::lockfree::spsc_queue<std::uint64_t, boost::lockfree::capacity<1024>> ended_;

  // Frame loop.
  std::uint64_t lastSerial_ = 0;
  std::map<std::uint64_t, Live> live_;      // by the world's voice id
  std::map<std::uint64_t, Clip*> playing_;  // by serial, until the device ends it
  std::map<std::pair<const eng::AudioClip*, bool>, std::unique_ptr<Clip>> clips_;
  std::deque<Command> backlog_;  // while the queue is full

  // Audio thread.
  std::vector<Voice> voices_;
  std::vector<std::uint64_t> unreported_;
};

}  // namespace desktop
