#include "platform/web/platform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>

#include "engine/log.h"
#include "engine/screen.h"
#include "platform/gl/renderer.h"
#include "platform/gl/screen_capture.h"
#include "platform/headless/runner.h"
#include "platform/web/web_links.h"

namespace web {

namespace {

// The page's key names (KeyboardEvent.key) as the runtime's keys; Other for the rest.
eng::Key keyOf(const char* k) {
  static const std::pair<const char*, eng::Key> names[] = {
      {"Escape", eng::Key::Escape},
      {"GoBack", eng::Key::Escape},
      {"BrowserBack", eng::Key::Escape},
      {" ", eng::Key::Space},
      {"Enter", eng::Key::Enter},
      {"Backspace", eng::Key::Backspace},
      {"ArrowLeft", eng::Key::Left},
      {"ArrowRight", eng::Key::Right},
      {"ArrowUp", eng::Key::Up},
      {"ArrowDown", eng::Key::Down},
      {"F1", eng::Key::F1},
      {"F2", eng::Key::F2},
      {"F12", eng::Key::F12},
  };
  for (auto& [name, key] : names)
    if (std::strcmp(k, name) == 0) return key;
  return eng::Key::Other;
}

// The page's mouse buttons (MouseEvent.button) as the runtime's: left 0, right 1, middle 2.
int buttonOf(unsigned short b) { return b == 0 ? 0 : b == 2 ? 1 : b == 1 ? 2 : -1; }

// The browser's back button is the device's back key: the page keeps one entry of its own
// on top of the history, so going back leaves the page on it and tells us instead.
EM_JS(void, watch_history, (void* platform), {
  history.pushState({sorvik : true}, document.title);
  addEventListener(
      'popstate', function() {
        // Once the run has ended, back leaves the page as it leaves an app that has closed.
        if (Module['sorvikHistoryFree']) return;
        history.pushState({sorvik : true}, document.title);
        Module._web_back_pressed(platform);
      });
});

EM_JS(void, free_history, (), { Module['sorvikHistoryFree'] = true; });

}  // namespace

// The callbacks the page calls, with the platform as their user data.
struct Platform::Events {
  static Platform& of(void* p) { return *static_cast<Platform*>(p); }
  static bool live(Platform& p) { return p.engine_ && p.running_; }

  static EM_BOOL frame(double now, void* p) { return of(p).animationFrame(now); }

  static EM_BOOL mouse(int type, const EmscriptenMouseEvent* e, void* u) {
    Platform& p = of(u);
    if (!live(p)) return EM_FALSE;
    eng::Engine::Scope scope(*p.engine_);
    eng::Input& in = p.engine_->input();
    const eng::Vec2 at = p.toScreen(double(e->clientX), double(e->clientY));
    p.mouse_ = at;
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
      in.mouseMoved(at);
      p.pinch_.move(in, at);
      return EM_FALSE;
    }
    const bool down = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
    const int b = buttonOf(e->button);
    in.mouseMoved(at);
    // A Ctrl-drag is two fingers, not the left button: the button it holds is not the
    // pointer's.
    const bool pinched = b == 0 && (down ? p.pinch_.press(in, at, e->ctrlKey, p.mouseHeld_) : p.pinch_.release(in, at));
    if (!pinched && b >= 0) {
      // A release outside the canvas still ends the press; one that never began is none.
      if (b == 0 && !down && !p.mouseHeld_) return EM_FALSE;
      if (b == 0) p.mouseHeld_ = down;
      in.mouseButton(b, down);
    }
    return EM_TRUE;
  }

  static EM_BOOL wheel(int, const EmscriptenWheelEvent* e, void* u) {
    Platform& p = of(u);
    if (!live(p)) return EM_FALSE;
    eng::Engine::Scope scope(*p.engine_);
    eng::Input& in = p.engine_->input();
    // Notches as SDL counts them (positive away from the user): the page gives pixels,
    // lines or pages towards the user.
    const double unit = e->deltaMode == DOM_DELTA_PIXEL ? 100 : e->deltaMode == DOM_DELTA_LINE ? 3 : 1;
    const float dy = float(-e->deltaY / unit);
    in.mouseWheel(dy);
    p.pinch_.wheel(in, dy, p.mouse_, p.mouseHeld_, p.realTime_);
    return EM_TRUE;
  }

  static EM_BOOL touch(int type, const EmscriptenTouchEvent* e, void* u) {
    Platform& p = of(u);
    if (!live(p)) return EM_TRUE;  // no scrolling or zooming of the page either way
    eng::Engine::Scope scope(*p.engine_);
    eng::Input& in = p.engine_->input();
    for (int i = 0; i < e->numTouches; ++i) {
      const EmscriptenTouchPoint& t = e->touches[i];
      if (!t.isChanged) continue;
      const eng::Vec2 at = p.toScreen(double(t.clientX), double(t.clientY));
      const int id = p.fingers_.of(t.identifier, type == EMSCRIPTEN_EVENT_TOUCHSTART, p.pinch_);
      if (id < 0) continue;
      if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
        in.touchDown(id, at);
      } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        in.touchMove(id, at);
      } else {
        in.touchUp(id, at);
        p.fingers_.lift(t.identifier);
      }
    }
    // Handled: the page neither scrolls nor makes mouse events of the touches.
    return EM_TRUE;
  }

  static EM_BOOL key(int type, const EmscriptenKeyboardEvent* e, void* u) {
    Platform& p = of(u);
    const eng::Key k = keyOf(e->key);
    if (!live(p) || (p.dialogOpen_ && p.dialogOpen_())) return EM_FALSE;
    eng::Engine::Scope scope(*p.engine_);
    eng::Input& in = p.engine_->input();
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
      if (!e->repeat) in.keyPressed(k);
    } else {
      in.keyReleased(k);
    }
    // The page keeps its own keys (reload, developer tools) but not the app's.
    return k != eng::Key::Other && k != eng::Key::F12 ? EM_TRUE : EM_FALSE;
  }

  static EM_BOOL visibility(int, const EmscriptenVisibilityChangeEvent* e, void* u) {
    of(u).visible(!e->hidden);
    return EM_FALSE;
  }

  static EM_BOOL focus(int type, const EmscriptenFocusEvent*, void* u) {
    of(u).focused(type == EMSCRIPTEN_EVENT_FOCUS);
    return EM_FALSE;
  }

  // A phone takes the GPU from a page in the background; the frames go on undrawn until
  // the context is back, and the renderer then makes its GPU objects again.
  static EM_BOOL contextLost(int, const void*, void* u) {
    Platform& p = of(u);
    p.contextLost_ = true;
    eng::Engine::Scope scope(p.engine());
    eng::log("the WebGL context was lost; drawing resumes when it is back");
    return EM_TRUE;  // the page may then give it back
  }
  static EM_BOOL contextRestored(int, const void*, void* u) {
    Platform& p = of(u);
    emscripten_webgl_make_context_current(p.context_);
    p.renderer_.reset();
    p.renderer_ = std::make_unique<gl::Renderer>();
    p.contextLost_ = false;
    eng::Engine::Scope scope(p.engine());
    eng::log("the WebGL context is back");
    return EM_TRUE;
  }
};

}  // namespace web

extern "C" EMSCRIPTEN_KEEPALIVE void web_back_pressed(void* platform) {
  static_cast<web::Platform*>(platform)->backPressed();
}

namespace web {

Platform::Platform(platform::RunOptions o, std::string canvas) : options_(std::move(o)), canvas_(std::move(canvas)) {
  if (!makeContext()) return;
  engine_ = std::make_unique<eng::Engine>(options_.engine, this);
  engine_->random().seed(options_.seed);
  if (options_.traceFile == "-") {
    // The trace of a run by hand (real touches from an automated browser), on the console
    // as a headless run writes it, log lines among its events.
    engine_->setTraceSink([this](const std::string& e, nlohmann::json f) {
      std::cout << headless::traceLine(engine_->clock(), e, f) << std::endl;
    });
    engine_->setLogSink([this](const std::string& t) {
      std::cerr << t << std::endl;
      std::cout << headless::traceLine(engine_->clock(), "log", {{"text", t}}) << std::endl;
    });
  }
  followPage();
  ok_ = true;
}

Platform::Platform(headless::Runner& runner, std::string canvas) : canvas_(std::move(canvas)), runner_(&runner) {
  if (!makeContext()) return;
  // The script's points are in the runner's screen pixels: the canvas draws that many,
  // and the page shows them fitted to the window.
  drawW_ = std::max(1, runner.engine().screen().width);
  drawH_ = std::max(1, runner.engine().screen().height);
  emscripten_set_canvas_element_size(canvas_.c_str(), drawW_, drawH_);
  runner.onDraw = [this](eng::Engine& e) { draw(e); };
  ok_ = true;
}

Platform::~Platform() {
  if (runner_) runner_->onDraw = nullptr;
  engine_.reset();
  renderer_.reset();
  if (context_ > 0) emscripten_webgl_destroy_context(context_);
}

eng::Engine& Platform::engine() { return runner_ ? runner_->engine() : *engine_; }

bool Platform::makeContext() {
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  a.minorVersion = 0;
  a.alpha = EM_FALSE;  // the frame is opaque, as the window's is
  a.depth = EM_TRUE;
  a.stencil = EM_TRUE;
  a.antialias = EM_FALSE;
  a.premultipliedAlpha = EM_FALSE;
  a.preserveDrawingBuffer = EM_FALSE;
  a.enableExtensionsByDefault = EM_TRUE;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE c = emscripten_webgl_create_context(canvas_.c_str(), &a);
  if (c <= 0) {
    error_ = "no WebGL 2 on this page (" + std::to_string(int(c)) + ")";
    return false;
  }
  context_ = int(c);
  emscripten_webgl_make_context_current(c);
  renderer_ = std::make_unique<gl::Renderer>();
  emscripten_set_webglcontextlost_callback(canvas_.c_str(), this, EM_TRUE, Events::contextLost);
  emscripten_set_webglcontextrestored_callback(canvas_.c_str(), this, EM_TRUE, Events::contextRestored);
  return true;
}

std::optional<int> Platform::start(std::function<void(int)> ended) {
  if (!ok_) return 2;
  ended_ = std::move(ended);
  if (runner_) {
    // The runner opens its trace and loads its start scene itself.
  } else {
    eng::Engine::Scope scope(*engine_);
    std::vector<std::string> errors;
    if (!engine_->loadSceneNow(options_.scene, &errors)) {
      for (auto& e : errors) eng::log(e);
      return 3;
    }
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    const char* c = canvas_.c_str();
    emscripten_set_mousedown_callback(c, this, EM_TRUE, Events::mouse);
    // Moves and releases anywhere on the page, so a press that leaves the canvas ends.
    emscripten_set_mousemove_callback(window, this, EM_TRUE, Events::mouse);
    emscripten_set_mouseup_callback(window, this, EM_TRUE, Events::mouse);
    emscripten_set_wheel_callback(c, this, EM_TRUE, Events::wheel);
    emscripten_set_touchstart_callback(c, this, EM_TRUE, Events::touch);
    emscripten_set_touchmove_callback(c, this, EM_TRUE, Events::touch);
    emscripten_set_touchend_callback(c, this, EM_TRUE, Events::touch);
    emscripten_set_touchcancel_callback(c, this, EM_TRUE, Events::touch);
    emscripten_set_keydown_callback(window, this, EM_TRUE, Events::key);
    emscripten_set_keyup_callback(window, this, EM_TRUE, Events::key);
    emscripten_set_visibilitychange_callback(this, EM_TRUE, Events::visibility);
    emscripten_set_focus_callback(window, this, EM_TRUE, Events::focus);
    emscripten_set_blur_callback(window, this, EM_TRUE, Events::focus);
  }
  watch_history(this);
  running_ = true;
  emscripten_request_animation_frame_loop(Events::frame, this);
  return std::nullopt;
}

void Platform::stop(int code) {
  if (!running_) return;
  running_ = false;
  free_history();
  if (ended_) ended_(code);
}

bool Platform::animationFrame(double now) {
  if (!running_) return EM_FALSE;
  if (runner_) {
    // One virtual frame per animation frame, whatever the time between them.
    if (!runner_->step()) {
      stop(runner_->exitCode());
      return EM_FALSE;
    }
    return EM_TRUE;
  }
  if (stop_ || engine_->quitRequested()) {
    stop(0);
    return EM_FALSE;
  }
  double dt = lastFrame_ < 0 ? 1.0 / 60 : (now - lastFrame_) / 1000;
  dt = std::clamp(dt, 0.0, 0.25);  // a stall (a hidden tab, a debugger) is not a jump in the game
  if (frameTime_) dt = frameTime_(dt);
  lastFrame_ = now;
  realTime_ += dt;
  eng::Engine::Scope scope(*engine_);
  followPage();
  if (std::exchange(releaseBack_, false)) engine_->input().keyReleased(eng::Key::Escape);
  pinch_.frame(engine_->input(), realTime_);
  for (auto& hook : frameHooks_) hook();
  engine_->frame(dt);
  for (auto& hook : afterHooks_) hook(dt);
  if (options_.until && realTime_ >= *options_.until) stop_ = true;
  return EM_TRUE;
}

// The drawing buffer in device pixels for the canvas's size on the page, and the engine's
// screen with it, as the desktop window's drawable is; followed every frame, so resizes
// and turns of the phone count on the next frame.
void Platform::followPage() {
  double w = 0, h = 0;
  emscripten_get_element_css_size(canvas_.c_str(), &w, &h);
  const double ratio = std::max(0.25, emscripten_get_device_pixel_ratio());
  cssW_ = std::max(1.0, w);
  cssH_ = std::max(1.0, h);
  const int bw = std::max(1, int(std::lround(cssW_ * ratio))), bh = std::max(1, int(std::lround(cssH_ * ratio)));
  if (bw != drawW_ || bh != drawH_ || engine_->screen().width != bw) {
    drawW_ = bw;
    drawH_ = bh;
    emscripten_set_canvas_element_size(canvas_.c_str(), bw, bh);
  }
  engine_->screen().width = drawW_;
  engine_->screen().height = drawH_;
}

eng::Vec2 Platform::toScreen(double x, double y) const {
  return {float(x * drawW_ / cssW_), float(drawH_ - y * drawH_ / cssH_)};
}

void Platform::backPressed() {
  if (!engine_ || !running_) return;
  eng::Engine::Scope scope(*engine_);
  if (dialogOpen_ && dialogOpen_()) return dialogBack_();
  engine_->input().keyPressed(eng::Key::Escape);
  releaseBack_ = true;
}

// A hidden tab is a minimised window: focus lost, then paused; and back the other way.
void Platform::visible(bool shown) {
  if (!engine_ || !running_ || shown == !hidden_) return;
  eng::Engine::Scope scope(*engine_);
  hidden_ = !shown;
  if (!shown) {
    eng::log("the page is hidden: the app pauses");
    focused(false);
    engine_->pause(true);
  } else {
    eng::log("the page is shown: the app goes on");
    engine_->pause(false);
    focused(true);
  }
}

void Platform::focused(bool has) {
  if (!engine_ || !running_ || has == focused_) return;
  eng::Engine::Scope scope(*engine_);
  focused_ = has;
  engine_->focus(has);
}

void Platform::draw(eng::Engine& e) {
  if (contextLost_) return;
  renderer_->draw(e.world(), drawW_, drawH_);
  captures_.write(e.clock().frame, drawW_, drawH_);
}

void Platform::openURL(const std::string& url) { openAddress(url); }

// The page's size belongs to the browser: a request for a device resolution is noted.
void Platform::applyResolution(int w, int h, bool fullscreen, int hz) {
  eng::log("resolution request " + std::to_string(w) + "x" + std::to_string(h) + (fullscreen ? " full screen" : "") +
           " at " + std::to_string(hz) + " Hz kept as the page is");
}

void Platform::captureScreen(const std::string& file) { captures_.ask(file, engine_->clock().frame); }

}  // namespace web
