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
#include "engine/image_target.h"
#include "engine/input.h"
#include "engine/object.h"
#include "engine/services/services.h"
#include "engine/ui.h"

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
  static Engine* current();

  World& world() { return world_; }
  Input& input() { return input_; }
  UISystem& ui() { return ui_; }
  AudioSystem& audio() { return audio_; }
  Services& services() { return services_; }
  Background& background() { return background_; }
  ImageTargets& imageTargets() { return imageTargets_; }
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
  Background background_;      // ends last: its work may still hold what it was given
  ImageTargets imageTargets_;  // outlives the world, whose target components release into it
  World world_;
  Input input_;
  UISystem ui_;
  AudioSystem audio_;
  Services services_;
  std::string scene_;
  std::optional<PendingScene> pending_;
  bool quit_ = false;
  Engine* previous_ = nullptr;
  std::unique_ptr<WorldObserver> observer_;
};

// What screens ask about the application.
class Application {
 public:
  static const AppInfo& info() { return Engine::current()->app(); }
  static void openURL(const std::string& url) { Engine::current()->openURL(url); }
  static void quit() { Engine::current()->quit(); }
};

class ScreenCapture {
 public:
  // Writes what the screen shows into `fileName` in the persistent data folder; the file
  // appears in a later frame.
  static void captureScreenshot(const std::string& fileName);
};

class SceneManager {
 public:
  static void loadScene(const std::string& name) { Engine::current()->loadScene(name); }
  static void loadSceneAsync(const std::string& name) { Engine::current()->loadSceneAsync(name); }
};

}  // namespace eng
