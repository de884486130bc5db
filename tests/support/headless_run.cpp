/*
 * Runs a scene from a script and hands back the trace it wrote. The plain path goes straight
 * through HeadlessRun; the other two share playWith, which builds services around the run's runner
 * and sets the onStart hook to install them before it plays. A service type used there needs a
 * constructor that takes the runner first and an install method.
 */
#include "tests/support/headless_run.h"

#include <gtest/gtest.h>

#include "app/device_services.h"
#include "core/kirna_user_data.h"
#include "platform/headless/scripted_services.h"
#include "platform/headless/scripted_web_view.h"
#include "tests/support/memory_preference_store.h"

namespace test_support {

namespace {

struct ScriptedDevice {
  ScriptedDevice(headless::Runner& runner, eng::PreferenceValues* disk)
      : preferences(disk), permissions(runner.answers()), dialogs(runner.answers()), webViews(runner.answers()) {
    // The hook captures this, so the object must stay put and alive while the runner can still
    // report page events.
    runner.onWebView = [this](const nlohmann::json& event, int line) { webViews.pageEvent(event, line); };
  }
  void install(eng::Services& s) {
    KirnaUserData::reset();
    s.preferences = &preferences;
    s.permissions = &permissions;
    s.dialogs = &dialogs;
    s.webViews = &webViews;
  }
  MemoryPreferenceStore preferences;
  headless::ScriptedPermissions permissions;
  headless::ScriptedDialogs dialogs;
  headless::ScriptedWebViews webViews;
};

// Services made for the run's runner, which they outlive: the engine goes first.
template <class Services, class... Args>
Trace playWith(const platform::RunOptions& options, const std::string& script, Args&&... args) {
  // Locals are destroyed in reverse order: the pointer is declared first, though it can only be
  // filled once run exists, so that run goes before the services its engine uses.
  std::unique_ptr<Services> services;
  HeadlessRun run(options);
  services = std::make_unique<Services>(run.runner(), std::forward<Args>(args)...);
  run.runner().onStart = [&services](headless::Runner& r) { services->install(r.engine().services()); };
  return run.play(script);
}

}  // namespace

platform::RunOptions runOptions(const std::string& scene, const fs::path& folder) {
  platform::RunOptions o;
  o.scene = scene;
  o.traceFile = (folder / "trace.jsonl").string();
  o.engine.deviceRoot = (folder / "device").string();
  return o;
}

HeadlessRun::HeadlessRun(platform::RunOptions options) : options_(std::move(options)) {
  runner_ = std::make_unique<headless::Runner>(options_);
}

HeadlessRun::~HeadlessRun() = default;

Trace HeadlessRun::play(const std::string& script) {
  std::string err;
  auto lines = headless::parseScript(script, &err);
  // EXPECT lets the function go on, so a script that does not parse is still run, with no lines.
  EXPECT_TRUE(lines) << options_.scene << ": " << err;
  EXPECT_EQ(runner_->run(lines ? *lines : std::vector<headless::ScriptLine>{}), 0) << options_.scene;
  // With no trace file, or "-", there is no file to read back and the result is an empty trace.
  return options_.traceFile.empty() || options_.traceFile == "-" ? Trace{} : Trace::read(options_.traceFile);
}

Trace play(const platform::RunOptions& options, const std::string& script) { return HeadlessRun(options).play(script); }

Trace playScripted(const platform::RunOptions& options, const std::string& script, eng::PreferenceValues* disk) {
  return playWith<ScriptedDevice>(options, script, disk);
}

Trace playAsApp(const platform::RunOptions& options, const std::string& script) {
  // The options go in twice: first to make the run, then as a constructor argument of the
  // services.
  return playWith<app::HeadlessServices>(options, script, options);
}

}  // namespace test_support
