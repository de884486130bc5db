/*
 * Turns mouse input into two touches at equal distances left and right of a fixed centre. A drag
 * follows the pointer directly, while a wheel pinch only collects its spread in wheel() and is
 * moved and ended by frame().
 */
#include "platform/pointer/mouse_pinch.h"

#include <algorithm>

namespace platform {

void MousePinch::place(eng::Input& in, float spread, bool down) const {
  const eng::Vec2 a = center_ - eng::Vec2(spread, 0), b = center_ + eng::Vec2(spread, 0);
  if (down) {
    in.touchDown(0, a);
    in.touchDown(1, b);
  } else {
    in.touchMove(0, a);
    in.touchMove(1, b);
  }
}

void MousePinch::lift(eng::Input& in, float spread) {
  in.touchUp(0, center_ - eng::Vec2(spread, 0));
  in.touchUp(1, center_ + eng::Vec2(spread, 0));
  active_ = byWheel_ = moved_ = false;
}

bool MousePinch::press(eng::Input& in, eng::Vec2 p, bool ctrl, bool pointerHeld) {
  if (!ctrl || active_ || pointerHeld) return false;
  active_ = true;
  byWheel_ = false;
  center_ = p;
  startX_ = p.x;
  spread_ = Spread;
  place(in, Spread, true);
  return true;
}

bool MousePinch::release(eng::Input& in, eng::Vec2 p) {
  if (!active_ || byWheel_) return false;
  // The spread is 100 plus the way dragged: 30 pixels right give 130, 150 left would give -50 and
  // stop at 10, so the fingers never meet or cross.
  lift(in, std::max(10.f, Spread + (p.x - startX_)));
  return true;
}

void MousePinch::move(eng::Input& in, eng::Vec2 p) {
  if (active_ && !byWheel_) place(in, std::max(10.f, Spread + (p.x - startX_)), false);
}

void MousePinch::wheel(eng::Input& in, float notches, eng::Vec2 at, bool pointerHeld, double now) {
  if (pointerHeld || (active_ && !byWheel_)) return;
  if (!active_) {
    active_ = true;
    byWheel_ = true;
    moved_ = false;
    center_ = at;
    spread_ = Spread;
    place(in, Spread, true);
  }
  // One notch is 15 pixels per finger: two notches from the start give 130.
  spread_ = std::clamp(spread_ + notches * 15.f, 10.f, 2000.f);
  lastWheel_ = now;
}

void MousePinch::frame(eng::Input& in, double now) {
  if (!active_ || !byWheel_) return;
  // Skipped in the first frame, which leaves the fingers at their starting spread.
  if (moved_) place(in, spread_, false);
  moved_ = true;
  if (now - lastWheel_ > WheelRest) lift(in, spread_);
}

}  // namespace platform
