/*
 * Smooths one value over time, letting its smoothed speed set the low-pass cut-off.
 */
#include "platform/opencv/one_euro.h"

#include <cmath>

namespace platform {

namespace {

double alpha(double cutoff, double dt) {
  const double tau = 1.0 / (2.0 * 3.14159265358979323846 * cutoff);
  // At 1 Hz and dt 1/30 s, tau is 0.159 and the weight about 0.17.
  return 1.0 / (1.0 + tau / dt);
}

}  // namespace

double OneEuroFilter::filter(double value, double dt) {
  // Written as !(dt > 0) so that a NaN dt also restarts the filter.
  if (!started_ || !(dt > 0)) {
    started_ = true;
    value_ = value;
    derivative_ = 0;
    return value;
  }
  const double d = (value - value_) / dt;
  derivative_ += alpha(p_.derivativeCutoff, dt) * (d - derivative_);
  const double cutoff = p_.minCutoff + p_.beta * std::fabs(derivative_);
  value_ += alpha(cutoff, dt) * (value - value_);
  return value_;
}

}  // namespace platform
