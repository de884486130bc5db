// Frame clock. The platform advances it once per frame (a fixed step when headless).
#pragma once

namespace eng {

class Time {
 public:
  static double time() { return state().time; }                      // scaled seconds at the start of this frame
  static float deltaTime() { return state().delta; }                 // scaled seconds since the previous frame
  static double preciseDeltaTime() { return state().preciseDelta; }  // the same, unrounded
  static long long frameCount() { return state().frame; }
  static float timeScale() { return state().scale; }
  static void setTimeScale(float s) { state().scale = s; }

  // Runtime use: start a new frame that lasts `realDelta` seconds.
  static void advance(double realDelta) {
    auto& s = state();
    const double d = realDelta * s.scale;  // summed in double so virtual time stays exact
    s.delta = float(d);
    s.preciseDelta = d;
    s.time += d;
    ++s.frame;
  }
  static void reset() { state() = State{}; }

 private:
  struct State {
    double time = 0;
    float delta = 0;
    double preciseDelta = 0;
    long long frame = 0;
    float scale = 1;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace eng
