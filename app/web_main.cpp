// Entry point of the browser program: the page (platform/web/site/index.html) turns its
// address into options (?script=NAME&trace=console&seed=N, ...), fetches the script into
// the file system and starts this. Without a script the app runs on the page's canvas on
// the browser's device services; with one, the same scripted run as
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

#include "app/app_info.h"
#include "app/command_line.h"
#include "app/device_services.h"
#include "app/permissions_command.h"
#include "app/start_scene.h"
#include "core/custom_var.h"
#include "platform/headless/runner.h"
#include "platform/run_options.h"
#include "platform/web/platform.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_camera.h"
#include "platform/web/web_gallery.h"
#include "platform/web/web_services.h"
#include "platform/web/web_storage.h"

namespace {

// Where the page's file package mounts the program's files, and the device root.
constexpr const char* ResourcesPath = "/sorvik/resources";
constexpr const char* ScenesPath = "/sorvik/scenes";
constexpr const char* StreamingPath = "/sorvik/streaming";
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

// An interactive run on the browser's own device services: HTML dialogs, the browser's
// permissions, fetch, links through the browser (pages in a new tab: no web view).
struct PageRun {
  explicit PageRun(const platform::RunOptions& o)
      : page(o), device(o.engine.deviceRoot, o.engine.app.identifier),
        services(o.engine.deviceRoot, o.engine.app.productName, app::declaredPermissions()),
        ar(o, nullptr, galleryPermission(services.permissions), app::devicePictures(o.engine.deviceRoot)) {}
  // Saving into the gallery is the storage permission, as on the desktop.
  static platform::FolderGallery::Permission galleryPermission(web::Permissions& p) {
    const std::string storage = CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE;
    return {[&p, storage] { return p.state(storage); },
            [&p, storage](auto done) {
              p.request({storage}, [done](const std::vector<eng::PermissionState>& r) { done(r.at(0)); });
            },
            [&p] { p.openSettings(); }};
  }
  void install() {
    eng::Services& s = page.engine().services();
    s.preferences = &device.preferences;
    s.zip = &device.zip;
    s.osBridge = &device.osBridge;
    services.install(s);
    // The page's camera. The threaded program (a cross-origin isolated page) tracks on a
    // worker that the frame loop hands the frames and builds the models beside it; the
    // other one does both in the frame loop.
    auto camera = [] { return std::make_unique<platform::WebCamera>(platform::WebCamera::Options{}); };
#ifdef SORVIK_WEB_THREADS
    ar.useCamera(camera, true, true);
#else
    ar.useCamera(camera, false);
#endif
    ar.useGallery(&photos);
    ar.install(s);
    page.frameTime([this](double dt) { return audio.frameTime(dt); });
    page.afterFrame([this](double) {
      audio.follow(page.engine().audio());
      web::storageAfterFrame();
      storageNotice.check(services.dialogs);
    });
    if (!audio.problem().empty()) std::cerr << "sound: " << audio.problem() << "\n";
    page.onFrame([this] { services.pump(); });
    page.modalDialogs([this] { return services.dialogs.open(); }, [this] { services.back(); });
  }
  web::Platform page;
  app::DeviceServices device;
  web::DeviceServices services;
  app::ARDevice ar;
  platform::WebGallery photos{ar.gallery()};
  web::WebAudio audio;
  web::StorageNotice storageNotice;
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
  app::fillAppInfo(c, StreamingPath);
  // The printed cards are too big for the packed content: the site serves them beside the
  // page (site/documents/), and the information page opens them there in a tab.
  if (char* here = emscripten_run_script_string("new URL('documents/', document.baseURI).href"))
    o.engine.app.documentsPath = here;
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
