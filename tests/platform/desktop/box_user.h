// A user at a message box on the X display: presses Escape once the box is up, and Enter
// half a second later if the box is still there. It is a process of its own, forked
// before the box is shown: SDL forks to show its box, and a thread of ours inside Xlib
// at that moment would leave the box's process locked. (Xlib's names clash with ours,
// so they stay in box_user.cpp.)
#pragma once

#include <sys/types.h>

struct SDL_Window;

namespace desktop_test {

class BoxUser {
 public:
  // `app` is the application's window, which is not the box.
  explicit BoxUser(SDL_Window* app);
  ~BoxUser() { finish(); }
  // Waits for the user to be done.
  void finish();
  // Without waiting: true once the user is done.
  bool done();
  bool sawBox() const { return result_ & 1; }
  bool boxOutlivedEscape() const { return result_ & 2; }

 private:
  pid_t pid_ = -1;
  int result_ = 0;
};

}  // namespace desktop_test
