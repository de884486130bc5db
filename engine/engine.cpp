/*
 * Runs one engine's frame loop and scene loading, and answers the static facades (time, screen,
 * random, resources, log, trace) for whichever engine is current. A facade call asks `running()`
 * for the engine; several fall back to idle defaults or do nothing without one. Frames, scene
 * loads and platform events enter their engine through a `Scope`, so code called from them reaches
 * the right world, clock and log. A scene asked for by name waits as a pending request until the
 * end of a frame, after drawing and the removal of destroyed objects.
 */
#include "engine/engine.h"

#include <filesystem>

#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene_file.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/trace.h"
#include "engine/url_loader.h"

namespace eng {
namespace fs = std::filesystem;

LogSink& processLogSink();  // log.cpp

namespace {
// The only process-wide state of the runtime: which engine the static facades read. An
// engine is entered for its frames, scene loads and a platform's `Scope`; outside those
// the newest live engine answers (tests building a world between frames).
std::vector<Engine*>& liveEngines() {
  static std::vector<Engine*> live;
  return live;
}
Engine*& enteredEngine() {
  static Engine* e = nullptr;
  return e;
}
// The entered engine wins over the newest live one; null when no engine exists, which callers must
// handle.
Engine* running() {
  if (Engine* e = enteredEngine()) return e;
  return liveEngines().empty() ? nullptr : liveEngines().back();
}
// What the facades read outside any engine: nothing of a run, the defaults.
struct Idle {
  FrameClock clock;
  ScreenState screen;
  RandomGenerator random;
  ResourceStore resources;
};
// One shared, writable instance: what is set outside any engine stays there for later reads
// outside an engine.
Idle& idle() {
  static Idle i;
  return i;
}

// Looks the sink up at each event, so a sink set or removed after construction takes effect at
// once.
class TraceObserver : public WorldObserver {
 public:
  explicit TraceObserver(Engine& e) : engine_(e) {}
  void activeChanged(Object& o, bool a) override { emit("active", {{"object", o.path()}, {"active", a}}); }
  void destroyed(Object& o) override { emit("destroy", {{"object", o.path()}}); }

 private:
  void emit(const std::string& event, nlohmann::json fields) {
    if (engine_.traceSink()) engine_.traceSink()(event, std::move(fields));
  }
  Engine& engine_;
};
}  // namespace

// Scopes nest: each remembers the engine entered before it and puts it back, so a scene load
// inside a frame returns to that frame's engine. They must end in reverse order of their start.
Engine::Scope::Scope(Engine& e) : previous_(enteredEngine()) { enteredEngine() = &e; }
Engine::Scope::~Scope() { enteredEngine() = previous_; }

Engine::Engine(Config c, Platform* platform) : config_(std::move(c)), platform_(platform) {
  liveEngines().push_back(this);
  resources_.root = config_.resourceRoot;
  world_.setEngine(this);
  observer_ = std::make_unique<TraceObserver>(*this);
  world_.setObserver(observer_.get());
}

Engine::~Engine() {
  {
    Scope scope(*this);  // the objects' last words go to this engine's log
    // Cleared here and not by the member's destructor, while the observer and the other members
    // still exist for whatever the objects call.
    world_.clear();
  }
  // Removed by value, since engines need not end in the order they were made.
  std::erase(liveEngines(), this);
}

// ---- The facades: what they read of the engine that runs ----------------------------

FrameClock& Time::clock() {
  Engine* e = running();
  return e ? e->clock() : idle().clock;
}
ScreenState& Screen::s() {
  Engine* e = running();
  return e ? e->screen() : idle().screen;
}
RandomGenerator& Random::gen() {
  Engine* e = running();
  return e ? e->random() : idle().random;
}
ResourceStore& Resources::store() {
  Engine* e = running();
  return e ? e->resources() : idle().resources;
}
const std::function<LocalTime()>& LocalClock::source() {
  // Static because the function returns a reference, which must outlive the call.
  static const std::function<LocalTime()> none;
  Engine* e = running();
  return e ? e->localClock() : none;
}

void log(const std::string& text) {
  Engine* e = running();
  const LogSink& sink = e && e->logSink() ? e->logSink() : processLogSink();
  if (sink) sink(text);
}

bool trace::enabled() {
  Engine* e = running();
  return e && e->traceSink();
}
void trace::emit(const std::string& event, nlohmann::json fields) {
  Engine* e = running();
  if (e && e->traceSink()) e->traceSink()(event, std::move(fields));
}

std::shared_ptr<UrlRequest> UrlRequest::get(const std::string& url, std::size_t maxBytes) {
  return get(running(), url, maxBytes);
}

Object* instantiate(const std::shared_ptr<Prefab>& prefab, Object* parent) {
  // The parent's engine comes before the running one, so a child is built in its parent's world
  // even while another engine is entered.
  Engine* e = parent && parent->world().engine() ? parent->world().engine() : running();
  return e ? instantiate(e->world(), prefab, parent) : nullptr;
}

Camera* Camera::mainCamera() {
  Engine* e = running();
  return e ? mainCamera(e->world()) : nullptr;
}

const AppInfo& Application::info() { return running()->app(); }
void Application::openURL(const std::string& url) { running()->openURL(url); }
void Application::quit() { running()->quit(); }
Services& Application::services() { return running()->services(); }
void SceneManager::loadScene(const std::string& name) { running()->loadScene(name); }
void SceneManager::loadSceneAsync(const std::string& name) { running()->loadSceneAsync(name); }

// ---- The engine ---------------------------------------------------------------------

std::string Engine::sceneFile(const std::string& name) const { return config_.scenesDir + "/" + name + ".json"; }

bool Engine::loadSceneNow(const std::string& name, std::vector<std::string>* errors) {
  Scope scope(*this);
  std::string err;
  // The name becomes part of a path: "menu" gives "scenes/menu.json" with the default folder,
  // while "a/b", "../x" and "a..b" are refused before any file is read.
  const bool safeName = !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
  auto j = safeName ? readSceneFile(sceneFile(name), &err) : std::nullopt;
  if (!j) {
    const std::string why = "scene \"" + name + "\" could not be loaded: " + (safeName ? err : "not a scene name");
    if (errors) errors->push_back(why);
    log(why);
    return false;
  }
  // Built beside the old scene, which goes only when the new one is whole.
  auto file = std::make_shared<const nlohmann::json>(std::move(*j));
  // Points at the "objects" part but shares ownership of the whole document, which therefore lives
  // as long as anyone holds this pointer.
  std::shared_ptr<const nlohmann::json> objects(file, &(*file)["objects"]);
  auto result = buildNodes(world_, objects, nullptr, sceneFile(name), [&](const std::vector<Object*>& roots) {
    // Old and new objects share the world at this moment, so the new roots have to be spared by
    // name.
    world_.clearExcept(roots);
    ui_ = UISystem();
    scene_ = name;
    trace::emit("scene", {{"name", name}});
  });
  // Missing items are only logged; an entry in `errors` is what makes the load fail.
  for (auto& e : result.missing) log(e);
  for (auto& e : result.errors) {
    log(e);
    if (errors) errors->push_back(e);
  }
  if (!result.errors.empty()) log("scene \"" + name + "\" is broken and was not loaded");
  return result.errors.empty();
}

// There is one pending slot: a later request, of either kind, replaces an earlier one.
void Engine::loadScene(const std::string& name) { pending_ = PendingScene{name, 0}; }
void Engine::loadSceneAsync(const std::string& name) { pending_ = PendingScene{name, 1}; }

void Engine::applyPendingScene() {
  if (!pending_) return;
  // Tests the count, then lowers it. 0 passes at the end of this frame; 1 returns and leaves 0, so
  // the load happens one frame later.
  if (pending_->framesLeft-- > 0) return;
  const std::string name = pending_->name;
  // Emptied before loading, so that a request made during the load is kept for a later frame and
  // not wiped.
  pending_.reset();
  loadSceneNow(name);
}

void Engine::frame(double dt) {
  Scope scope(*this);
  // First, so that everything later in the frame reads the new time.
  clock_.advance(dt);
  input_.sample();
  downloads_.pollAll();
  // The tracker's reports before update, so that screens see a card found in this frame.
  imageTargets_.step(world_, services_);
  // Input is dispatched against this layout, so it has to be current before the clicks are handed
  // out.
  ui_.layout(world_);
  ui_.dispatch(world_, input_);
  world_.runStartAndUpdate();
  world_.scheduler().resumeTimed(clock_.time, clock_.frame);
  advanceAnimation(world_, clock_.delta);
  audio_.advance(clock_.preciseDelta);  // the sound clock stays on whole samples
  // Laid out again because updates, timed resumes and animation may have changed the UI since the
  // first pass; drawing needs the result.
  ui_.layout(world_);
  if (platform_) platform_->draw(*this);
  world_.scheduler().resumeEndOfFrame(clock_.frame);
  world_.flushDestroyed();
  // Last, so that a scene is never swapped while this frame's updates or drawing still use the old
  // objects.
  applyPendingScene();
}

void Engine::focus(bool f) {
  Scope scope(*this);
  world_.broadcastFocus(f);
}
void Engine::pause(bool p) {
  Scope scope(*this);
  world_.broadcastPause(p);
}

void Engine::openURL(const std::string& url) {
  Scope scope(*this);
  trace::emit("url", {{"url", url}});
  if (platform_) platform_->openURL(url);
}

void Engine::quit() {
  if (quit_) return;
  // Set before the platform is told, so a repeated or nested call ends at the check above and the
  // platform hears of it once.
  quit_ = true;
  Scope scope(*this);
  trace::emit("quit");
  if (platform_) platform_->quit();
}

std::string Engine::devicePath(std::string_view p) const {
  // Drops the leading slash and folds the dots: "/data/data/x" becomes "data/data/x", and
  // "a/../../b" becomes "../b".
  fs::path rel = fs::path(std::string(p)).relative_path().lexically_normal();
  if (rel.empty()) return config_.deviceRoot;
  // After folding, a relative path keeps ".." only at its front, so the first part alone tells
  // whether it leaves the root.
  if (*rel.begin() == "..") return {};
  return (fs::path(config_.deviceRoot) / rel).string();
}

void ScreenCapture::captureScreenshot(const std::string& fileName) {
  Engine* e = running();
  if (!e || !e->platform()) return;
  e->platform()->captureScreen((fs::path(e->app().persistentDataPath) / fileName).string());
}

// ---- Screen --------------------------------------------------------------------

void Screen::setSleepTimeout(int t) {
  s().sleepTimeout = t;
  trace::emit("sleep_timeout", {{"value", t}});
}

void Screen::setResolution(int width, int height, bool fullscreen, int refreshRate) {
  // Recorded even when no platform is there to apply it.
  s().request = {width, height, refreshRate, fullscreen};
  trace::emit("resolution",
              {{"width", width}, {"height", height}, {"fullscreen", fullscreen}, {"refresh", refreshRate}});
  if (Engine* e = running(); e && e->platform()) e->platform()->applyResolution(width, height, fullscreen, refreshRate);
}

}  // namespace eng
