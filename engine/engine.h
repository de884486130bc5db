// The runtime: one world, the frame loop, scene loading by name, and what the
// application knows about itself and its device.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio.h"
#include "engine/background.h"
#include "engine/clock.h"
#include "engine/image_target.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/services/services.h"
#include "engine/time.h"
#include "engine/trace.h"
#include "engine/ui.h"
#include "engine/url_loader.h"

namespace eng {

struct AppInfo {
  std::string productName, identifier, version;
  bool debug = false;
  std::string osDescription = "Linux", deviceModel = "Desktop";
  std::string streamingAssetsPath;  // the build's packed assets (read only)
  std::string persistentDataPath;   // inside the device root
  std::string documentsPath;        // printed matter that comes with the program (read only)
};

// What the runtime asks of the platform it runs on.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual void draw(class Engine&) {}
  virtual void openURL(const std::string&) {}
  virtual void applyResolution(int /*w*/, int /*h*/, bool /*fullscreen*/, int /*hz*/) {}
  // Writes what the screen shows to `file` on a later frame.
  virtual void captureScreen(const std::string& /*file*/) {}
  virtual void quit() {}
};

// Everything a run knows lives in its engine, reached through the world (a component's
// `engine()`); nothing of one engine is seen by another in the same process. The static
// facades the screens use (Time, Screen, Random, Resources, log, trace, ...) read the
// engine that runs: the one inside whose frame, scene load or `Scope` the call is, else
// the newest engine alive.
class Engine {
 public:
  struct Config {
    std::string resourceRoot = "resources";
    std::string scenesDir = "scenes";
    std::string deviceRoot = "device";
    AppInfo app;
  };
  explicit Engine(Config c, Platform* platform = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Makes `e` the engine that runs for as long as this lasts (a platform's work between
  // frames: script lines, events, answers).
  class Scope {
   public:
    explicit Scope(Engine& e);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Engine* previous_;
  };

  World& world() { return world_; }
  Input& input() { return input_; }
  UISystem& ui() { return ui_; }
  AudioSystem& audio() { return audio_; }
  Services& services() { return services_; }
  Background& background() { return background_; }
  ImageTargets& imageTargets() { return imageTargets_; }
  FrameClock& clock() { return clock_; }
  ScreenState& screen() { return screen_; }
  RandomGenerator& random() { return random_; }
  ResourceStore& resources() { return resources_; }
  Downloads& downloads() { return downloads_; }
  // Where this engine's log lines and trace events go (no log sink: the process's log).
  void setLogSink(LogSink s) { logSink_ = std::move(s); }
  void setTraceSink(trace::Sink s) { traceSink_ = std::move(s); }
  const LogSink& logSink() const { return logSink_; }
  const trace::Sink& traceSink() const { return traceSink_; }
  // Where LocalClock::now() comes from in this engine (null: the system's clock).
  void setLocalClock(std::function<LocalTime()> source) { localClock_ = std::move(source); }
  const std::function<LocalTime()>& localClock() const { return localClock_; }
  const AppInfo& app() const { return config_.app; }
  const Config& config() const { return config_; }
  Platform* platform() { return platform_; }

  // Loads a scene file now, replacing every object; false with the reasons when the file
  // is missing or broken (the old scene then stays).
  bool loadSceneNow(const std::string& name, std::vector<std::string>* errors = nullptr);
  // Applied at the end of this frame.
  void loadScene(const std::string& name);
  // Applied at the end of the next frame, as a background load would be.
  void loadSceneAsync(const std::string& name);
  const std::string& sceneName() const { return scene_; }
  std::string sceneFile(const std::string& name) const;

  // One frame of `dt` seconds, in frame order.
  void frame(double dt);
  void focus(bool hasFocus);
  void pause(bool paused);

  void openURL(const std::string& url);
  void quit();
  bool quitRequested() const { return quit_; }

  // A device path ("data/data/x", "/data/data/x") inside the device root; empty when it
  // would leave the root.
  std::string devicePath(std::string_view p) const;

 private:
  struct PendingScene {
    std::string name;
    int framesLeft = 0;
  };
  void applyPendingScene();

  Config config_;
  Platform* platform_;
  Background background_;  // ends last: its work may still hold what it was given
  FrameClock clock_;
  ScreenState screen_;
  RandomGenerator random_;
  ResourceStore resources_;
  LogSink logSink_;
  trace::Sink traceSink_;
  std::function<LocalTime()> localClock_;
  Downloads downloads_;        // before the world: its objects' requests may still be running
  ImageTargets imageTargets_;  // outlives the world, whose target components release into it
  World world_;
  Input input_;
  UISystem ui_;
  AudioSystem audio_;
  Services services_;
  std::string scene_;
  std::optional<PendingScene> pending_;
  bool quit_ = false;
  std::unique_ptr<WorldObserver> observer_;
};

// What screens ask about the application, of the engine that runs.
class Application {
 public:
  static const AppInfo& info();
  static void openURL(const std::string& url);
  static void quit();
  // The device services, for the static helpers that have no object to reach them by.
  static Services& services();
};

class ScreenCapture {
 public:
  // Writes what the screen shows into `fileName` in the persistent data folder; the file
  // appears in a later frame.
  static void captureScreenshot(const std::string& fileName);
};

class SceneManager {
 public:
  static void loadScene(const std::string& name);
  static void loadSceneAsync(const std::string& name);
};

}  // namespace eng
