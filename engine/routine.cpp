/*
 * Runs coroutines step by step as frames go by. start takes over a routine's frame and runs it to
 * its first wait; the awaiters record through beginWait which frame to resume and what it waits
 * for, and the two resume passes pick out the routines that are due. Ending or stopping a routine
 * only marks it finished, and compact destroys the marked frames once no routine is being resumed.
 */
#include "engine/routine.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/time.h"

namespace eng {

namespace detail {
void beginWait(RoutineRoot* root, std::coroutine_handle<> h, Wait w) {
  root->resumePoint = h;
  root->wait = std::move(w);
}
double now() { return Time::time(); }
long long frameNow() { return Time::frameCount(); }
}  // namespace detail

Scheduler::~Scheduler() { clear(); }

void Scheduler::start(Behaviour* owner, Routine r) {
  if (!r.valid()) return;
  auto root = std::make_unique<RoutineRoot>();
  root->owner = owner;
  root->top = r.release();
  root->top.promise().root = root.get();
  root->resumePoint = root->top;
  // Roots are held by pointer, so this reference stays valid when the routine starts others and
  // roots_ reallocates.
  RoutineRoot& ref = *root;
  roots_.push_back(std::move(root));
  resume(ref);
}

void Scheduler::resume(RoutineRoot& r) {
  if (r.finished) return;
  auto h = r.resumePoint;
  r.wait = Wait{};
  ++resuming_;
  h.resume();
  --resuming_;
  if (r.top.done()) {
    if (auto e = r.top.promise().error) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        log(std::string("routine ended by an error: ") + ex.what());
      } catch (...) {
        log("routine ended by an unknown error");
      }
    }
    r.finished = true;
  }
}

void Scheduler::stopOwner(const Behaviour* owner) {
  for (auto& r : roots_) {
    if (r->owner == owner && !r->finished) r->finished = true;
  }
  compact();
}

void Scheduler::clear() {
  for (auto& r : roots_) r->finished = true;
  compact();
}

void Scheduler::resumeTimed(double now, long long frame) {
  // Index loop: routines started while resuming are appended and wait for a later frame.
  const std::size_t n = roots_.size();
  for (std::size_t i = 0; i < n && i < roots_.size(); ++i) {
    RoutineRoot& r = *roots_[i];
    // A wait begun in frame 10 is skipped by the pass for frame 10 and first looked at in frame
    // 11; without this, nextFrame could resume in its own frame.
    if (r.finished || r.wait.frame >= frame) continue;
    bool due = false;
    switch (r.wait.kind) {
      case Wait::Seconds: due = now + r.wait.slack >= r.wait.until; break;
      case Wait::NextFrame: due = true; break;
      case Wait::Until: due = r.wait.pred && r.wait.pred(); break;
      default: break;
    }
    if (due) resume(r);
  }
  compact();
}

void Scheduler::resumeEndOfFrame(long long frame) {
  const std::size_t n = roots_.size();
  for (std::size_t i = 0; i < n && i < roots_.size(); ++i) {
    RoutineRoot& r = *roots_[i];
    if (!r.finished && r.wait.kind == Wait::EndOfFrame && r.wait.frame <= frame) resume(r);
  }
  compact();
}

void Scheduler::compact() {
  // A routine may stop its own owner while it runs; its frame must not be destroyed under it, so
  // the marked root stays until a later pass.
  if (resuming_ > 0) return;
  auto dead = std::stable_partition(roots_.begin(), roots_.end(), [](auto& r) { return !r->finished; });
  std::vector<std::unique_ptr<RoutineRoot>> gone(std::make_move_iterator(dead), std::make_move_iterator(roots_.end()));
  roots_.erase(dead, roots_.end());
  // Destroying a frame runs the destructors of its locals, which may stop other routines.
  for (auto& r : gone) {
    if (r->top) r->top.destroy();
  }
}

std::size_t Scheduler::running() const {
  return std::count_if(roots_.begin(), roots_.end(), [](auto& r) { return !r->finished; });
}

}  // namespace eng
