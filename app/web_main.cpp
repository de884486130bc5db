// Entry point of the browser program: the page (platform/web/site/index.html) turns its
// address into options (?script=NAME&trace=console&seed=N, ...), fetches the script into
// the file system and starts this. Without a script the app runs on the page's canvas on
// the device services the browser has; with one, the same scripted run as
// `sorvik --headless --script`, one virtual frame per animation frame, shown on the canvas.
//
// main returns at once: the page's animation frames run the app from then on, so
// everything the run needs lives on the heap for the page's life.
#include <emscripten.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/device_services.h"
#include "app/start_scene.h"
#include "platform/headless/runner.h"
#include "platform/run_options.h"
#include "platform/web/platform.h"
#include "sorvik/settings.h"

namespace {

// Where the page's file package mounts the program's files, and the device root.
constexpr const char* ResourcesPath = "/sorvik/resources";
constexpr const char* ScenesPath = "/sorvik/scenes";
constexpr const char* StreamingPath = "/sorvik/streaming";
constexpr const char* DocumentsPath = "/sorvik/documents";
constexpr const char* DeviceRoot = "/device";

// Tells the page how the run ended (it shows a failure to start).
void ended(int code) {
  EM_ASM(
      {
        if (Module['sorvikEnded']) Module['sorvikEnded']($0);
      },
      code);
}

// A scripted run: the headless runner and its services, shown on the canvas.
struct ScriptedRun {
  explicit ScriptedRun(const platform::RunOptions& o) : runner(o), services(runner, o), page(runner) {
    runner.onStart = [this](headless::Runner& r) { services.install(r.engine().services()); };
  }
  headless::Runner runner;
  app::HeadlessServices services;
  web::Platform page;
};

// An interactive run. The browser's own dialogs, permissions, web pages and HTTP are not
// built yet: the scripted ones stand in, answering as a user who agrees to everything
// would, so the first start and the menu run through.
struct PageRun {
  explicit PageRun(const platform::RunOptions& o)
      : page(o), device(o.engine.deviceRoot, o.engine.app.identifier),
        stored(std::filesystem::path(o.engine.deviceRoot) / platform::PermissionStore::devicePath), dialogs(answers),
        permissions(answers, &stored), webViews(answers), galleryPermission(answers), http(answers),
        ar(o, nullptr, app::HeadlessServices::scripted(galleryPermission, permissions),
           app::devicePictures(o.engine.deviceRoot)) {
    answers.merge(
        {{"dialog", "positive"},
         {"permissions",
          {{"android.permission.CAMERA", "granted"}, {"android.permission.WRITE_EXTERNAL_STORAGE", "granted"}}},
         {"gallery_permission", "granted"}});
  }
  void install() {
    eng::Services& s = page.engine().services();
    s.preferences = &device.preferences;
    s.zip = &device.zip;
    s.osBridge = &device.osBridge;
    s.dialogs = &dialogs;
    s.permissions = &permissions;
    s.webViews = &webViews;
    s.http = &http;
    ar.install(s);
  }
  web::Platform page;
  app::DeviceServices device;
  headless::Answers answers;
  platform::PermissionStore stored;
  headless::ScriptedDialogs dialogs;
  headless::ScriptedPermissions permissions;
  headless::ScriptedWebViews webViews;
  headless::ScriptedGalleryPermission galleryPermission;
  headless::ScriptedHttp http;
  app::ARDevice ar;
};

}  // namespace

int main(int argc, char** argv) {
  app::CommandLine defaults;
  platform::RunOptions& d = defaults.run;
  d.scene = app::startScene;
  d.engine.resourceRoot = ResourcesPath;
  d.engine.scenesDir = ScenesPath;
  d.engine.deviceRoot = DeviceRoot;
  std::string error;
  auto parsed = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), defaults, &error);
  if (!parsed) {
    std::cerr << error << "\n";
    ended(2);
    return 2;
  }
  app::CommandLine& c = *parsed;
  platform::RunOptions& o = c.run;
  eng::AppInfo& app = o.engine.app;
  app.productName = sorvik::settings::productName;
  app.identifier = sorvik::settings::identifier;
  app.version = sorvik::settings::version;
#ifdef NDEBUG
  app.debug = false;
#else
  app.debug = true;
#endif
  app.streamingAssetsPath = !c.streamingAssets.empty() ? c.streamingAssets : StreamingPath;
  app.documentsPath = DocumentsPath;
  app.persistentDataPath = o.engine.deviceRoot + "/storage/emulated/0/Android/data/" + app.identifier + "/files";
  std::error_code ec;
  std::filesystem::create_directories(o.engine.deviceRoot, ec);

  std::optional<int> failed;
  if (!o.scriptFile.empty()) {
    auto* run = new ScriptedRun(o);  // lives as long as the page
    if (!run->page.ok()) {
      std::cerr << run->page.error() << "\n";
      ended(2);
      return 2;
    }
    std::string err;
    auto script = headless::readScript(o.scriptFile, &err);
    if (!script) {
      std::cerr << err << "\n";
      ended(2);
      return 2;
    }
    if (auto code = run->runner.start(std::move(*script))) failed = code;
    else failed = run->page.start(ended);
  } else {
    // A fixed seed would draw the same parental-gate question at every start.
    if (!c.seedGiven) o.seed = std::random_device{}();
    auto* run = new PageRun(o);  // lives as long as the page
    if (!run->page.ok()) {
      std::cerr << run->page.error() << "\n";
      ended(2);
      return 2;
    }
    run->install();
    failed = run->page.start(ended);
  }
  if (failed) {
    ended(*failed);
    return *failed;
  }
  return 0;
}
