#pragma once
// Work that runs on threads of its own beside the frames, such as decoding a picture from
// outside, so that no frame waits for it. A window lets it take its time; a run on a
// virtual clock waits for it after each frame, so that every run of a script sees it end
// in the same frame.

#include <functional>
#include <memory>

namespace eng {

class Background {
 public:
  Background();
  ~Background();  // waits for the work still running: none outlives its engine
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Runs `work` on a thread of its own; false (and nothing runs) when no thread can start,
  // or as many run already as the platform has threads for.
  bool run(std::function<void()> work);
  // Waits until no work runs.
  void waitIdle();

 private:
  struct State;
  std::shared_ptr<State> state_;  // each thread keeps it until its very end
};

}  // namespace eng
