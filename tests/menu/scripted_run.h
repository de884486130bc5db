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

#include "core/kirna_user_data.h"
#include "engine/resources.h"
#include "engine/services/memory_preference_store.h"
#include "platform/headless/runner.h"
#include "platform/headless/scripted_services.h"

namespace scripted {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr double FRAME = 1.0 / 60;
constexpr const char* IDENTIFIER = "com.example.sorvik";

inline fs::path freshDir(const std::string& area, const std::string& name) {
  auto d = fs::temp_directory_path() / ("sorvik-" + area + "-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

struct Trace {
  std::vector<json> lines;
  std::vector<json> all(const std::string& event) const {
    std::vector<json> out;
    for (auto& l : lines)
      if (l["event"] == event) out.push_back(l);
    return out;
  }
  std::vector<json> where(const std::string& event, const std::string& key, const json& value) const {
    std::vector<json> out;
    for (auto& l : lines)
      if (l["event"] == event && l.contains(key) && l[key] == value) out.push_back(l);
    return out;
  }
  // The dump of `object` asked for at script time `at`.
  json dumpAt(const std::string& object, double at) const {
    for (auto& l : lines)
      if (l["event"] == "dump" && std::fabs(l["t"].get<double>() + FRAME - at) < FRAME / 2 &&
          l["object"].get<std::string>().ends_with(object))
        return l;
    return json();
  }
  int logged(const std::string& text) const {
    int n = 0;
    for (auto& l : lines)
      if (l["event"] == "log" && l["text"].get<std::string>().find(text) != std::string::npos) ++n;
    return n;
  }
  // Time of the first scene load after the start scene, or -1.
  double nextSceneAt(const std::string& name) const {
    auto s = where("scene", "name", name);
    return s.empty() ? -1 : s[0]["t"].get<double>();
  }
};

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
  headless::Options o;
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
    EXPECT_EQ(runner.run(lines ? *lines : std::vector<headless::ScriptLine>{}), 0);
  }
  Trace t;
  std::ifstream in(o.traceFile);
  for (std::string l; std::getline(in, l);) t.lines.push_back(json::parse(l));
  return t;
}

}  // namespace scripted
