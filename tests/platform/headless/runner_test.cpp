// The headless runner: a scripted run of a fixture scene, checked on its trace; broken
// scripts and scenes; taps on what is not there.
#include <gtest/gtest.h>

#include "engine/fields.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "platform/headless/monkey.h"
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
  // Ties the scene's "button" entry to the reference. The test's scene gives it the path
  // Canvas/Quit, and start() relies on it being resolved by then.
  void declare(eng::Fields& f) override { f("button", button); }
  void start() override {
    button->onClick([] { eng::Application::quit(); });
    // Opens nothing that the test waits for: the call is here so that the trace gets a "url" event
    // to check.
    eng::Application::openURL("market://details?id=test");
  }
  void update() override {
    if (engine().input().getKeyDown(eng::Key::Escape)) eng::log("BACK");
  }
};
// The scene's JSON names this behaviour by its type as a string, so it has to be registered before
// a scene that uses it is loaded.
ENG_REGISTER(QuitOnClick);

// Logs every frame's input and every focus and pause event, so that two runs with the same
// input have the same trace.
struct InputLogger : eng::Behaviour {
  ENG_TYPE(InputLogger)
  void update() override {
    eng::Input& in = engine().input();
    // Everything that happened in the frame is gathered into one line, so the trace also fixes
    // which inputs fell together. A frame without input logs nothing.
    std::string line;
    for (const auto& t : in.touches())
      line += " touch " + std::to_string(t.position.x) + "," + std::to_string(t.position.y);
    if (in.getMouseButton(0)) line += " mouse " + std::to_string(in.mousePosition().x);
    if (in.getKeyDown(eng::Key::Escape)) line += " back";
    if (!line.empty()) eng::log("input" + line);
  }
  // These events come from outside update(), so they get log lines of their own.
  void onApplicationFocus(bool f) override { eng::log(f ? "focus" : "no focus"); }
  void onApplicationPause(bool p) override { eng::log(p ? "paused" : "resumed"); }
};
ENG_REGISTER(InputLogger);

std::vector<json> readTrace(const std::string& file) { return Trace::read(file).lines; }
}  // namespace

// The scene has one button and one QuitOnClick that points at it. The script sends the back key,
// dumps the button and taps it, and the checks then follow these steps through the trace. The test
// sets no end time: the tap is what ends the run.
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
  // Declared outside the block, because the runner is destroyed at the block's end and the trace
  // file is read only after that.
  int rc;
  {
    headless::Runner r(o);
    rc = r.run(*script);
  }
  EXPECT_EQ(rc, 0);
  auto trace = readTrace(o.traceFile);
  // Gives the first event of a kind, or the end of the trace if there is none, so a result must be
  // checked before it is used where the event may be missing.
  auto find = [&](const std::string& ev) {
    return std::find_if(trace.begin(), trace.end(), [&](const json& j) { return j["event"] == ev; });
  };
  ASSERT_NE(find("scene"), trace.end());
  EXPECT_EQ((*find("scene"))["name"], "Run");
  EXPECT_EQ((*find("url"))["url"], "market://details?id=test");
  // The first log event of the whole run has to be BACK, so a log line written earlier by anything
  // else would fail this too.
  auto back = find("log");
  ASSERT_NE(back, trace.end());
  EXPECT_EQ((*back)["text"], "BACK");
  // Input takes effect on a frame, not between two, so the key may be seen up to one frame of 1/60
  // s away from 0.5 s. The extra 1e-9 covers rounding.
  EXPECT_NEAR((*back)["t"].get<double>(), 0.5, 1.0 / 60 + 1e-9);
  auto dump = find("dump");
  ASSERT_NE(dump, trace.end());
  // The script names the object just "Quit", and the dump answers with its full path.
  EXPECT_EQ((*dump)["object"], "Canvas/Quit");
  // The button's rect gives only a size, so it sits in the middle of the canvas: 683 and 384 are
  // half of 1366 by 768.
  EXPECT_EQ((*dump)["screen"], json::array({683.0, 384.0}));
  auto quit = find("quit");
  ASSERT_NE(quit, trace.end());
  // Pressed in the frame at 1.0 s, released (and clicked) on the next one.
  EXPECT_NEAR((*quit)["t"].get<double>(), 1.0 + 1.0 / 60, 1e-6);
  // Nothing may be traced after the quit.
  EXPECT_EQ(trace.back()["event"], "quit");
}

TEST(Headless, BrokenScriptsAndScenesStopWithAReason) {
  std::string err;
  EXPECT_FALSE(headless::parseScript("{\"at\": 1, \"tap\": \"X\"}\nnot json", &err));
  EXPECT_NE(err.find("script line 2"), std::string::npos);
  EXPECT_FALSE(headless::parseScript("{\"tap\": \"X\"}", &err));
  EXPECT_NE(err.find("needs \"at\""), std::string::npos);
  // An action the parser does not know is refused, not skipped.
  EXPECT_FALSE(headless::parseScript("{\"at\": 1, \"fly\": true}", &err));

  platform::RunOptions o;
  o.scene = "Broken";
  o.engine.resourceRoot = dataDir() + "/resources";
  o.engine.scenesDir = dataDir() + "/scenes";
  o.engine.deviceRoot = tempFolder("broken").string();
  headless::Runner r(o);
  // The script is empty, so the scene alone is what makes the run return a failure code.
  EXPECT_NE(r.run({}), 0);
}

TEST(Headless, TapsOnAMissingObjectAreLoggedAndTheRunGoesOn) {
  platform::RunOptions o;
  o.scene = "Fixture";
  // Nothing in this script quits, so the end time stops the run. The pinch starts at 0.3 s and
  // takes 5 frames, about 0.08 s, so it is over well before that.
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
  // The clock reached the end time, which shows that the run was not cut short at the failed tap.
  EXPECT_NEAR(eng::Time::time(), 0.5, 1e-6);
}

// Every bad line stops the script with its line number and the reason, before the run
// starts: wrong types, missing or unknown fields, unknown answers.
TEST(Headless, EveryBadLineIsRefusedWithItsNumberAndWhy) {
  // Each pair is a bad line and a word that the reason must contain, mostly the field at fault.
  // Besides wrong types the pairs fix some rules: frames is a whole number above zero, a drag has
  // a start and not both "to" and "by", "mouse" does not go with a key, and "at" is not negative.
  // Inside an answer a misspelt field is refused by its own name.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"at": 1, "pinch": {"center": []}})", "center"},
      {R"({"at": 1, "pinch": {"center": [600, 300], "from": "a"}})", "from"},
      {R"({"at": 1, "pinch": {"from": 10, "to": 20}})", "center"},
      {R"({"at": 1, "drag": {"from": [1, 2], "to": [3, 4], "frames": "x"}})", "frames"},
      {R"({"at": 1, "drag": {"from": [1, 2], "frames": 0}})", "frames"},
      {R"({"at": 1, "drag": {"from": [1, 2], "frames": 2.5}})", "frames"},
      {R"({"at": 1, "drag": {"to": [1, 2]}})", "from"},
      {R"({"at": 1, "drag": {"from": "X", "by": ["a", 1]}})", "by"},
      {R"({"at": 1, "drag": {"from": "X", "to": [1, 2], "by": [1, 2]}})", "by"},
      {R"({"at": 1, "drag": [1, 2]})", "drag"},
      {R"({"at": 1, "tap": [1, 2], "mouse": "yes"})", "mouse"},
      {R"({"at": 1, "key": "Escape", "mouse": true})", "mouse"},
      {R"({"at": "1", "tap": "X"})", "at"},
      {R"({"at": -1, "tap": "X"})", "at"},
      {R"({"at": 1, "tap": ["a", "b"]})", "tap"},
      {R"({"at": 1, "tap": [1, 2, 3]})", "tap"},
      {R"({"at": 1, "tap": ""})", "tap"},
      {R"({"at": 1, "press": 5})", "press"},
      {R"({"at": 1, "key": 5})", "key"},
      {R"({"at": 1, "key": "Nope"})", "key"},
      {R"({"at": 1, "focus": "no"})", "focus"},
      {R"({"at": 1, "pause": 1})", "pause"},
      {R"({"at": 1, "dump": ["X"]})", "dump"},
      {R"({"at": 1, "quit": false})", "quit"},
      {R"({"at": 1, "tap": "X", "extra": 1})", "extra"},
      {R"({"answer": {"dialog": 0}})", "dialog"},
      {R"({"answer": {"dialog": "maybe"}})", "dialog"},
      {R"({"answer": {"dialg": "positive"}})", "dialg"},
      {R"({"answer": {"permissions": {"android.permission.CAMERA": 1}}})", "permissions"},
      {R"({"answer": {"permissions": ["granted"]}})", "permissions"},
      {R"({"answer": {"permission_state": {"android.permission.CAMERA": "yes"}}})", "permission_state"},
      {R"({"answer": "positive"})", "answer"},
      {R"({"answer": {"settings": {"android.permission.CAMERA": "maybe"}}})", "settings"},
      {R"({"answer": {"webview": {"available": "no"}}})", "webview.available"},
      {R"({"answer": {"webview": {"open": true}}})", "open"},
      {R"({"at": 1, "webview": {"loaded": 5}})", "webview.loaded"},
      {R"({"at": 1, "webview": {"loaded": "a", "message": "b"}})", "webview"},
      {R"({"at": 1, "webview": {}})", "webview"},
  };
  for (const auto& [line, field] : cases) {
    // Adds the script line to any failure below, since all cases share the same checks.
    SCOPED_TRACE(line);
    std::string err;
    EXPECT_FALSE(headless::parseScript(std::string(R"({"at": 0.5, "key": "Escape"})") + "\n" + line, &err));
    EXPECT_NE(err.find("script line 2: "), std::string::npos) << err;
    EXPECT_NE(err.find(field), std::string::npos) << err;
  }
}

// Beyond the kinds of action, the script shows what may be left out or repeated: an answer works
// with or without "at", a drag without "frames", several lines may share one time, and a message
// may be empty. Lines starting with # and blank lines are passed over.
TEST(Headless, EveryLineKindOfTheReadmeIsAccepted) {
  std::string err;
  EXPECT_TRUE(headless::parseScript(
      R"({"answer": {"dialog": "positive", "permissions": {"android.permission.CAMERA": "granted"}}}
{"answer": {"permission_state": {"android.permission.CAMERA": "should_ask"}}}
{"at": 0.1, "tap": "Canvas/Quit"}
{"at": 0.2, "tap": [10, 20.5], "mouse": true}
{"at": 0.3, "press": [1, 2]}
{"at": 0.4, "release": [1, 2]}
{"at": 0.5, "drag": {"from": "Quit", "to": [3, 4], "frames": 5}, "mouse": false}
{"at": 0.6, "drag": {"from": [1, 2], "by": [-30, 0]}}
{"at": 0.7, "pinch": {"center": [600, 300], "from": 100, "to": 200, "frames": 3}}
{"at": 0.8, "key": "Escape"}
{"at": 0.9, "focus": false}
{"at": 1.0, "pause": true}
{"at": 1.1, "dump": "Quit"}
{"at": 1.2, "answer": {"dialog": "negative"}}
{"answer": {"dialog": "back", "settings": {"android.permission.CAMERA": "granted"}, "webview": {"available": false}}}
{"at": 1.25, "webview": {"loaded": "file:///x.html"}}
{"at": 1.25, "webview": {"message": ""}}
{"at": 1.25, "webview": {"error": "offline"}}
# a comment

{"at": 1.3, "quit": true})",
      &err))
      << err;
}

// The monkey's events are script lines: played again with the same seed they make the
// same run, frame for frame.
TEST(Headless, AMonkeyRunReplaysFromTheLinesItWrote) {
  auto dir = tempFolder("monkey");
  writeFile(dir / "scenes/Input.json", R"({"objects": [
    {"name": "Canvas", "rect": {}, "components": [{"type": "Canvas"}], "children": [
      {"name": "Button", "rect": {"size": [200, 100]}, "components": [{"type": "Image"}, {"type": "Button"}]}]},
    {"name": "Logger", "components": [{"type": "InputLogger"}]}]})");
  // Both runs get the same seed, scene and resources. Only the trace file and the device folder
  // depend on the name, so the replay cannot find anything that the first run stored on its
  // device.
  auto options = [&](const std::string& name) {
    platform::RunOptions o;
    o.scene = "Input";
    o.seed = 42;
    o.traceFile = (dir / (name + ".trace")).string();
    o.engine.resourceRoot = dataDir() + "/resources";
    o.engine.scenesDir = (dir / "scenes").string();
    o.engine.deviceRoot = (dir / name).string();
    o.echoLog = false;
    return o;
  };
  std::ostringstream lines;
  {
    // Declared before the runner, so it is destroyed after it: the runner it is installed in does
    // not outlive it.
    headless::Monkey monkey(42, 1000, &lines);
    headless::Runner r(options("monkey"));
    // Has to come before run(), which takes no script here: the monkey is the only source of
    // input.
    monkey.install(r);
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(monkey.sent(), 1000);
  }
  std::string err;
  // What the monkey wrote goes through the same parser as a script written by hand, so this also
  // checks that its lines are valid.
  auto script = headless::parseScript(lines.str(), &err);
  ASSERT_TRUE(script) << err;
  {
    // No monkey this time: the input comes from the script alone, in a fresh runner.
    headless::Runner r(options("replay"));
    ASSERT_EQ(r.run(*script), 0);
  }
  const auto played = readTrace(options("monkey").traceFile), replayed = readTrace(options("replay").traceFile);
  // Keeps the comparison below from passing on two empty or very short traces.
  EXPECT_GT(played.size(), 1000u);
  EXPECT_EQ(played, replayed);
}
