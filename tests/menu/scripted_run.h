// Headless scripted runs of a scene over fixture resources, read back as a trace; with
// in-memory preferences and the scripted permissions and dialogs.
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/trace.h"
#include "core/kirna_user_data.h"
#include "engine/resources.h"
#include "engine/services/memory_preference_store.h"
#include "platform/headless/runner.h"
#include "platform/headless/scripted_services.h"

namespace scripted {
namespace fs = std::filesystem;
using nlohmann::json;

// Plays a scene from a text script in a headless runner and returns the trace the runner wrote.
// The caller fills a Run; run() turns it into runner options, puts the trace file and the device
// folder beside the resources folder, parses the script and attaches its own services once the
// runner starts. The preferences work on the caller's map, so two runs given the same map share
// their stored values.
constexpr double FRAME = 1.0 / 60;
constexpr const char* IDENTIFIER = "com.example.sorvik";

// The process number keeps test processes that run at the same time apart. A second call with the
// same names in one process empties the folder again.
inline fs::path freshDir(const std::string& area, const std::string& name) {
  auto d = fs::temp_directory_path() / ("sorvik-" + area + "-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

using Trace = test_support::Trace;

struct Run {
  std::string scene;
  fs::path resources;
  std::string script;
  double until = 5;
  std::uint64_t seed = 0;
  eng::PreferenceValues* disk = nullptr;  // stored preferences, kept across runs
};

inline Trace run(const Run& r) {
  const fs::path dir = r.resources.parent_path();
  platform::RunOptions o;
  o.scene = r.scene;
  o.until = r.until;
  o.seed = r.seed;
  o.traceFile = (dir / "trace.jsonl").string();
  o.engine.resourceRoot = r.resources.string();
  o.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
  o.engine.deviceRoot = (dir / "device").string();
  o.engine.app.identifier = IDENTIFIER;
  o.engine.app.productName = "Sorvik Hewan";
  eng::Resources::clearCache();
  std::string err;
  auto lines = headless::parseScript(r.script, &err);
  EXPECT_TRUE(lines) << err;
  {
    headless::Runner runner(o);
    eng::MemoryPreferenceStore prefs(r.disk);
    headless::ScriptedPermissions permissions(runner.answers());
    headless::ScriptedDialogs dialogs(runner.answers());
    runner.onStart = [&](headless::Runner& h) {
      KirnaUserData::reset();
      eng::Services& s = h.engine().services();
      s.preferences = &prefs;
      s.permissions = &permissions;
      s.dialogs = &dialogs;
    };
    // A script that does not parse has already failed the test above; the run then goes on with no
    // lines.
    EXPECT_EQ(runner.run(lines ? *lines : std::vector<headless::ScriptLine>{}), 0);
  }
  // The block above has ended, so the runner is destroyed before its trace file is read.
  Trace t = Trace::read(o.traceFile);
  return t;
}

}  // namespace scripted
