// Sample-rate conversion of clips (libsamplerate's band-limited sinc converter), so that
// the mixer reads whole samples at the device rate and adds no images of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace eng {

// Device frames of one period of a loop of `frames` frames: its length rounded to a whole
// number of device samples (a pitch change below 1 / (2 x that number)).
std::size_t loopPeriod(std::size_t frames, int fromRate, int toRate);

// One clip converted to one rate, as far as the mixer has asked, in steps of a fixed
// size: the result is the same however far each request goes, and a conversion costs a
// step now and then instead of a stall when a long clip first plays. A loop converts to
// exactly one period that joins its own start without a seam, because the converter
// sees the loop wrapped around on both sides.
class ClipConversion {
 public:
  // `in` (interleaved) must outlive the conversion and stay unchanged.
  ClipConversion(const std::vector<float>& in, int channels, int fromRate, int toRate, bool loop);
  ~ClipConversion();
  ClipConversion(const ClipConversion&) = delete;
  ClipConversion& operator=(const ClipConversion&) = delete;

  // The converted samples, at least `frames` frames of them unless the clip (or the
  // loop's period) is shorter or the conversion failed.
  const std::vector<float>& upTo(std::size_t frames);
  bool finished() const { return finished_; }
  const std::string& error() const { return error_; }

 private:
  bool step();
  void fail(const std::string& why);

  struct State;
  std::unique_ptr<State> state_;
  const std::vector<float>* in_;
  std::vector<float> wrapped_;  // a loop with its wrap-around on both sides
  std::size_t channels_, read_ = 0, skip_ = 0, limit_ = 0;
  double ratio_ = 1;
  std::vector<float> out_, scratch_;
  bool finished_ = false;
  std::string error_;
};

}  // namespace eng
