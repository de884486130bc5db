// Input of the current frame: keys, the mouse and touches. The platform feeds raw state
// between frames; `sample` turns it into this frame's view (phases and movement).
//
// Screens and the UI follow pointers: every touch, and the left mouse button as one more
// touch while it is held, with the same phases and movement. The first pointer is the
// primary one: the first touch or, without touches, the mouse. A platform reports a plain
// mouse as the mouse, never as a finger.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/math.h"

namespace eng {

// The device back key arrives as Escape.
enum class Key { Escape, Space, Enter, Backspace, Left, Right, Up, Down, F1, F2, F12, Other };
Key keyFromName(const std::string& name);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position{0};
  Vec2 deltaPosition{0};
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // Queries of this frame.
  bool getKeyDown(Key k) const { return keysDown_.count(k) > 0; }
  bool getKey(Key k) const { return keysHeld_.count(k) > 0; }
  bool getMouseButtonDown(int b) const { return b >= 0 && b < 3 && mouseDown_[b]; }
  bool getMouseButtonUp(int b) const { return b >= 0 && b < 3 && mouseUp_[b]; }
  bool getMouseButton(int b) const { return b >= 0 && b < 3 && mouseHeld_[b]; }
  Vec2 mousePosition() const { return mouse_; }
  Vec2 mouseDelta() const { return mouseDelta_; }
  float mouseScroll() const { return scroll_; }
  int touchCount() const { return int(touches_.size()); }
  const Touch& getTouch(int i) const { return touches_[i]; }
  const std::vector<Touch>& touches() const { return touches_; }
  // The touches, then the left mouse button as a touch with this id.
  static constexpr int MousePointer = -1;
  int pointerCount() const { return int(pointers_.size()); }
  const Touch& getPointer(int i) const { return pointers_[i]; }
  const std::vector<Touch>& pointers() const { return pointers_; }

  // Platform feed, between frames.
  void keyPressed(Key k) {
    pendingKeys_.push_back(k);
    keysHeldRaw_.insert(k);
  }
  void keyReleased(Key k) { keysHeldRaw_.erase(k); }
  void mouseMoved(Vec2 p) { mouseRaw_ = p; }
  void mouseButton(int b, bool down);
  void mouseWheel(float dy) { scrollRaw_ += dy; }
  void touchDown(int id, Vec2 p);
  void touchMove(int id, Vec2 p);
  void touchUp(int id, Vec2 p);
  void touchCancel(int id);

  // Builds this frame's view from what was fed since the last frame.
  void sample();
  void clear() { *this = Input(); }

 private:
  struct Finger {
    Vec2 pos{0}, lastPos{0};
    bool began = false, ended = false, canceled = false;
  };
  // This frame's touch of a finger; moves the finger on to the next frame. True when the
  // finger is gone after this frame.
  static bool sampleFinger(int id, Finger& f, Touch& out);
  void sampleMouseButtons();
  std::set<Key> keysDown_, keysHeld_, keysHeldRaw_;
  std::vector<Key> pendingKeys_;
  bool mouseDown_[3]{}, mouseUp_[3]{}, mouseHeld_[3]{};
  std::vector<std::pair<int, bool>> pendingButtons_;
  Vec2 mouse_{0}, mouseRaw_{0}, mouseDelta_{0};
  float scroll_ = 0, scrollRaw_ = 0;
  std::map<int, Finger> fingers_;  // by id, in order of id
  std::vector<int> fingerOrder_;   // in order of first contact
  std::vector<Touch> touches_;
  std::optional<Finger> mouseFinger_;  // the left button as a finger while held
  std::vector<Touch> pointers_;
};

// What a screen does with this frame's pointers (a finger or the mouse): with one, its
// phase; with two, `two`; with more, a log line. A move counts only when it goes further
// across than `minMoveX` (negative: every move).
struct PointerGestures {
  std::function<void(Vec2 position)> began, ended;
  std::function<void(Vec2 delta)> moved;
  std::function<void()> two;
  float minMoveX = -1;
};
void dispatchPointers(const Input& in, const PointerGestures& g);

// How much nearer the first two pointers came in this frame, in pixels (negative: apart).
float pinchCloser(const Input& in);

}  // namespace eng
