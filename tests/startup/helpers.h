// Shared by the start-up tests: small AES archives, and headless runs of the start-up
// scene on a device root of the test's own.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/device_services.h"
#include "app/start_scene.h"
#include "sorvik/settings.h"
#include "tests/support/files.h"
#include "tests/support/headless_run.h"
#include "tests/support/zip_pack.h"

namespace startup_test {
namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FRAME;
using test_support::readFile;
using test_support::TempDir;
using test_support::Trace;
using test_support::writeFile;

constexpr double LOGO = 0.5;  // the fixture's logo sound
const std::string ID = "com.example.tes";

inline std::vector<std::byte> bytes(const std::string& s) {
  std::vector<std::byte> out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = std::byte(s[i]);
  return out;
}

// Three files in one folder with the folder's own entry, and one file at the top: 5 entries.
inline std::vector<test_support::ZipPackEntry> smallEntries() {
  return {{"marker_hewan.json", bytes("{\"hewan\": []}")},
          {"cards/", {}},
          {"cards/ayam.jpg", bytes(std::string(3000, 'a'))},
          {"cards/bebek.jpg", bytes(std::string(5000, 'b'))},
          {"cards/cicak.jpg", bytes("ccc")}};
}

inline std::vector<std::byte> archive(const std::string& password = sorvik::settings::archivePassword) {
  return test_support::packZip(smallEntries(), password);
}

// One device: a device root, a streaming-assets folder and a scenes folder with the real
// start-up scene and a resting stand-in opening. Each start() is one launch.
class Device {
 public:
  Device() {
    fs::create_directories(root() / "scenes");
    fs::copy_file(SORVIK_SOURCE_DIR "/scenes/SceneSplashLandscape.json", root() / "scenes/SceneSplashLandscape.json");
    fs::copy_file(SORVIK_TEST_DATA "/scenes/SceneOpening.json", root() / "scenes/SceneOpening.json");
  }
  fs::path root() const { return dir_.path(); }
  fs::path deviceRoot() const { return root() / "device"; }
  fs::path filesDir() const { return deviceRoot() / "data/data" / ID / "files"; }
  fs::path archiveFile() const { return root() / "streaming" / (ID + ".streamingassets"); }
  void putArchive(const std::vector<std::byte>& zip) const { writeFile(archiveFile(), zip); }

  // The options of a launch on this device (the application's start scene).
  platform::RunOptions options(double until) const {
    platform::RunOptions o = test_support::runOptions(app::startScene, root());
    o.until = until;
    o.engine.resourceRoot = SORVIK_TEST_DATA "/resources";
    o.engine.scenesDir = (root() / "scenes").string();
    o.engine.app.productName = "Tes Hewan";
    o.engine.app.identifier = ID;
    o.engine.app.streamingAssetsPath = (root() / "streaming").string();
    return o;
  }

  Trace start(const std::string& script, double until) const { return test_support::playAsApp(options(until), script); }

  // The stored flag and permission states, read back through a store of its own.
  std::int32_t stored(const std::string& key) const {
    platform::SodiumPreferenceStore s(deviceRoot() / app::preferencesFolder(ID), [](const std::string&) {});
    s.init(sorvik::settings::storePassword, sorvik::settings::storeSalt);
    return s.getInt(key, -1);
  }

 private:
  TempDir dir_;
};

inline const std::string grantBoth =
    R"({"answer":{"dialog":"positive","permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}})";

}  // namespace startup_test
