// The browser platform: the page's canvas with a WebGL 2 context and the renderer the
// desktop draws with, the frames from requestAnimationFrame, and the page's input (every
// finger of a touch screen, the mouse as the one pointer, keys, the back button).
//
// Nothing here blocks: each animation frame runs one engine frame and returns to the
// browser. A scripted run (the page's address names a script) steps a headless runner
// instead, one virtual frame per animation frame, and only shows what it draws; the
// page's own input does not reach it, so it replays as it does headless.
//
// Mouse: as on the desktop, the left button is the pointer; Ctrl-drag left or right, or
// the wheel, pinches with two touches around the pointer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/gl/screen_capture.h"
#include "platform/pointer/finger_ids.h"
#include "platform/pointer/mouse_pinch.h"
#include "platform/run_options.h"

namespace gl {
class Renderer;
}
namespace headless {
class Runner;
}

namespace web {

class Platform : public eng::Platform {
 public:
  // An interactive run on the page's canvas (a CSS selector).
  explicit Platform(platform::RunOptions o, std::string canvas = "#canvas");
  // A scripted run: the runner's frames, drawn on the canvas at the runner's screen size.
  Platform(headless::Runner& runner, std::string canvas = "#canvas");
  ~Platform() override;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // False when the page gives no WebGL 2 context; error() says why.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // The engine of the run (the runner's in a scripted run).
  eng::Engine& engine();

  // Loads the start scene (a scripted run: starts the runner) and starts the frames;
  // returns at once. An exit code when the run cannot start; `ended` is told the run's
  // exit code when it stops.
  std::optional<int> start(std::function<void(int)> ended = {});
  // Runs before each interactive frame (services that pump their work).
  void onFrame(std::function<void()> f) { frameHooks_.push_back(std::move(f)); }
  // The length of an interactive frame from the time since the last one (sound counts it
  // in whole device samples).
  void frameTime(std::function<double(double)> f) { frameTime_ = std::move(f); }
  // Runs after each interactive frame with its length in seconds (sound follows it).
  void afterFrame(std::function<void(double)> f) { afterHooks_.push_back(std::move(f)); }

  void draw(eng::Engine&) override;
  void openURL(const std::string& url) override;
  void applyResolution(int w, int h, bool fullscreen, int hz) override;
  void captureScreen(const std::string& file) override;
  void quit() override { stop_ = true; }
  // The device's back key: the browser's back button.
  void backPressed();
  // While `open` says a dialog is up, keys stay with it and the back key goes to `back`.
  void modalDialogs(std::function<bool()> open, std::function<void()> back) {
    dialogOpen_ = std::move(open);
    dialogBack_ = std::move(back);
  }

  // The page's events, from the callbacks registered on the canvas and the window.
  struct Events;
  friend struct Events;

 private:
  bool makeContext();
  bool animationFrame(double now);
  void stop(int code);
  void followPage();
  eng::Vec2 toScreen(double cssX, double cssY) const;
  void visible(bool shown);
  void focused(bool has);

  platform::RunOptions options_;
  std::string canvas_;
  std::string error_;
  bool ok_ = false;
  int context_ = 0;  // EMSCRIPTEN_WEBGL_CONTEXT_HANDLE
  std::unique_ptr<gl::Renderer> renderer_;
  std::unique_ptr<eng::Engine> engine_;  // interactive runs
  headless::Runner* runner_ = nullptr;   // scripted runs
  std::function<void(int)> ended_;
  std::vector<std::function<void()>> frameHooks_;
  std::vector<std::function<void(double)>> afterHooks_;
  std::function<double(double)> frameTime_;
  std::function<bool()> dialogOpen_;
  std::function<void()> dialogBack_;
  gl::ScreenCaptures captures_;
  double lastFrame_ = -1;  // the last animation frame's time, ms
  double realTime_ = 0;
  bool stop_ = false, running_ = false, hidden_ = false, focused_ = true, contextLost_ = false;
  int drawW_ = 1, drawH_ = 1;
  double cssW_ = 1, cssH_ = 1;
  bool releaseBack_ = false;  // the back key goes up on the frame after it went down

  bool mouseHeld_ = false;
  platform::MousePinch pinch_;  // Ctrl-drag and wheel pinches as fingers 0 and 1
  eng::Vec2 mouse_{0};
  platform::FingerIds fingers_;  // of the page's touch identifiers
};

}  // namespace web
