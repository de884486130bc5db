// Routines: C++20 coroutines owned by a behaviour and resumed by the frame loop.
//
//   Routine blink(Image* img) { while (true) { ...; co_await waitSeconds(0.5f); } }
//   startRoutine(blink(img));
//
// A started routine runs at once until its first wait. Waits resume on a later frame:
// waitSeconds on the first frame at which that much scaled time has passed, nextFrame on
// the next frame, endOfFrame after the frame was drawn, waitUntil when its predicate holds.
// `co_await otherRoutine()` runs the other routine inline and continues when it ends.
// A routine ends with its owner.
#pragma once

#include <cmath>
#include <coroutine>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace eng {

class Behaviour;
struct RoutineRoot;

class Routine {
 public:
  struct promise_type {
    RoutineRoot* root = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        if (auto c = h.promise().continuation) return c;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() { destroy(); }

  Handle release() { return std::exchange(h_, {}); }
  bool valid() const { return bool(h_); }

  // Awaiting a routine runs it inline; the awaiting routine resumes when it ends.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept {
    h_.promise().root = parent.promise().root;
    h_.promise().continuation = parent;
    return h_;
  }
  void await_resume() {
    if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  void destroy() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

// What a suspended routine waits for.
struct Wait {
  enum Kind { None, Seconds, NextFrame, EndOfFrame, Until } kind = None;
  double until = 0;            // Seconds: resume when time >= until - slack
  double slack = 0;            // Seconds: how far the float wait may be off its decimal value
  long long frame = 0;         // the frame in which the wait began
  std::function<bool()> pred;  // Until
};

struct RoutineRoot {
  Behaviour* owner = nullptr;
  Routine::Handle top;                  // owns the outermost frame
  std::coroutine_handle<> resumePoint;  // innermost suspended frame
  Wait wait;
  bool finished = false;
};

namespace detail {
void beginWait(RoutineRoot* root, std::coroutine_handle<> h, Wait w);
double now();
long long frameNow();
}  // namespace detail

struct WaitSecondsAwaiter {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    Wait w{Wait::Seconds, detail::now() + double(seconds), 0, detail::frameNow(), {}};
    // 0.15f is 0.15000000596: a wait meant to end on a frame boundary must not slip to
    // the next frame by its float rounding (one unit in the last place), nor by the sum
    // of frame times (the nanosecond).
    w.slack = 1e-9 + std::abs(double(seconds)) * std::numeric_limits<float>::epsilon();
    detail::beginWait(h.promise().root, h, std::move(w));
  }
  void await_resume() const noexcept {}
};

struct SimpleWaitAwaiter {
  Wait::Kind kind;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    detail::beginWait(h.promise().root, h, {kind, 0, 0, detail::frameNow(), {}});
  }
  void await_resume() const noexcept {}
};

struct WaitUntilAwaiter {
  std::function<bool()> pred;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) {
    detail::beginWait(h.promise().root, h, {Wait::Until, 0, 0, detail::frameNow(), std::move(pred)});
  }
  void await_resume() const noexcept {}
};

inline WaitSecondsAwaiter waitSeconds(float s) { return {s}; }
inline SimpleWaitAwaiter nextFrame() { return {Wait::NextFrame}; }
inline SimpleWaitAwaiter endOfFrame() { return {Wait::EndOfFrame}; }
inline WaitUntilAwaiter waitUntil(std::function<bool()> pred) { return {std::move(pred)}; }

// Keeps every running routine of a world and resumes them at their points of the frame.
class Scheduler {
 public:
  ~Scheduler();
  void start(Behaviour* owner, Routine r);
  void stopOwner(const Behaviour* owner);
  void clear();
  // Resume routines whose time or next frame has come (after update).
  void resumeTimed(double now, long long frame);
  // Resume routines waiting for the end of the frame (after drawing).
  void resumeEndOfFrame(long long frame);
  std::size_t running() const;

 private:
  void resume(RoutineRoot& r);
  void compact();
  std::vector<std::unique_ptr<RoutineRoot>> roots_;
  int resuming_ = 0;
};

}  // namespace eng
