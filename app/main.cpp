// Entry point: chooses the platform and runs the start scene.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/app_info.h"
#include "app/command_line.h"
#include "app/device_services.h"
#include "app/monkey_runs.h"
#include "app/permissions_command.h"
#include "app/start_scene.h"
#include "core/custom_var.h"
#ifdef SORVIK_HAS_DESKTOP
#include "platform/curl/curl_http.h"
#include "platform/desktop/dialog_service.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/platform.h"
#include "platform/desktop/system_info.h"
#endif
#if defined(SORVIK_HAS_WEBKIT) || defined(SORVIK_HAS_GTK_DIALOGS)
#include "engine/log.h"
#endif
#ifdef SORVIK_HAS_WEBKIT
#include "platform/webkit/webkit_web_views.h"
#endif
#ifdef SORVIK_HAS_GTK_DIALOGS
#include "platform/gtk/gtk_dialogs.h"
#endif
#include "platform/headless/runner.h"
#include "platform/run_options.h"
#include "sorvik/settings.h"

namespace {

// The user's folder of a kind (XDG_DATA_HOME, XDG_CACHE_HOME), else its place under HOME;
// empty with neither.
std::string userFolder(const char* xdgVariable, const char* underHome) {
  if (const char* x = std::getenv(xdgVariable); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + underHome;
  return {};
}

std::string defaultDeviceRoot() {
  const std::string data = userFolder("XDG_DATA_HOME", "/.local/share");
  return data.empty() ? "sorvik-device" : data + "/sorvik/device";
}

// Empty without a user folder: the caches then stay inside the device root.
std::string defaultCacheDir() {
  const std::string cache = userFolder("XDG_CACHE_HOME", "/.cache");
  return cache.empty() ? "" : cache + "/sorvik";
}

// Where the program's own files are, found from the program itself so that no build path
// is compiled in: an installed program (prefix/bin/) has them in prefix/share/; a program
// run from its build folder (build/bin/) has them in that build folder.
struct Files {
  std::filesystem::path resources, scenes, streaming, documents;
};

Files programFiles(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
#ifdef __EMSCRIPTEN__
  // Under Node the program is the script Node runs, given as argv[0]; /proc/self/exe is Node.
  const fs::path exe = fs::absolute(argv0);
#else
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0);
#endif
  const fs::path prefix = exe.parent_path().parent_path();
  const fs::path share = prefix / "share" / sorvik::settings::packageName;
  if (fs::is_directory(share / "resources", ec))
    return {share / "resources", share / "scenes", share / "streaming",
            prefix / "share/doc" / sorvik::settings::packageName};
  // The build links scenes/ to the source tree's, so an edited scene counts at once.
  return {prefix / "resources", prefix / "scenes", prefix / "streaming", prefix / "content-extra"};
}

// One headless run on the application's device services; `monkey` drives it when given.
int playHeadless(const app::CommandLine& c, headless::Monkey* monkey) {
  headless::Runner runner(c.run);
  app::HeadlessServices services(runner, c.run);
  runner.onStart = [&services](headless::Runner& r) { services.install(r.engine().services()); };
  if (monkey) monkey->install(runner);
  return runner.run();
}

int playWindow(app::CommandLine c) {
#ifdef SORVIK_HAS_DESKTOP
  platform::RunOptions& o = c.run;
  eng::AppInfo& app = o.engine.app;
  app.osDescription = desktop::osDescription();
  app.deviceModel = desktop::deviceModel();
  // A fixed seed would draw the same parental-gate question at every start.
  if (!c.seedGiven) o.seed = std::random_device{}();
  // The downloaded test picture's album may be shown in the file manager.
  o.openableFolder = platform::userPicturesFolder().string();
  desktop::Platform window(o);
  if (!window.ok()) {
    std::cerr << window.error() << "; run with --headless\n";
    return 2;
  }
  app::DeviceServices device(o.engine.deviceRoot, app.identifier);
  // GTK's dialogs where GTK can show them; SDL's own boxes (which stop the frame loop
  // while they are up) where not.
  desktop::DialogService boxes(window.dialogs());
  eng::Dialogs* dialogs = &boxes;
#ifdef SORVIK_HAS_GTK_DIALOGS
  gtk::Dialogs gtkDialogs(window.x11Window());
  if (std::string why; gtkDialogs.start(&why)) {
    dialogs = &gtkDialogs;
    window.onFrame([&gtkDialogs] { gtkDialogs.pump(); });
    window.modalDialogs([&gtkDialogs] { return gtkDialogs.open(); }, [&gtkDialogs] { gtkDialogs.raise(); });
  } else {
    eng::log("dialogs are SDL's message boxes: " + why);
  }
#endif
  desktop::Permissions permissions(*dialogs,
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
  services.dialogs = dialogs;
  services.permissions = &permissions;
  platform::CurlHttpConfig httpConfig;
  httpConfig.userAgent = sorvik::settings::identifier + std::string("/") + app.version;
  platform::CurlHttp http(httpConfig);
  services.http = &http;
  ar.install(services);
#ifdef SORVIK_HAS_WEBKIT
  webkit::WebViews webViews(
      window.x11Window(), [&window] { return window.windowSize(); },
      o.engine.deviceRoot + "/data/data/" + app.identifier + "/app_webview",
      o.cacheDir.empty() ? std::string() : o.cacheDir + "/webview");
  if (std::string why; webViews.start(&why)) {
    services.webViews = &webViews;
    window.onFrame([&webViews] { webViews.pump(); });
  } else {
    eng::log("no web view: " + why + "; pages open in the system browser");
  }
#endif
  return window.run();
#else
  (void)c;
  std::cerr << "this build has no window; run with --headless\n";
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  app::CommandLine defaults;
  platform::RunOptions& d = defaults.run;
  d.scene = app::startScene;
  const Files files = programFiles(argv[0]);
  d.engine.resourceRoot = files.resources.string();
  d.engine.scenesDir = files.scenes.string();
  d.engine.deviceRoot = defaultDeviceRoot();
  d.cacheDir = defaultCacheDir();
  std::string error;
  auto parsed = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), defaults, &error);
  if (!parsed) {
    std::cerr << error << "\n" << app::usage(std::filesystem::path(argv[0]).filename().string());
    return 2;
  }
  app::CommandLine& c = *parsed;
  // Paths inside the root reach the app as absolute ones ("file:///" + a photo's path).
  std::error_code ec;
  if (auto root = std::filesystem::absolute(c.run.engine.deviceRoot, ec); !ec)
    c.run.engine.deviceRoot = root.lexically_normal().string();
  if (c.help) {
    std::cout << app::usage(std::filesystem::path(argv[0]).filename().string());
    return 0;
  }
  if (c.permissionWords)
    return app::permissionsCommand(*c.permissionWords, c.run.engine.deviceRoot, std::cout, std::cerr);
  app::fillAppInfo(c, files.streaming.string());
  c.run.engine.app.documentsPath = files.documents.string();
  std::filesystem::create_directories(c.run.engine.deviceRoot, ec);
  if (c.monkey) {
    if (!c.seedGiven) c.run.seed = std::random_device{}();
    return app::runMonkey(c, playHeadless);
  }
  if (!c.headless) return playWindow(c);
  return playHeadless(c, nullptr);
}
