#include "engine/background.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace eng {

struct Background::State {
  std::mutex m;
  std::condition_variable idle;
  int running = 0;
};

Background::Background() : state_(std::make_shared<State>()) {}

Background::~Background() { waitIdle(); }

bool Background::run(std::function<void()> work) {
  {
    std::lock_guard lock(state_->m);
    ++state_->running;
  }
  try {
    std::thread([state = state_, work = std::move(work)] {
      work();
      std::lock_guard lock(state->m);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(state_->m);
    --state_->running;
    return false;
  }
  return true;
}

void Background::waitIdle() {
  std::unique_lock lock(state_->m);
  state_->idle.wait(lock, [this] { return state_->running == 0; });
}

}  // namespace eng
