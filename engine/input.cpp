#include "engine/input.h"

#include <algorithm>

namespace eng {

Key keyFromName(const std::string& n) {
  static const std::map<std::string, Key> names = {
      {"Escape", Key::Escape}, {"Back", Key::Escape},         {"Space", Key::Space}, {"Enter", Key::Enter},
      {"Return", Key::Enter},  {"Backspace", Key::Backspace}, {"Left", Key::Left},   {"Right", Key::Right},
      {"Up", Key::Up},         {"Down", Key::Down},           {"F1", Key::F1},       {"F2", Key::F2},
      {"F12", Key::F12}};
  auto it = names.find(n);
  return it == names.end() ? Key::Other : it->second;
}

void Input::mouseButton(int b, bool down) {
  if (b < 0 || b >= 3) return;
  pendingButtons_.push_back({b, down});
}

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

void Input::touchUp(int id, Vec2 p) {
  if (auto it = fingers_.find(id); it != fingers_.end()) {
    it->second.pos = p;
    it->second.ended = true;
  }
}

void Input::touchCancel(int id) {
  if (auto it = fingers_.find(id); it != fingers_.end()) it->second.canceled = true;
}

void Input::sample() {
  keysDown_.clear();
  for (Key k : pendingKeys_) keysDown_.insert(k);
  pendingKeys_.clear();
  keysHeld_ = keysHeldRaw_;
  for (Key k : keysDown_) keysHeld_.insert(k);

  for (int b = 0; b < 3; ++b) mouseDown_[b] = mouseUp_[b] = false;
  for (auto [b, down] : pendingButtons_) {
    if (down) {
      mouseDown_[b] = true;
      mouseHeld_[b] = true;
    } else {
      mouseUp_[b] = true;
      mouseHeld_[b] = false;
    }
  }
  pendingButtons_.clear();
  mouseDelta_ = mouseRaw_ - mouse_;
  mouse_ = mouseRaw_;
  scroll_ = scrollRaw_;
  scrollRaw_ = 0;

  touches_.clear();
  std::vector<int> gone;
  for (int id : fingerOrder_) {
    Finger& f = fingers_[id];
    Touch t;
    t.fingerId = id;
    t.position = f.pos;
    t.deltaPosition = f.began ? Vec2(0) : f.pos - f.lastPos;
    if (f.canceled) t.phase = TouchPhase::Canceled;
    else if (f.began) t.phase = TouchPhase::Began;  // a press and release in one frame shows its press first
    else if (f.ended) t.phase = TouchPhase::Ended;
    else if (t.deltaPosition != Vec2(0)) t.phase = TouchPhase::Moved;
    else t.phase = TouchPhase::Stationary;
    touches_.push_back(t);
    f.lastPos = f.pos;
    if (f.began && !f.canceled) f.began = false;
    else if (f.ended || f.canceled) gone.push_back(id);
  }
  for (int id : gone) {
    fingers_.erase(id);
    std::erase(fingerOrder_, id);
  }
}

}  // namespace eng
