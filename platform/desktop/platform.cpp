/*
 * Runs the engine in an SDL window with an OpenGL context and, where a device opens, sound. The
 * constructor builds these in order of dependence and stops at the first failure of display,
 * window or context, leaving its reason in error_; missing sound is only logged. run() loads the
 * scene and repeats step(), which measures the time, passes SDL's events to the engine's input,
 * runs one frame, brings the mixer up to date and swaps the buffers. Presses let through are
 * remembered, so that heldBack() can match each release to its press.
 */
#include "platform/desktop/platform.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <utility>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "platform/desktop/device_mixer.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/open_url.h"
#include "platform/gl/renderer.h"
#include "platform/gl/screen_capture.h"

namespace desktop {

namespace {

// The mixer, the device and the frame length in step() share this rate; if they differed, the
// world's sound clock would drift from what is heard.
constexpr int SampleRate = 48000;

eng::Key keyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return eng::Key::Escape;
    case SDLK_SPACE: return eng::Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return eng::Key::Enter;
    case SDLK_BACKSPACE: return eng::Key::Backspace;
    case SDLK_LEFT: return eng::Key::Left;
    case SDLK_RIGHT: return eng::Key::Right;
    case SDLK_UP: return eng::Key::Up;
    case SDLK_DOWN: return eng::Key::Down;
    case SDLK_F1: return eng::Key::F1;
    case SDLK_F2: return eng::Key::F2;
    case SDLK_F12: return eng::Key::F12;
    default: return eng::Key::Other;
  }
}

// SDL numbers the middle button 2 and the right one 3, while the engine takes right as 1 and
// middle as 2; side buttons give -1.
int buttonOf(Uint8 b) { return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : -1; }

}  // namespace

Platform::Platform(platform::RunOptions o) : options_(std::move(o)) {
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // we make touches from the mouse ourselves
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error_ = std::string("no display: ") + SDL_GetError();
    return;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (options_.hidden) flags |= SDL_WINDOW_HIDDEN;
  const std::string title = options_.engine.app.productName.empty() ? "sorvik" : options_.engine.app.productName;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options_.width,
                             options_.height, flags);
  if (!window_) {
    error_ = std::string("no window: ") + SDL_GetError();
    return;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error_ = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
    return;
  }
  // GL calls act on the current context, so this comes before the swap interval and the renderer.
  SDL_GL_MakeCurrent(window_, context_);
  if (SDL_GL_SetSwapInterval(1) != 0) eng::log("no vsync; frames are paced by the clock");
  renderer_ = std::make_unique<gl::Renderer>();
  dialogs_ = std::make_unique<Dialogs>(window_);

  if (options_.sound && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    mixer_ = std::make_unique<DeviceMixer>(SampleRate);
    SDL_AudioSpec want{}, have{};
    want.freq = SampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    // The device asks for its samples when it needs them, whatever the frames do.
    want.callback = [](void* mixer, Uint8* stream, int bytes) {
      // A stereo frame is two 4-byte floats, so 8192 bytes ask for 1024 frames.
      static_cast<DeviceMixer*>(mixer)->mix(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
    };
    want.userdata = mixer_.get();
    // With no changes allowed (the last 0), SDL converts for the hardware itself, and the callback
    // can count on float stereo at SampleRate without reading `have`.
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // A device opens paused; the callback first runs after this, when the mixer is already in
    // place.
    if (audio_) SDL_PauseAudioDevice(audio_, 0);
    else mixer_.reset();
  }
  if (options_.sound && !audio_) eng::log(std::string("no sound device; running silent: ") + SDL_GetError());

  engine_ = std::make_unique<eng::Engine>(options_.engine, this);
  updateSize();
  engine_->random().seed(options_.seed);
}

Platform::~Platform() {
  if (audio_) SDL_CloseAudioDevice(audio_);  // the audio thread ends before the mixer and the clips go
  engine_.reset();
  dialogs_.reset();
  // The renderer goes while its context still exists, and the context before its window.
  renderer_.reset();
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

unsigned long Platform::x11Window() const {
  SDL_SysWMinfo info;
  // SDL refuses to fill in the info unless it carries the version the caller was built with.
  SDL_VERSION(&info.version);
  if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

std::pair<int, int> Platform::windowSize() const {
  int w = 0, h = 0;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
  return {w, h};
}

void Platform::updateSize() {
  // The drawable is in pixels and can be larger than the window's own size on a high-density
  // display; at least 1 each way keeps later divisions by it defined.
  SDL_GL_GetDrawableSize(window_, &drawW_, &drawH_);
  drawW_ = std::max(1, drawW_);
  drawH_ = std::max(1, drawH_);
  engine_->screen().width = drawW_;
  engine_->screen().height = drawH_;
}

// Returns 2 when the platform is not ok, 3 when the scene does not load, and 0 after a normal end.
int Platform::run() {
  if (!ok()) return 2;
  eng::Engine::Scope scope(*engine_);  // events and answers between frames act in this engine
  std::vector<std::string> errors;
  if (!engine_->loadSceneNow(options_.scene, &errors)) {
    for (auto& e : errors) eng::log(e);
    return 3;
  }
  auto shots = options_.screenshots;
  // Sorted by time, the requests need just one index in the loop below; the stable sort keeps
  // those for the same moment in the order given.
  std::stable_sort(shots.begin(), shots.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::size_t nextShot = 0;
  while (step()) {
    while (nextShot < shots.size() && shots[nextShot].first <= realTime_) captureScreen(shots[nextShot++].second);
    if (options_.until && realTime_ >= *options_.until) {
      // Let a screenshot asked for at the very end still be written.
      if (captures_.pending()) step();
      break;
    }
  }
  return 0;
}

// A negative `dt` means measure the time since the last step; a given one is used as it is,
// without the clamp. False ends the loop in run().
bool Platform::step(float dt) {
  if (!ok() || stop_) return false;
  const std::uint64_t now = SDL_GetPerformanceCounter();
  if (dt < 0) {
    // The first step has no earlier tick to measure from and counts as a sixtieth of a second.
    dt = lastTick_ ? float(double(now - lastTick_) / double(SDL_GetPerformanceFrequency())) : 1.f / 60;
    dt = std::clamp(dt, 0.f, 0.25f);  // a stall (dialog, debugger) is not a jump in the game
  }
  lastTick_ = now;
  realTime_ += dt;
  pollEvents();
  for (auto& hook : frameHooks_) hook();
  logOpenFailures();
  // The frame lasts whole device samples (the rest is carried to the next one), so the
  // world's sound clock stays on the samples the device plays.
  const double exact = double(dt) * SampleRate + sampleCarry_;
  // A `dt` of 0.0167 s is 801.6 samples: this frame lasts 801 and carries 0.6, and an equal next
  // one comes to 802.2, lasting 802 and carrying 0.2.
  const int samples = int(exact);
  sampleCarry_ = exact - samples;
  engine_->frame(double(samples) / SampleRate);
  // Runs after the frame, to see the voices as it left them, and with the same length, by which
  // the mixer tells a voice that ended from one that was stopped.
  if (mixer_) mixer_->follow(engine_->audio(), double(samples) / SampleRate);
  SDL_GL_SwapWindow(window_);
  if (options_.maxFps > 0) {
    // Counted from the start of the step, so a wait for vsync in the swap is part of it. At 30
    // frames a second, 10 ms spent leaves a delay of 23 ms, the fraction dropped.
    const double spent = double(SDL_GetPerformanceCounter() - now) / double(SDL_GetPerformanceFrequency());
    const double budget = 1.0 / options_.maxFps;
    if (spent < budget) SDL_Delay(Uint32((budget - spent) * 1000));
  }
  return !stop_ && !engine_->quitRequested();
}

void Platform::draw(eng::Engine& e) {
  renderer_->draw(e.world(), drawW_, drawH_);
  // Comes after the renderer has drawn and before step() swaps the buffers, while the finished
  // picture is still in the back buffer.
  captures_.write(e.clock().frame, drawW_, drawH_);
}

void Platform::captureScreen(const std::string& file) { captures_.ask(file, engine_->clock().frame); }

void Platform::openURL(const std::string& url) { openAddress(url, options_.openableFolder); }

// The window belongs to the person at the desktop: a request for a device resolution is
// noted, not forced (full screen is the --fullscreen option).
void Platform::applyResolution(int w, int h, bool fullscreen, int hz) {
  eng::log("resolution request " + std::to_string(w) + "x" + std::to_string(h) + (fullscreen ? " full screen" : "") +
           " at " + std::to_string(hz) + " Hz kept as the window is");
}

// From window units with y down to pixels with y up: in a window 720 high with 1440 pixels, y =
// 100 becomes 1440 - 200 = 1240.
eng::Vec2 Platform::toScreen(int x, int y) const {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  const float sx = float(drawW_) / float(std::max(1, ww)), sy = float(drawH_) / float(std::max(1, wh));
  return {float(x) * sx, float(drawH_) - float(y) * sy};
}

void Platform::pollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  pinch_.frame(engine_->input(), realTime_);
}

// True for an event kept from the app: a press behind a modal dialog, and the release of
// a press that never reached the app, so that no half click lands.
bool Platform::heldBack(const SDL_Event& e) {
  // Releases are judged before the dialog is: a key pressed before it opened must still come up,
  // or the app would believe it held.
  if (e.type == SDL_KEYUP) return !keysDown_.count(e.key.keysym.sym);
  if (e.type == SDL_MOUSEBUTTONUP) return !(buttonsDown_ & (1u << e.button.button));
  if (!dialogOpen_ || !dialogOpen_()) return false;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION: return true;
    case SDL_MOUSEBUTTONDOWN:
      if (raiseDialog_) raiseDialog_();
      return true;
    // Window events and lifted fingers pass even behind a dialog, so a touch that began before it
    // can end.
    default: return false;
  }
}

void Platform::handle(const SDL_Event& e) {
  eng::Input& in = engine_->input();
  if (heldBack(e)) return;
  const bool dialogUp = dialogOpen_ && dialogOpen_();
  switch (e.type) {
    case SDL_QUIT: stop_ = true; break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // Focus lost to a dialog was kept from the engine, so the gain that answers it is kept
          // back too; the exchange clears the mark for the next pair.
          if (std::exchange(focusWithDialog_, false)) {
            if (dialogUp && raiseDialog_) raiseDialog_();
            break;
          }
          engine_->focus(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (dialogUp) {
            focusWithDialog_ = true;
            break;
          }
          engine_->focus(false);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          minimised_ = true;
          engine_->pause(true);
          break;
        case SDL_WINDOWEVENT_RESTORED:
          // SDL also reports a restore when a maximised window returns to its normal size; only
          // one that follows a minimise ends the pause.
          if (minimised_) engine_->pause(false);
          minimised_ = false;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: updateSize(); break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
      keysDown_.insert(e.key.keysym.sym);
      // Auto-repeat is dropped here, so a held key counts as one press.
      if (!e.key.repeat) in.keyPressed(keyOf(e.key.keysym.sym));
      break;
    case SDL_KEYUP:
      keysDown_.erase(e.key.keysym.sym);
      in.keyReleased(keyOf(e.key.keysym.sym));
      break;
    case SDL_MOUSEMOTION: {
      // Mouse events SDL makes from touches are skipped, since fingers arrive as events of their
      // own below.
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      const eng::Vec2 p = toScreen(e.motion.x, e.motion.y);
      in.mouseMoved(p);
      pinch_.move(in, p);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (down) buttonsDown_ |= 1u << e.button.button;
      else buttonsDown_ &= ~(1u << e.button.button);
      const eng::Vec2 p = toScreen(e.button.x, e.button.y);
      const int b = buttonOf(e.button.button);
      // The pointer moves first, so that the press or release lands where it happened.
      in.mouseMoved(p);
      // A Ctrl-drag is two fingers, not the left button: the button it holds is not the
      // pointer's.
      const bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
      // Only the left button is offered to the pinch. When the pinch takes it, neither mouseHeld_
      // nor the engine's button changes, for the press and for the release alike.
      const bool pinched = b == 0 && (down ? pinch_.press(in, p, ctrl, mouseHeld_) : pinch_.release(in, p));
      if (!pinched && b >= 0) {
        if (b == 0) mouseHeld_ = down;
        in.mouseButton(b, down);
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      const float dy = e.wheel.preciseY;
      in.mouseWheel(dy);
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      pinch_.wheel(in, dy, toScreen(x, y), mouseHeld_, realTime_);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions run from 0 to 1 with y down: 0.25 on a drawable 800 high becomes 600 from
      // the bottom.
      const eng::Vec2 p(e.tfinger.x * float(drawW_), (1 - e.tfinger.y) * float(drawH_));
      const int id = fingers_.of(e.tfinger.fingerId, e.type == SDL_FINGERDOWN, pinch_);
      if (id < 0) break;
      if (e.type == SDL_FINGERDOWN) in.touchDown(id, p);
      else if (e.type == SDL_FINGERMOTION) in.touchMove(id, p);
      else {
        in.touchUp(id, p);
        // The finger is let go only after touchUp() has used its id.
        fingers_.lift(e.tfinger.fingerId);
      }
      break;
    }
    default: break;
  }
}

}  // namespace desktop
