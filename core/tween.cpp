/*
 * Coroutine tweens that change an image's alpha or an object's position or scale once per frame,
 * until a progress value advanced by frame time over duration reaches its end. Each holds its
 * target through a Ref and fetches it again at every step, since the target may be destroyed
 * between frames.
 */
#include "core/tween.h"

#include "engine/object.h"
#include "engine/ref.h"
#include "engine/time.h"
#include "engine/ui.h"

namespace {
// A target that is gone, or on its way out at the end of this frame.
template <class T>
T* alive(const eng::Ref<T>& r) {
  T* p = r.get();
  return p;
}
}  // namespace

eng::Routine FadeAction::FadeIn(float duration, eng::Image* image) {
  eng::Ref<eng::Image> ref(image);
  if (!ref) co_return;
  const float rate = 1.0f / duration;
  // Captured once, so red, green and blue set elsewhere during the fade are overwritten.
  const eng::Color c = ref->color;
  float t = 0;
  while (t < 1) {
    t += eng::Time::deltaTime() * rate;
    eng::Image* img = alive(ref);
    if (!img) co_return;
    img->color = {c.r, c.g, c.b, t};
    co_await eng::nextFrame();
  }
  // The last step can overshoot, as 0.95 plus 0.1 gives 1.05, so alpha is settled at exactly 1
  // here.
  if (eng::Image* img = alive(ref)) img->color = {c.r, c.g, c.b, 1};
}

eng::Routine FadeAction::FadeOut(float duration, eng::Image* image) {
  eng::Ref<eng::Image> ref(image);
  if (!ref) co_return;
  const float rate = 1.0f / duration;
  const eng::Color c = ref->color;
  float t = 1;
  while (t > 0) {
    t -= eng::Time::deltaTime() * rate;
    eng::Image* img = alive(ref);
    if (!img) co_return;
    img->color = {c.r, c.g, c.b, t};
    co_await eng::nextFrame();
  }
  if (eng::Image* img = alive(ref)) img->color = {c.r, c.g, c.b, 0};
}

eng::Routine MoveAction::MoveBy(float duration, eng::Vec3 moveDiff, eng::Object* transform) {
  eng::Ref<eng::Object> ref(transform);
  if (!ref) co_return;
  const float rate = 1.0f / duration;
  const eng::Vec3 p1 = ref->localPosition() + moveDiff;
  float t = 0;
  while (t < 1) {
    t += eng::Time::deltaTime() * rate;
    eng::Object* o = alive(ref);
    if (!o) co_return;
    // Steps compound: at t 0.5 the eased value is 0.5, which covers half of the distance left, not
    // half of the whole. The last step has t of 1 or more and so reaches the goal.
    o->setLocalPosition(tween::lerp(o->localPosition(), p1, tween::smoothstep(t)));
    co_await eng::nextFrame();
  }
}

eng::Routine ScaleAction::ScaleTo(float duration, eng::Vec3 scale, eng::Object* transform) {
  eng::Ref<eng::Object> ref(transform);
  if (!ref) co_return;
  const float rate = 1.0f / duration;
  float t = 0;
  while (t < 1) {
    t += eng::Time::deltaTime() * rate;
    eng::Object* o = alive(ref);
    if (!o) co_return;
    o->setLocalScale(tween::lerp(o->localScale(), scale, tween::smoothstep(t)));
    co_await eng::nextFrame();
  }
}
