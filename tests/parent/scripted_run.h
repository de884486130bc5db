// Headless scripted runs of the parent area's scenes over a small fixture, read back as a
// trace: in-memory preferences, the scripted web view, streaming assets from the fixture
// and persistent storage in a fresh device folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/kirna_user_data.h"
#include "engine/resources.h"
#include "engine/services/memory_preference_store.h"
#include "platform/headless/runner.h"
#include "platform/headless/scripted_services.h"
#include "platform/headless/scripted_web_view.h"
#include "tests/support/trace.h"

namespace parent_test {
namespace fs = std::filesystem;
using nlohmann::json;
using Trace = test_support::Trace;

constexpr double FRAME = 1.0 / 60;
constexpr const char* IDENTIFIER = "com.example.sorvik";

struct Run {
  std::string name;  // names the run's folder
  std::string scene;
  std::string script;
  double until = 3;
  std::uint64_t seed = 0;
  json storeFields = json::object();  // field values for the store scene's WebView
  std::vector<std::string> withoutStreaming = {};  // fixture streaming files left out
};

struct Result {
  Trace trace;
  fs::path dir;
  fs::path persistent() const { return dir / "device/storage/emulated/0/files"; }
  Result(Trace t, fs::path d) : trace(std::move(t)), dir(std::move(d)) {}
  Result(Result&& o) noexcept : trace(std::move(o.trace)), dir(std::exchange(o.dir, {})) {}
  Result& operator=(Result&&) = delete;
  ~Result() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

inline fs::path freshDir(const std::string& name) {
  auto d = fs::temp_directory_path() / ("sorvik-parent-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The source tree's scenes, with the store scene's WebView fields replaced.
inline fs::path scenes(const fs::path& dir, const json& storeFields) {
  const fs::path out = dir / "scenes";
  fs::create_directories(out);
  for (auto& e : fs::directory_iterator(SORVIK_SOURCE_DIR "/scenes"))
    if (e.is_regular_file()) fs::copy_file(e.path(), out / e.path().filename());
  std::ifstream in(out / "SceneStore.json");
  json store = json::parse(in);
  for (json& node : store["objects"][1]["children"])
    for (json& c : node["components"])
      if (c["type"] == "WebView") c.update(storeFields);
  std::ofstream(out / "SceneStore.json") << store.dump(1);
  return out;
}

inline Result run(const Run& r) {
  Result result(Trace{}, freshDir(r.name));
  const fs::path streaming = result.dir / "streaming";
  fs::copy(SORVIK_TEST_DATA "/streaming", streaming, fs::copy_options::recursive);
  for (const auto& f : r.withoutStreaming) fs::remove(streaming / f);
  headless::Options o;
  o.scene = r.scene;
  o.until = r.until;
  o.seed = r.seed;
  o.traceFile = (result.dir / "trace.jsonl").string();
  o.engine.resourceRoot = SORVIK_TEST_DATA "/resources";
  o.engine.scenesDir = scenes(result.dir, r.storeFields).string();
  o.engine.deviceRoot = (result.dir / "device").string();
  o.engine.app = {"Abc", IDENTIFIER, "1.0", false, "Linux 6.1", "Model X", streaming.string(),
                  result.persistent().string()};
  eng::Resources::clearCache();
  std::string err;
  auto lines = headless::parseScript(r.script, &err);
  EXPECT_TRUE(lines) << err;
  {
    headless::Runner runner(o);
    eng::MemoryPreferenceStore prefs(nullptr);
    headless::ScriptedPermissions permissions(runner.answers());
    headless::ScriptedDialogs dialogs(runner.answers());
    headless::ScriptedWebViews webViews(runner.answers());
    runner.onWebView = [&](const json& e, int line) { webViews.pageEvent(e, line); };
    runner.onStart = [&](headless::Runner& h) {
      KirnaUserData::reset();
      eng::Services& s = h.engine().services();
      s.preferences = &prefs;
      s.permissions = &permissions;
      s.dialogs = &dialogs;
      s.webViews = &webViews;
    };
    EXPECT_EQ(runner.run(lines ? *lines : std::vector<headless::ScriptLine>{}), 0);
  }
  result.trace = Trace::read(o.traceFile);
  return result;
}

inline double at(const json& line) { return line["t"].get<double>(); }
inline std::size_t touches(const Trace& t) { return t.where("sound", "clip", "sfx/touch").size(); }
inline std::vector<std::string> scenesLoaded(const Trace& t) {
  std::vector<std::string> out;
  for (auto& s : t.all("scene")) out.push_back(s["name"]);
  return out;
}

}  // namespace parent_test
