// Entry point: chooses the platform and runs the start scene.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/device_services.h"
#include "app/permissions_command.h"
#include "app/start_scene.h"
#include "core/custom_var.h"
#include "engine/clock.h"
#ifdef SORVIK_HAS_DESKTOP
#include "platform/desktop/dialog_service.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/platform.h"
#include "platform/desktop/system_info.h"
#endif
#ifdef SORVIK_HAS_WEBKIT
#include "engine/log.h"
#include "platform/webkit/webkit_web_views.h"
#endif
#include "platform/curl/curl_http.h"
#include "platform/headless/runner.h"
#include "platform/run_options.h"
#include "sorvik/settings.h"

namespace {

void usage() {
  std::cout << "usage: sorvik [--headless] [--scene NAME] [--script FILE] [--trace FILE] [--seed N]\n"
               "              [--fps N] [--screen WxH] [--until SECONDS] [--data DIR]\n"
               "              [--resources DIR] [--scenes DIR] [--fullscreen]\n"
               "              [--camera /dev/videoN|N|VIDEO|FOLDER] [--camera-intrinsics FILE]\n"
               "              [--clock YYYY-MM-DDTHH:MM:SS] [--screenshot SECONDS FILE]...\n"
               "       sorvik [--data DIR] --permissions [grant|deny|reset NAME|all]\n";
}

std::string defaultDeviceRoot() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/sorvik/device";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/sorvik/device";
  return "sorvik-device";
}

// Resources and scenes sit beside the build's bin/ folder; the source tree's scenes/
// serve a build made in place.
std::string besideExecutable(const char* argv0, const std::string& name, const std::string& fallback) {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0);
  auto p = exe.parent_path().parent_path() / name;
  return std::filesystem::exists(p) ? p.string() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  platform::RunOptions o;
  bool headlessMode = false;
  std::optional<std::vector<std::string>> permissionWords;
  [[maybe_unused]] bool seeded = false;
  o.scene = app::startScene;
  o.engine.resourceRoot = besideExecutable(argv[0], "resources", SORVIK_BINARY_DIR "/resources");
  o.engine.scenesDir = besideExecutable(argv[0], "scenes", SORVIK_SOURCE_DIR "/scenes");
  o.engine.deviceRoot = defaultDeviceRoot();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (a == "--headless") headlessMode = true;
      else if (a == "--scene") o.scene = next();
      else if (a == "--script") o.scriptFile = next();
      else if (a == "--trace") o.traceFile = next();
      else if (a == "--seed") {
        o.seed = std::stoull(next());
        seeded = true;
      } else if (a == "--fps") o.fps = std::stoi(next());
      else if (a == "--until") o.until = std::stod(next());
      else if (a == "--data") o.engine.deviceRoot = next();
      else if (a == "--resources") o.engine.resourceRoot = next();
      else if (a == "--scenes") o.engine.scenesDir = next();
      else if (a == "--fullscreen") o.fullscreen = true;
      else if (a == "--camera") o.camera = next();
      else if (a == "--camera-intrinsics") o.cameraIntrinsics = next();
      else if (a == "--clock") {
        o.clock = eng::parseLocalTime(next());
        if (!o.clock) throw std::invalid_argument("clock");
      } else if (a == "--permissions") {
        permissionWords.emplace();
        while (i + 1 < argc && argv[i + 1][0] != '-') permissionWords->push_back(argv[++i]);
      } else if (a == "--screenshot") {
        const double t = std::stod(next());
        o.screenshots.emplace_back(t, next());
      } else if (a == "--screen") {
        const std::string s = next();
        const auto x = s.find('x');
        if (x == std::string::npos) throw std::invalid_argument(s);
        o.width = std::stoi(s.substr(0, x));
        o.height = std::stoi(s.substr(x + 1));
        if (o.width <= 0 || o.height <= 0) throw std::invalid_argument(s);
      } else if (a == "--help" || a == "-h") {
        usage();
        return 0;
      } else {
        std::cerr << "unknown option " << a << "\n";
        usage();
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "bad value for " << a << "\n";
      return 2;
    }
  }
  if (permissionWords) return app::permissionsCommand(*permissionWords, o.engine.deviceRoot, std::cout, std::cerr);
  if (o.fps <= 0) {
    std::cerr << "--fps must be positive\n";
    return 2;
  }
  eng::AppInfo& app = o.engine.app;
  app.productName = sorvik::settings::productName;
  app.identifier = sorvik::settings::identifier;
  app.version = sorvik::settings::version;
#ifdef NDEBUG
  app.debug = false;
#else
  app.debug = true;
#endif
  app.streamingAssetsPath = besideExecutable(argv[0], "streaming", SORVIK_BINARY_DIR "/streaming");
  app.persistentDataPath = o.engine.deviceRoot + "/storage/emulated/0/Android/data/" + app.identifier + "/files";
  std::error_code ec;
  std::filesystem::create_directories(o.engine.deviceRoot, ec);
  if (!headlessMode) {
#ifdef SORVIK_HAS_DESKTOP
    app.osDescription = desktop::osDescription();
    app.deviceModel = desktop::deviceModel();
    // A fixed seed would draw the same parental-gate question at every start.
    if (!seeded) o.seed = std::random_device{}();
    desktop::Platform window(o);
    if (!window.ok()) {
      std::cerr << window.error() << "; run with --headless\n";
      return 2;
    }
    app::DeviceServices device(o.engine.deviceRoot, app.identifier);
    desktop::DialogService dialogs(window.dialogs());
    desktop::Permissions permissions(dialogs,
                                     std::filesystem::path(o.engine.deviceRoot) / desktop::Permissions::devicePath,
                                     app.productName, app::declaredPermissions());
    // Saving into the gallery is the storage permission the start-up asks for.
    const std::string storage = CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE;
    platform::FolderGallery::Permission galleryPermission{
        [&permissions, storage] { return permissions.state(storage); },
        [&permissions, storage](auto done) {
          permissions.request({storage}, [done](const std::vector<eng::PermissionState>& r) { done(r.at(0)); });
        },
        [&permissions] { permissions.openSettings(); }};
    app::ARDevice ar(o, nullptr, galleryPermission, platform::userPicturesFolder());
    eng::Services& services = window.engine().services();
    services.preferences = &device.preferences;
    services.zip = &device.zip;
    services.osBridge = &device.osBridge;
    services.dialogs = &dialogs;
    services.permissions = &permissions;
    platform::CurlHttpConfig httpConfig;
    httpConfig.userAgent = sorvik::settings::identifier + std::string("/") + app.version;
    platform::CurlHttp http(httpConfig);
    services.http = &http;
    ar.install(services);
#ifdef SORVIK_HAS_WEBKIT
    webkit::WebViews webViews(
        window.x11Window(), [&window] { return window.windowSize(); },
        o.engine.deviceRoot + "/data/data/" + app.identifier + "/app_webview");
    if (std::string why; webViews.start(&why)) {
      services.webViews = &webViews;
      window.onFrame([&webViews] { webViews.pump(); });
    } else {
      eng::log("no web view: " + why + "; pages open in the system browser");
    }
#endif
    return window.run();
#else
    std::cerr << "this build has no window; run with --headless\n";
    return 2;
#endif
  }
  headless::Runner runner(o);
  app::HeadlessServices services(runner, o);
  runner.onStart = [&services](headless::Runner& r) { services.install(r.engine().services()); };
  return runner.run();
}
