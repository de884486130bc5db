#include "engine/background.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace eng {

namespace {
#ifdef SORVIK_WEB_THREADS
// The browser's threads come from a pool made before main ran (cmake/web.cmake); one more
// would only start once the page's thread is back in the browser, which a run on the
// virtual clock waiting for it never is. Work beyond this runs where it was asked for.
constexpr int mostAtOnce = 2;
#else
constexpr int mostAtOnce = 1 << 30;
#endif
}  // namespace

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
    if (state_->running >= mostAtOnce) return false;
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
