// Frame clock. The engine advances its own once per frame (a fixed step when headless);
// `Time` reads the one of the engine that runs.
#pragma once

namespace eng {

struct FrameClock {
  double time = 0;  // summed in double so virtual time stays exact
  float delta = 0;
  double preciseDelta = 0;
  long long frame = 0;
  float scale = 1;

  // Starts a new frame that lasts `realDelta` seconds.
  void advance(double realDelta) {
    const double d = realDelta * scale;
    delta = float(d);
    preciseDelta = d;
    time += d;
    ++frame;
  }
};

class Time {
 public:
  static double time() { return clock().time; }                      // scaled seconds at the start of this frame
  static float deltaTime() { return clock().delta; }                 // scaled seconds since the previous frame
  static double preciseDeltaTime() { return clock().preciseDelta; }  // the same, unrounded
  static long long frameCount() { return clock().frame; }
  static float timeScale() { return clock().scale; }
  static void setTimeScale(float s) { clock().scale = s; }

 private:
  static FrameClock& clock();  // the running engine's (engine.cpp)
};

}  // namespace eng
