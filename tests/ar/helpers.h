// Runs of the augmented-reality scene on fixture resources: the learning mode's animals
// and sounds, this area's controllers, a marker list and card pictures in the device root.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/clock.h"
#include "tests/support/headless_run.h"

namespace ar_test {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::Trace;

inline constexpr const char* IDENTIFIER = "com.test.sorvik";
inline constexpr const char* PRODUCT = "Sorvik Hewan";

struct Fixture {
  fs::path folder;
  platform::RunOptions options;
  fs::path deviceRoot() const { return options.engine.deviceRoot; }
  fs::path files() const { return deviceRoot() / "data/data" / IDENTIFIER / "files"; }
  fs::path album() const { return deviceRoot() / "storage/emulated/0/Pictures/SorvikHewan"; }
};

// `markers` name the cards of the marker list, in order; `catalogue` replaces the
// fixture's animal catalogue (Ayam, Bebek, Domba, and Kuda without a model) when given.
inline Fixture fixture(const std::string& name, const std::vector<std::string>& markers = {"Ayam", "Bebek", "Domba"},
                       const json& catalogue = nullptr) {
  Fixture f;
  f.folder = test_support::tempFolder("ar-" + name);
  const fs::path res = f.folder / "resources";
  fs::copy(SORVIK_SOURCE_DIR "/tests/learning/data/resources", res, fs::copy_options::recursive);
  fs::copy(SORVIK_TEST_DATA "/resources", res, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy_file(res / "sfx/touch.wav", res / "sfx/photo.wav");
  if (!catalogue.is_null()) std::ofstream(res / "json/hewan.json") << catalogue.dump(1);
  f.options = test_support::runOptions("Scene4D", f.folder);
  f.options.engine.resourceRoot = res.string();
  f.options.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
  eng::AppInfo& app = f.options.engine.app;
  app.productName = PRODUCT;
  app.identifier = IDENTIFIER;
  app.persistentDataPath = f.options.engine.deviceRoot + "/storage/emulated/0/Android/data/" + IDENTIFIER + "/files";
  f.options.clock = eng::parseLocalTime("2025-03-02T09:05:07");
  json list = {{"targets", json::array()}};
  for (const std::string& m : markers) {
    const std::string meta = "cards/" + m + ".jpg";
    list["targets"].push_back({{"name", m}, {"meta", meta}, {"size", 1.0}});
    test_support::writeFile(f.files() / meta, "card");
  }
  test_support::writeFile(f.files() / "marker_hewan.json", list.dump(1));
  return f;
}

// `records` catalogue records "Kartu<i>", all on the fixture's Ayam model and sound.
inline json catalogueOf(int records) {
  json a = json::array();
  for (int i = 0; i < records; ++i)
    a.push_back({{"id", i},
                 {"gfx", "Icon_Ayam"},
                 {"name", "Kartu" + std::to_string(i)},
                 {"fbx", "Ayam"},
                 {"sfx", "Hewan/ayam_nama"},
                 {"suara_hewan", ""}});
  return a;
}

inline Trace play(const Fixture& f, const std::string& script, double until) {
  platform::RunOptions o = f.options;
  o.until = until;
  return test_support::playAsApp(o, script);
}

// Times of the events of one kind whose `key` is `value`.
inline std::vector<double> timesOf(const Trace& t, const std::string& event, const std::string& key,
                                   const json& value) {
  std::vector<double> out;
  for (const auto& l : t.where(event, key, value)) out.push_back(l["t"].get<double>());
  return out;
}

}  // namespace ar_test
