// The headless runner: a scripted run of a fixture scene, checked on its trace; broken
// scripts and scenes; taps on what is not there.
#include <gtest/gtest.h>

#include "engine/fields.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "platform/headless/runner.h"
#include "tests/support/files.h"
#include "tests/support/trace.h"

using namespace test_support;
using nlohmann::json;

namespace {
// The runtime's own fixture scenes and resources.
const std::string engineData = SORVIK_SOURCE_DIR "/tests/engine/data";
std::string dataDir() { return engineData; }

// Quits when its button is clicked; logs the back key.
struct QuitOnClick : eng::Behaviour {
  ENG_TYPE(QuitOnClick)
  eng::Ref<eng::Button> button;
  void declare(eng::Fields& f) override { f("button", button); }
  void start() override {
    button->onClick([] { eng::Application::quit(); });
    eng::Application::openURL("market://details?id=test");
  }
  void update() override {
    if (eng::Engine::current()->input().getKeyDown(eng::Key::Escape)) eng::log("BACK");
  }
};
ENG_REGISTER(QuitOnClick);

std::vector<json> readTrace(const std::string& file) { return Trace::read(file).lines; }
}  // namespace

TEST(Headless, ScriptDrivesTheRunAndTheTraceRecordsIt) {
  auto dir = tempFolder("headless");
  writeFile(dir / "scenes/Run.json", R"({"objects": [
    {"name": "Canvas", "rect": {}, "components": [{"type": "Canvas"}], "children": [
      {"name": "Quit", "rect": {"size": [200, 100]}, "components": [{"type": "Image"}, {"type": "Button"}]}]},
    {"name": "Ctl", "components": [{"type": "QuitOnClick", "button": "Canvas/Quit"}]}]})");
  platform::RunOptions o;
  o.scene = "Run";
  o.traceFile = (dir / "trace.jsonl").string();
  o.engine.resourceRoot = dataDir() + "/resources";
  o.engine.scenesDir = (dir / "scenes").string();
  o.engine.deviceRoot = (dir / "device").string();
  std::string err;
  auto script = headless::parseScript(R"({"at": 0.5, "key": "Escape"}
{"at": 0.6, "dump": "Quit"}
{"at": 1.0, "tap": "Quit"})",
                                      &err);
  ASSERT_TRUE(script) << err;
  int rc;
  {
    headless::Runner r(o);
    rc = r.run(*script);
  }
  EXPECT_EQ(rc, 0);
  auto trace = readTrace(o.traceFile);
  auto find = [&](const std::string& ev) {
    return std::find_if(trace.begin(), trace.end(), [&](const json& j) { return j["event"] == ev; });
  };
  ASSERT_NE(find("scene"), trace.end());
  EXPECT_EQ((*find("scene"))["name"], "Run");
  EXPECT_EQ((*find("url"))["url"], "market://details?id=test");
  auto back = find("log");
  ASSERT_NE(back, trace.end());
  EXPECT_EQ((*back)["text"], "BACK");
  EXPECT_NEAR((*back)["t"].get<double>(), 0.5, 1.0 / 60 + 1e-9);
  auto dump = find("dump");
  ASSERT_NE(dump, trace.end());
  EXPECT_EQ((*dump)["object"], "Canvas/Quit");
  EXPECT_EQ((*dump)["screen"], json::array({683.0, 384.0}));
  auto quit = find("quit");
  ASSERT_NE(quit, trace.end());
  // Pressed in the frame at 1.0 s, released (and clicked) on the next one.
  EXPECT_NEAR((*quit)["t"].get<double>(), 1.0 + 1.0 / 60, 1e-6);
  EXPECT_EQ(trace.back()["event"], "quit");
}

TEST(Headless, BrokenScriptsAndScenesStopWithAReason) {
  std::string err;
  EXPECT_FALSE(headless::parseScript("{\"at\": 1, \"tap\": \"X\"}\nnot json", &err));
  EXPECT_NE(err.find("script line 2"), std::string::npos);
  EXPECT_FALSE(headless::parseScript("{\"tap\": \"X\"}", &err));
  EXPECT_NE(err.find("needs \"at\""), std::string::npos);
  EXPECT_FALSE(headless::parseScript("{\"at\": 1, \"fly\": true}", &err));

  platform::RunOptions o;
  o.scene = "Broken";
  o.engine.resourceRoot = dataDir() + "/resources";
  o.engine.scenesDir = dataDir() + "/scenes";
  o.engine.deviceRoot = tempFolder("broken").string();
  headless::Runner r(o);
  EXPECT_NE(r.run({}), 0);
}

TEST(Headless, TapsOnAMissingObjectAreLoggedAndTheRunGoesOn) {
  platform::RunOptions o;
  o.scene = "Fixture";
  o.until = 0.5;
  o.engine.resourceRoot = dataDir() + "/resources";
  o.engine.scenesDir = dataDir() + "/scenes";
  o.engine.deviceRoot = tempFolder("missing").string();
  std::string err;
  auto script = headless::parseScript(
      "{\"at\": 0.1, \"tap\": \"Nobody\"}\n{\"at\": 0.2, \"tap\": \"Animal\"}\n{\"at\": 0.3, \"pinch\": {\"center\": "
      "[600, 300], \"from\": 100, \"to\": 200, \"frames\": 5}}",
      &err);
  headless::Runner r(o);
  EXPECT_EQ(r.run(*script), 0);
  EXPECT_NEAR(eng::Time::time(), 0.5, 1e-6);
}
