// Screen captures (photos, screenshots) of the drawn frame, shared by the desktop window
// and the browser: a capture asked for in one frame is written as a PNG from the next
// drawn frame, as a device does, so the picture holds what that frame showed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/decode/image.h"

namespace gl {

// The current framebuffer's `width` x `height` pixels, top row first, opaque.
eng::decode::Image readFrame(int width, int height);

class ScreenCaptures {
 public:
  // `file` is written after a frame later than `frame` has been drawn.
  void ask(std::string file, long long frame) { asked_.emplace_back(std::move(file), frame); }
  // Right after frame `frame` is drawn into a `width` x `height` framebuffer: writes the
  // captures asked for before it; a failure is logged and the capture dropped.
  void write(long long frame, int width, int height);
  bool pending() const { return !asked_.empty(); }

 private:
  std::vector<std::pair<std::string, long long>> asked_;  // file, frame asked in
};

}  // namespace gl
