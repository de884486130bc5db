/*
 * Plays the user at a message box from a forked child process. The child opens its own X
 * connection, looks among the top-level windows for the box and sends it keys; its exit status
 * carries what it saw back as two bits. The parent collects that status with a blocking or a
 * non-blocking wait. Whichever reaps the child first stores the result and clears the pid, so
 * later calls return at once.
 */
#include "box_user.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace desktop_test {
namespace {

using namespace std::chrono_literals;

// The first viewable top-level window that is not the application's: the box.
Window findBox(Display* d, Window app) {
  Window root = DefaultRootWindow(d), r = 0, p = 0, *kids = nullptr, box = 0;
  unsigned n = 0;
  XQueryTree(d, root, &r, &p, &kids, &n);
  for (unsigned i = 0; i < n && !box; ++i) {
    XWindowAttributes a;
    if (kids[i] != app && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) box = kids[i];
  }
  if (kids) XFree(kids);
  return box;
}

void press(Display* d, Window box, KeySym key) {
  // The fake keys go to whichever window has the focus, so it is set first.
  XSetInputFocus(d, box, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XSync(d, False);
}

unsigned long x11Window(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}

// What the user saw, as bits: 1 the box came up, 2 it was still up after Escape.
int act(Window app) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  int seen = 0;
  Window box = 0;
  // Waits up to 10 s: 200 tries, 50 ms apart.
  for (int i = 0; i < 200 && !box; ++i) {
    box = findBox(d, app);
    if (!box) std::this_thread::sleep_for(50ms);
  }
  if (box) {
    seen |= 1;
    press(d, box, XK_Escape);
    std::this_thread::sleep_for(500ms);
    if ((box = findBox(d, app))) {
      seen |= 2;
      press(d, box, XK_Return);
      for (int i = 0; i < 60 && box; ++i) {
        std::this_thread::sleep_for(50ms);
        box = findBox(d, app);
      }
      // A box that takes no keys at all must not hold the test up.
      if (box) XKillClient(d, box);
    }
  }
  XCloseDisplay(d);
  return seen;
}

}  // namespace

BoxUser::BoxUser(SDL_Window* app) {
  // Read before the fork, so that the child needs no SDL call.
  const Window w = x11Window(app);
  pid_ = fork();
  // _exit skips the exit handlers and stdio buffers the child inherited from the test.
  if (pid_ == 0) _exit(act(w));
}

void BoxUser::finish() {
  if (pid_ <= 0) return;
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) result_ = WEXITSTATUS(status);
  pid_ = -1;
}

bool BoxUser::done() {
  if (pid_ <= 0) return true;
  int status = 0;
  // Zero means the child is still running.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  if (WIFEXITED(status)) result_ = WEXITSTATUS(status);
  pid_ = -1;
  return true;
}

}  // namespace desktop_test
