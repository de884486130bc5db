#include "engine/resample.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace eng {

namespace {

// Images more than 120 dB down and 90 % of the band kept, at about a quarter of the cost
// of the best converter (bench_audio_mix).
constexpr int Converter = SRC_SINC_MEDIUM_QUALITY;
// Input frames per step: well under a millisecond of work.
constexpr std::size_t StepFrames = 1024;
// Input frames on each side that the converter's filter reaches, with room to spare, at
// a ratio of one; a smaller ratio stretches the filter over more input.
constexpr double FilterReach = 512;

}  // namespace

struct ClipConversion::State {
  SRC_STATE* src = nullptr;
  ~State() {
    if (src) src_delete(src);
  }
};

std::size_t loopPeriod(std::size_t frames, int fromRate, int toRate) {
  if (fromRate == toRate || fromRate <= 0 || toRate <= 0) return frames;
  return std::max<std::size_t>(1, std::size_t(std::llround(double(frames) * toRate / fromRate)));
}

ClipConversion::ClipConversion(const std::vector<float>& in, int channels, int fromRate, int toRate, bool loop)
    : state_(std::make_unique<State>()), in_(&in), channels_(std::size_t(std::max(channels, 1))) {
  const std::size_t n = in.size() / channels_;
  if (n == 0 && channels > 0) {
    finished_ = true;  // nothing to convert, and nothing wrong
    return;
  }
  if (channels <= 0 || fromRate <= 0 || toRate <= 0) {
    fail("not a clip: " + std::to_string(n) + " frames of " + std::to_string(channels) + " channels at " +
         std::to_string(fromRate) + " Hz");
    return;
  }
  ratio_ = double(toRate) / fromRate;
  limit_ = std::numeric_limits<std::size_t>::max();
  if (loop) {
    limit_ = loopPeriod(n, fromRate, toRate);
    ratio_ = double(limit_) / double(n);
    const std::size_t pad = std::size_t(std::ceil(FilterReach / std::min(ratio_, 1.0)));
    wrapped_.resize((n + 2 * pad) * channels_);
    for (std::size_t i = 0; i < n + 2 * pad; ++i)
      std::copy_n(in.begin() + std::ptrdiff_t((i + n - pad % n) % n * channels_), channels_,
                  wrapped_.begin() + std::ptrdiff_t(i * channels_));
    in_ = &wrapped_;
    // Any period inside the steady part would do; this one starts where the padding ends.
    skip_ = std::size_t(std::ceil(double(pad) * ratio_));
  }
  if (!src_is_valid_ratio(ratio_)) {
    fail("cannot convert from " + std::to_string(fromRate) + " to " + std::to_string(toRate) + " Hz");
    return;
  }
  int err = 0;
  state_->src = src_new(Converter, channels, &err);
  if (!state_->src) fail(src_strerror(err));
  scratch_.resize((std::size_t(std::ceil(double(StepFrames) * ratio_)) + 16) * channels_);
  // Room for all of it at once: a conversion read on an audio thread never reallocates.
  const std::size_t expected = loop ? limit_ : std::size_t(std::ceil(double(n) * ratio_)) + 2 * StepFrames;
  out_.reserve(expected * channels_);
}

ClipConversion::~ClipConversion() = default;

void ClipConversion::fail(const std::string& why) {
  error_ = why;
  finished_ = true;
}

const std::vector<float>& ClipConversion::upTo(std::size_t frames) {
  while (!finished_ && out_.size() / channels_ < std::min(frames, limit_) && step()) {
  }
  return out_;
}

// One call of the converter on the next input frames; false once nothing more comes.
bool ClipConversion::step() {
  const std::size_t total = in_->size() / channels_;
  const std::size_t count = std::min(StepFrames, total - read_);
  SRC_DATA d{};
  d.data_in = in_->data() + read_ * channels_;
  d.input_frames = long(count);
  d.data_out = scratch_.data();
  d.output_frames = long(scratch_.size() / channels_);
  d.end_of_input = read_ + count == total;
  d.src_ratio = ratio_;
  if (const int e = src_process(state_->src, &d); e != 0) {
    fail(src_strerror(e));
    return false;
  }
  if (d.input_frames_used == 0 && d.output_frames_gen == 0 && !d.end_of_input) {
    fail("the converter took no input");
    return false;
  }
  read_ += std::size_t(d.input_frames_used);
  std::size_t made = std::size_t(d.output_frames_gen), from = 0;
  const std::size_t dropped = std::min(made, skip_);
  skip_ -= dropped;
  from += dropped;
  const std::size_t room = limit_ - out_.size() / channels_;
  const std::size_t keep = std::min(made - from, room);
  out_.insert(out_.end(), scratch_.begin() + std::ptrdiff_t(from * channels_),
              scratch_.begin() + std::ptrdiff_t((from + keep) * channels_));
  const bool ended = (d.end_of_input && made == 0) || out_.size() / channels_ >= limit_;
  if (ended) {
    finished_ = true;
    state_.reset();
    if (limit_ != std::numeric_limits<std::size_t>::max() && out_.size() / channels_ < limit_)
      error_ = "the converter gave too few samples for the loop";
  }
  return !ended;
}

}  // namespace eng
