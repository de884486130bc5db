#include "engine/engine.h"

#include <filesystem>

#include "engine/animation.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene_file.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/trace.h"
#include "engine/url_loader.h"

namespace eng {
namespace fs = std::filesystem;

namespace {
Engine*& currentEngine() {
  static Engine* e = nullptr;
  return e;
}

class TraceObserver : public WorldObserver {
 public:
  void activeChanged(Object& o, bool a) override { trace::emit("active", {{"object", o.path()}, {"active", a}}); }
  void destroyed(Object& o) override { trace::emit("destroy", {{"object", o.path()}}); }
};
}  // namespace

Engine::Engine(Config c, Platform* platform) : config_(std::move(c)), platform_(platform) {
  previous_ = currentEngine();
  currentEngine() = this;
  Time::reset();
  Resources::setRoot(config_.resourceRoot);
  observer_ = std::make_unique<TraceObserver>();
  world_.setObserver(observer_.get());
}

Engine::~Engine() {
  world_.clear();
  currentEngine() = previous_;
}

Engine* Engine::current() { return currentEngine(); }

std::string Engine::sceneFile(const std::string& name) const { return config_.scenesDir + "/" + name + ".json"; }

bool Engine::loadSceneNow(const std::string& name, std::vector<std::string>* errors) {
  std::string err;
  const bool safeName = !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
  auto j = safeName ? readSceneFile(sceneFile(name), &err) : std::nullopt;
  if (!j) {
    const std::string why = "scene \"" + name + "\" could not be loaded: " + (safeName ? err : "not a scene name");
    if (errors) errors->push_back(why);
    log(why);
    return false;
  }
  world_.clear();
  ui_ = UISystem();
  scene_ = name;
  trace::emit("scene", {{"name", name}});
  auto result = buildNodes(world_, (*j)["objects"], nullptr, sceneFile(name));
  for (auto& e : result.missing) log(e);
  for (auto& e : result.errors) {
    log(e);
    if (errors) errors->push_back(e);
  }
  return result.errors.empty();
}

void Engine::loadScene(const std::string& name) { pending_ = PendingScene{name, 0}; }
void Engine::loadSceneAsync(const std::string& name) { pending_ = PendingScene{name, 1}; }

void Engine::applyPendingScene() {
  if (!pending_) return;
  if (pending_->framesLeft-- > 0) return;
  const std::string name = pending_->name;
  pending_.reset();
  loadSceneNow(name);
}

void Engine::frame(double dt) {
  Time::advance(dt);
  input_.sample();
  UrlRequest::pollAll();
  // The tracker's reports before update, so that screens see a card found in this frame.
  imageTargets_.step(world_, services_);
  ui_.layout(world_);
  ui_.dispatch(world_, input_);
  world_.runStartAndUpdate();
  world_.scheduler().resumeTimed(Time::time(), Time::frameCount());
  advanceAnimation(world_, Time::deltaTime());
  audio_.advance(Time::preciseDeltaTime());  // the sound clock stays on whole samples
  ui_.layout(world_);
  if (platform_) platform_->draw(*this);
  world_.scheduler().resumeEndOfFrame(Time::frameCount());
  world_.flushDestroyed();
  applyPendingScene();
}

void Engine::focus(bool f) { world_.broadcastFocus(f); }
void Engine::pause(bool p) { world_.broadcastPause(p); }

void Engine::openURL(const std::string& url) {
  trace::emit("url", {{"url", url}});
  if (platform_) platform_->openURL(url);
}

void Engine::quit() {
  if (quit_) return;
  quit_ = true;
  trace::emit("quit");
  if (platform_) platform_->quit();
}

std::string Engine::devicePath(std::string_view p) const {
  fs::path rel = fs::path(std::string(p)).relative_path().lexically_normal();
  if (rel.empty()) return config_.deviceRoot;
  if (*rel.begin() == "..") return {};
  return (fs::path(config_.deviceRoot) / rel).string();
}

void ScreenCapture::captureScreenshot(const std::string& fileName) {
  Engine* e = Engine::current();
  if (!e || !e->platform()) return;
  e->platform()->captureScreen((fs::path(e->app().persistentDataPath) / fileName).string());
}

// ---- Screen --------------------------------------------------------------------

void Screen::setSleepTimeout(int t) {
  s().sleepTimeout = t;
  trace::emit("sleep_timeout", {{"value", t}});
}

void Screen::setResolution(int width, int height, bool fullscreen, int refreshRate) {
  s().request = {width, height, refreshRate, fullscreen};
  trace::emit("resolution",
              {{"width", width}, {"height", height}, {"fullscreen", fullscreen}, {"refresh", refreshRate}});
  if (Engine* e = Engine::current(); e && e->platform())
    e->platform()->applyResolution(width, height, fullscreen, refreshRate);
}

}  // namespace eng
