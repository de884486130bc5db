#include "platform/web/web_audio.h"

#include <emscripten.h>

#include <cmath>

#include "platform/desktop/device_mixer.h"

extern "C" {
int sorvik_web_audio_open(int worklet);
void sorvik_web_audio_attach(desktop::DeviceMixer* mixer);
void sorvik_web_audio_close();
int sorvik_web_audio_pulling();
void sorvik_web_audio_frame();

// The context's node asks for `frames` frames of interleaved stereo.
EMSCRIPTEN_KEEPALIVE void sorvik_web_audio_mix(desktop::DeviceMixer* mixer, float* stereo, int frames) {
  mixer->mix(stereo, frames);
}
}

namespace web {

WebAudio::WebAudio(Output output) {
  const int rate = sorvik_web_audio_open(output == Output::Worklet);
  if (rate <= 0) {
    problem_ = "this browser has no Web Audio; running silent";
    return;
  }
  rate_ = rate;
  mixer_ = std::make_unique<desktop::DeviceMixer>(rate);
  sorvik_web_audio_attach(mixer_.get());
}

WebAudio::~WebAudio() {
  if (mixer_) sorvik_web_audio_close();  // before the mixer and its clips go
}

bool WebAudio::running() const { return mixer_ && sorvik_web_audio_pulling(); }

double WebAudio::frameTime(double dt) {
  if (!mixer_) return dt;
  const double exact = dt * rate_ + carry_;
  samples_ = int(exact);
  carry_ = exact - samples_;
  return double(samples_) / rate_;
}

void WebAudio::follow(const eng::AudioSystem& audio) {
  if (!mixer_) return;
  mixer_->follow(audio, double(samples_) / rate_);
  if (sorvik_web_audio_pulling()) {
    sorvik_web_audio_frame();
    return;
  }
  // Nobody plays yet (or the page is hidden): the frame's samples go by unheard, so what
  // plays when the sound starts is what the world plays then.
  silent_.resize(2 * std::size_t(samples_));
  if (samples_ > 0) mixer_->mix(silent_.data(), samples_);
}

}  // namespace web
