// The page's sound on the device's clock, as the desktop window's: a Web Audio context
// asks for its samples when it needs them and the desktop's DeviceMixer mixes them from
// WebAssembly memory; the frames last whole device samples. Browsers start a context
// suspended until the user touches the page: until then (and while the page is hidden)
// the frames mix into nothing, so the sounds go on with the world and the app runs silent
// without waiting. Wiring: the browser program makes one WebAudio after its engine, gives
// each frame the length frameTime(dt) returns, and calls follow() after the engine's
// frame; it links the library of platform/web/store_sound.cmake.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"

namespace desktop {
class DeviceMixer;
}

namespace web {

class WebAudio {
 public:
  // How the samples reach the context. Without WebAssembly threads an AudioWorklet cannot
  // read the mixer's memory, so it is fed blocks by message; a ScriptProcessorNode pulls
  // them on the page's own thread.
  enum class Output { Processor, Worklet };
  explicit WebAudio(Output output = Output::Worklet);
  ~WebAudio();
  WebAudio(const WebAudio&) = delete;
  WebAudio& operator=(const WebAudio&) = delete;

  // 0 when the page has no Web Audio: the app runs silent on the frame clock.
  int sampleRate() const { return rate_; }
  // The context plays: the user touched the page and it is not hidden.
  bool running() const;
  // Why there is no sound (empty while there is, or may be once the page is touched).
  const std::string& problem() const { return problem_; }

  // The frame's length in whole device samples; the rest is carried to the next frame.
  double frameTime(double dt);
  // After the engine's frame of frameTime(dt) seconds.
  void follow(const eng::AudioSystem& audio);

 private:
  int rate_ = 0;
  double carry_ = 0;
  int samples_ = 0;  // of the last frame
  std::unique_ptr<desktop::DeviceMixer> mixer_;
  std::vector<float> silent_;  // what the frames mix while nothing plays
  std::string problem_;
};

}  // namespace web
