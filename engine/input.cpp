/*
 * Raw platform events collect between frames, and sample turns them into a view that stays fixed
 * for one frame. Finger state lives on across frames in fingers_, while fingerOrder_ sets the
 * order of listing. The left mouse button runs through the same sampleFinger logic as a finger.
 * dispatchPointers and pinchCloser read only the sampled view, so sample has to run before them.
 */
#include "engine/input.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace eng {

// The match is exact and case sensitive: "escape" gives Key::Other, as does an unknown name.
Key keyFromName(const std::string& n) {
  static const std::map<std::string, Key> names = {
      {"Escape", Key::Escape}, {"Back", Key::Escape},         {"Space", Key::Space}, {"Enter", Key::Enter},
      {"Return", Key::Enter},  {"Backspace", Key::Backspace}, {"Left", Key::Left},   {"Right", Key::Right},
      {"Up", Key::Up},         {"Down", Key::Down},           {"F1", Key::F1},       {"F2", Key::F2},
      {"F12", Key::F12}};
  auto it = names.find(n);
  return it == names.end() ? Key::Other : it->second;
}

// Changes are queued, not applied, so a click shorter than a frame is kept: down and up between
// two samples set both mouseDown_ and mouseUp_ and leave mouseHeld_ false.
void Input::mouseButton(int b, bool down) {
  if (b < 0 || b >= 3) return;
  pendingButtons_.push_back({b, down});
}

// An id that is reused replaces the old finger and goes to the end of the order; the erase keeps
// it from being listed twice.
void Input::touchDown(int id, Vec2 p) {
  Finger f;
  f.pos = f.lastPos = p;
  f.began = true;
  fingers_[id] = f;
  std::erase(fingerOrder_, id);
  fingerOrder_.push_back(id);
}

void Input::touchMove(int id, Vec2 p) {
  if (auto it = fingers_.find(id); it != fingers_.end()) it->second.pos = p;
}

// Only marks the finger. It stays in fingers_ until sample has reported its end.
void Input::touchUp(int id, Vec2 p) {
  if (auto it = fingers_.find(id); it != fingers_.end()) {
    it->second.pos = p;
    it->second.ended = true;
  }
}

void Input::touchCancel(int id) {
  if (auto it = fingers_.find(id); it != fingers_.end()) it->second.canceled = true;
}

// Cancelling outranks every other phase. Otherwise a tap within one frame gives Began now and
// Ended at the next sample, which is why began is cleared and false returned. A finger pressed at
// x 10 and moved to 14 before its first sample begins at 14 with no movement.
bool Input::sampleFinger(int id, Finger& f, Touch& t) {
  t.fingerId = id;
  t.position = f.pos;
  t.deltaPosition = f.began ? Vec2(0) : f.pos - f.lastPos;
  if (f.canceled) t.phase = TouchPhase::Canceled;
  else if (f.began) t.phase = TouchPhase::Began;  // a press and release in one frame shows its press first
  else if (f.ended) t.phase = TouchPhase::Ended;
  else if (t.deltaPosition != Vec2(0)) t.phase = TouchPhase::Moved;
  else t.phase = TouchPhase::Stationary;
  f.lastPos = f.pos;
  if (f.began && !f.canceled) {
    f.began = false;
    return false;
  }
  return f.ended || f.canceled;
}

void Input::sampleMouseButtons() {
  for (int b = 0; b < 3; ++b) mouseDown_[b] = mouseUp_[b] = false;
  for (auto [b, down] : pendingButtons_) {
    (down ? mouseDown_ : mouseUp_)[b] = true;
    mouseHeld_[b] = down;
    if (b != 0) continue;
    if (down && !mouseFinger_) {
      mouseFinger_ = Finger{};
      mouseFinger_->lastPos = mouseRaw_;
      mouseFinger_->began = true;
    } else if (!down && mouseFinger_) {
      mouseFinger_->ended = true;
    }
  }
  pendingButtons_.clear();
  // Set after the queue is handled, so the finger reports the newest mouse position.
  if (mouseFinger_) mouseFinger_->pos = mouseRaw_;
}

void Input::sample() {
  keysDown_.clear();
  for (Key k : pendingKeys_) keysDown_.insert(k);
  pendingKeys_.clear();
  keysHeld_ = keysHeldRaw_;
  // A key pressed and released between two frames is already gone from keysHeldRaw_. Adding it
  // here keeps getKey true in the frame where getKeyDown is.
  for (Key k : keysDown_) keysHeld_.insert(k);

  sampleMouseButtons();
  // The movement needs the last frame's mouse_, so it is taken before that is overwritten.
  mouseDelta_ = mouseRaw_ - mouse_;
  mouse_ = mouseRaw_;
  scroll_ = scrollRaw_;
  scrollRaw_ = 0;

  touches_.clear();
  // Finished ids are collected first, because erasing from fingerOrder_ inside the loop would
  // invalidate its iterators.
  std::vector<int> gone;
  for (int id : fingerOrder_) {
    Touch t;
    if (sampleFinger(id, fingers_[id], t)) gone.push_back(id);
    touches_.push_back(t);
  }
  for (int id : gone) {
    fingers_.erase(id);
    std::erase(fingerOrder_, id);
  }
  pointers_ = touches_;
  if (mouseFinger_) {
    Touch t;
    const bool done = sampleFinger(MousePointer, *mouseFinger_, t);
    pointers_.push_back(t);
    if (done) mouseFinger_.reset();
  }
}

void dispatchPointers(const Input& in, const PointerGestures& g) {
  const int n = in.pointerCount();
  if (n == 2) {
    if (g.two) g.two();
  } else if (n == 1) {
    const Touch& t = in.getPointer(0);
    switch (t.phase) {
      case TouchPhase::Began:
        if (g.began) g.began(t.position);
        break;
      case TouchPhase::Moved:
        // Only sideways movement is compared: with minMoveX 5, a delta of (3, 40) is ignored. The
        // default of -1 lets even a purely vertical move through.
        if (g.moved && std::fabs(t.deltaPosition.x) > g.minMoveX) g.moved(t.deltaPosition);
        break;
      case TouchPhase::Ended:
        if (g.ended) g.ended(t.position);
        break;
      default: break;
    }
  } else if (n >= 3) {
    log("Currently does not support Input with " + std::to_string(n) + " touches");
  }
}

// Needs at least two pointers, since getPointer does not check its index. Subtracting each delta
// gives the earlier positions: a gap that shrinks from 100 to 80 returns 20.
float pinchCloser(const Input& in) {
  const Touch& t0 = in.getPointer(0);
  const Touch& t1 = in.getPointer(1);
  const float previous = glm::length((t0.position - t0.deltaPosition) - (t1.position - t1.deltaPosition));
  return previous - glm::length(t0.position - t1.position);
}

}  // namespace eng
