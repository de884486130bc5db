// The device's touch identifiers as the runtime's finger ids, the same in the window and
// in the browser: a new touch takes the lowest id held by no other touch and, while the
// mouse's pinch goes, not by its two (0 and 1).
#pragma once

#include <cstdint>
#include <map>

#include "platform/pointer/mouse_pinch.h"

namespace platform {

class FingerIds {
 public:
  // The id of the device's touch `touch`: a new one when it comes `down`; -1 for one
  // that never came down.
  int of(std::int64_t touch, bool down, const MousePinch& pinch) {
    if (auto it = ids_.find(touch); it != ids_.end()) return it->second;
    if (!down) return -1;
    for (int id = 0;; ++id) {
      bool used = (id == 0 || id == 1) && pinch.active();
      for (auto& [k, v] : ids_) used = used || v == id;
      if (!used) return ids_[touch] = id;
    }
  }
  // The touch has lifted: its id is free again.
  void lift(std::int64_t touch) { ids_.erase(touch); }

 private:
  std::map<std::int64_t, int> ids_;  // the device's identifier -> our finger id
};

}  // namespace platform
