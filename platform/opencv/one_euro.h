#pragma once
// The One-Euro filter (Casiez, Roussel, Vogel 2012): a low-pass whose cut-off rises with
// the speed, so a still value stops jittering while a moving one does not lag.

namespace platform {

struct OneEuroParams {
  double minCutoff = 1.0;  // Hz, at rest
  double beta = 0.3;       // cut-off growth per unit of speed
  double derivativeCutoff = 1.0;
};

class OneEuroFilter {
 public:
  using Params = OneEuroParams;
  explicit OneEuroFilter(Params p = {}) : p_(p) {}
  // `dt` seconds since the previous sample (> 0); the first sample passes unchanged.
  double filter(double value, double dt);
  void reset() { started_ = false; }

 private:
  Params p_;
  bool started_ = false;
  double value_ = 0, derivative_ = 0;
};

}  // namespace platform
