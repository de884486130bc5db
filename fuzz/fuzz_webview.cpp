// What a page in the web view does: each line of the input is one page event for the
// store page ("L" + address loaded, "M" + message, "E" + error, "D" + download asked for), sent to the scene's open
// view, with a frame after each; and every address is read as the maker check reads it.
#include <sstream>

#include "engine/engine.h"
#include "fuzz/fuzz.h"
#include "parent/web_view.h"
#include "platform/headless/runner.h"
#include "platform/headless/scripted_web_view.h"
#include "sorvik/settings.h"

namespace {

struct Device {
  Device() : runner(options()), views(runner.answers()) {
    runner.engine().services().webViews = &views;
    if (!runner.engine().loadSceneNow("SceneStore")) std::abort();
  }
  static platform::RunOptions options() {
    platform::RunOptions o;
    o.scene = "SceneStore";
    o.echoLog = false;
    o.engine.resourceRoot = fuzz::resourceRoot();
    o.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
    o.engine.deviceRoot = "/nonexistent/sorvik-fuzz-device";  // nothing is written
    o.engine.app.identifier = "com.example.fuzz";
    return o;
  }
  headless::Runner runner;
  headless::ScriptedWebViews views;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Device* device = new Device;
  fuzz::quiet();
  eng::Engine& engine = device->runner.engine();
  if (engine.sceneName() != "SceneStore" && !engine.loadSceneNow("SceneStore")) std::abort();
  std::istringstream in(fuzz::text(data, size));
  int n = 0;
  for (std::string line; std::getline(in, line) && n < 64; ++n) {
    if (line.empty()) continue;
    const std::string text = line.substr(1);
    (void)WebView::isMakerPage(text, sorvik::settings::makerDomain);
    const char* kind = line[0] == 'L' ? "loaded" : line[0] == 'M' ? "message" : line[0] == 'D' ? "download" : "error";
    if ((line[0] == 'L' || line[0] == 'D') && text.empty()) continue;  // a load names an address
    device->views.pageEvent({{kind, text}}, n + 1);
    engine.frame(1.0 / 60);
  }
  return 0;
}
