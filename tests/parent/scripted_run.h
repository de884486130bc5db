// The parent area's scenes in headless runs on the shared harness, over a small fixture:
// streaming assets copied from the fixture, persistent storage in the run's device root,
// and the store scene's WebView fields set by the test.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/headless_run.h"

namespace parent_test {
namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FRAME;
using test_support::Trace;

struct Run {
  std::string name;  // names the run's folder
  std::string scene;
  std::string script;
  double until = 3;
  std::uint64_t seed = 0;
  json storeFields = json::object();                      // field values for the store scene's WebView
  std::vector<std::string> withoutStreaming = {};         // fixture streaming files left out
  std::string documents = SORVIK_TEST_DATA "/documents";  // the printed matter beside the program
};

struct Result {
  Trace trace;
  fs::path dir;
  fs::path persistent() const { return dir / "device/storage/emulated/0/files"; }
};

// The source tree's scenes, with the store scene's WebView fields replaced.
inline fs::path scenes(const fs::path& dir, const json& storeFields) {
  const fs::path out = dir / "scenes";
  fs::create_directories(out);
  for (auto& e : fs::directory_iterator(SORVIK_SOURCE_DIR "/scenes"))
    if (e.is_regular_file()) fs::copy_file(e.path(), out / e.path().filename());
  json store = json::parse(test_support::readFile(out / "SceneStore.json"));
  for (json& node : store["objects"][1]["children"])
    for (json& c : node["components"])
      if (c["type"] == "WebView") c.update(storeFields);
  test_support::writeFile(out / "SceneStore.json", store.dump(1));
  return out;
}

inline Result run(const Run& r) {
  const fs::path dir = test_support::tempFolder("parent-" + r.name);
  const fs::path streaming = dir / "streaming";
  fs::copy(SORVIK_TEST_DATA "/streaming", streaming, fs::copy_options::recursive);
  for (const auto& f : r.withoutStreaming) fs::remove(streaming / f);
  platform::RunOptions o = test_support::runOptions(r.scene, dir);
  o.until = r.until;
  o.seed = r.seed;
  o.engine.resourceRoot = SORVIK_TEST_DATA "/resources";
  o.engine.scenesDir = scenes(dir, r.storeFields).string();
  Result result{Trace{}, dir};
  o.engine.app = {"Abc",
                  "com.example.sorvik",
                  "1.0",
                  false,
                  "Linux 6.1",
                  "Model X",
                  streaming.string(),
                  result.persistent().string(),
                  r.documents};
  result.trace = test_support::playScripted(o, r.script);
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
