// The mouse's pinch, the same in the window and in the browser: Ctrl-drag left or right,
// or turn the wheel, and two touches (fingers 0 and 1) stand on a horizontal line around
// the pointer and move apart or together. The left button without Ctrl stays the
// runtime's mouse pointer; the platform feeds it itself.
#pragma once

#include "engine/input.h"

namespace platform {

class MousePinch {
 public:
  static constexpr float Spread = 100;       // pixels from the pointer to each finger at the start
  static constexpr double WheelRest = 0.25;  // seconds without a wheel turn end the pinch

  // While active, fingers 0 and 1 are the pinch's.
  bool active() const { return active_; }
  // Each call feeds the runtime's input `in` between frames.
  // A left-button press at `p`: with Ctrl held (and no pointer held, no pinch going) it
  // begins a drag pinch; true when the press is the pinch's, not the pointer's.
  bool press(eng::Input& in, eng::Vec2 p, bool ctrl, bool pointerHeld);
  // A left-button release: true when it ended a drag pinch (it was not the pointer's).
  bool release(eng::Input& in, eng::Vec2 p);
  // The pointer moved to `p`.
  void move(eng::Input& in, eng::Vec2 p);
  // A wheel turn of `notches` (positive away from the user) at real time `now`, with the
  // pointer at `at`: begins or widens a wheel pinch, unless a button is held or a drag
  // pinch is going.
  void wheel(eng::Input& in, float notches, eng::Vec2 at, bool pointerHeld, double now);
  // Once a frame, before it: the wheel pinch moves from the frame after its fingers came
  // down, so the first turn reads as movement, and lifts once the wheel rests.
  void frame(eng::Input& in, double now);

 private:
  void place(eng::Input& in, float spread, bool down) const;
  void lift(eng::Input& in, float spread);

  bool active_ = false, byWheel_ = false, moved_ = false;
  eng::Vec2 center_{0};
  float startX_ = 0, spread_ = 0;
  double lastWheel_ = 0;
};

}  // namespace platform
