// The desktop platform: an SDL2 window with an OpenGL 3.3 context, the renderer, sound
// output, input (mouse, touch, keys) and the run loop around eng::Engine.
//
// Mouse: the mouse (the runtime's input makes the left button a pointer, as a finger is).
// Pinch with the mouse: hold Ctrl and drag left or right, or turn the wheel; both make
// two touches around the pointer that move apart or together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/gl/screen_capture.h"
#include "platform/pointer/finger_ids.h"
#include "platform/pointer/mouse_pinch.h"
#include "platform/run_options.h"

struct SDL_Window;
union SDL_Event;

namespace gl {
class Renderer;
}

namespace desktop {

class Dialogs;
class DeviceMixer;

class Platform : public eng::Platform {
 public:
  explicit Platform(platform::RunOptions o);
  ~Platform() override;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // False when there is no window (no display, no OpenGL 3.3); error() says why.
  bool ok() const { return engine_ != nullptr; }
  const std::string& error() const { return error_; }

  // Loads the start scene and runs until the window closes, the app quits or `until`.
  int run();
  // One frame of `dt` seconds (real time since the last frame when negative); false
  // once the run should stop.
  bool step(float dt = -1);

  eng::Engine& engine() { return *engine_; }
  Dialogs& dialogs() { return *dialogs_; }
  SDL_Window* window() { return window_; }
  // The window's X11 id, or 0 on another window system.
  unsigned long x11Window() const;
  // The window's size in pixels.
  std::pair<int, int> windowSize() const;
  // Runs once per frame, after the window's events and before the frame (a web view's
  // toolkit pumps its work here).
  void onFrame(std::function<void()> f) { frameHooks_.push_back(std::move(f)); }
  // While `open` says a native dialog is up, the window's presses do not reach the app
  // (the dialog is modal over it; releases do, so nothing stays held), a click on the
  // window calls `raise`, and the focus going to the dialog and back is no change of the
  // app's focus.
  void modalDialogs(std::function<bool()> open, std::function<void()> raise) {
    dialogOpen_ = std::move(open);
    raiseDialog_ = std::move(raise);
  }

  void draw(eng::Engine&) override;
  void openURL(const std::string& url) override;
  void applyResolution(int w, int h, bool fullscreen, int hz) override;
  void captureScreen(const std::string& file) override;
  void quit() override { stop_ = true; }

 private:
  void pollEvents();
  void handle(const SDL_Event& e);
  bool heldBack(const SDL_Event& e);
  void updateSize();
  eng::Vec2 toScreen(int x, int y) const;

  platform::RunOptions options_;
  std::string error_;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
  std::unique_ptr<gl::Renderer> renderer_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<eng::Engine> engine_;
  // Read by the audio thread while audio_ is open.
  std::unique_ptr<DeviceMixer> mixer_;
  std::uint32_t audio_ = 0;  // SDL_AudioDeviceID, 0 when silent
  double sampleCarry_ = 0;   // device samples not yet given to a frame
  gl::ScreenCaptures captures_;
  std::vector<std::function<void()>> frameHooks_;
  std::function<bool()> dialogOpen_;
  std::function<void()> raiseDialog_;
  bool focusWithDialog_ = false;     // the window's focus went to a dialog of ours
  std::set<std::int32_t> keysDown_;  // SDL keycodes pressed in the app
  std::uint32_t buttonsDown_ = 0;    // SDL mouse buttons pressed in the app, as bits
  std::uint64_t lastTick_ = 0;
  double realTime_ = 0;
  bool stop_ = false, minimised_ = false;
  int drawW_ = 0, drawH_ = 0;

  bool mouseHeld_ = false;       // the left button, pressed as the pointer
  platform::MousePinch pinch_;   // Ctrl-drag and wheel pinches as fingers 0 and 1
  platform::FingerIds fingers_;  // of SDL's finger ids
};

}  // namespace desktop
