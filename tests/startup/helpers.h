// Shared by the start-up tests: temporary folders, small AES archives, and headless runs
// of the start-up scene on a device root of the test's own.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/trace.h"
#include "app/device_services.h"
#include "app/start_scene.h"
#include "engine/resources.h"
#include "platform/headless/runner.h"
#include "platform/libzip/zip_pack.h"
#include "sorvik/settings.h"

namespace startup_test {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr double FRAME = 1.0 / 60;
constexpr double LOGO = 0.5;  // the fixture's logo sound
const std::string ID = "com.example.tes";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sorvik-startup-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::vector<std::byte> bytes(const std::string& s) {
  std::vector<std::byte> out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = std::byte(s[i]);
  return out;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& p, const std::vector<std::byte>& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Three files in one folder with the folder's own entry, and one file at the top: 5 entries.
inline std::vector<platform::ZipPackEntry> smallEntries() {
  return {{"marker_hewan.json", bytes("{\"hewan\": []}")},
          {"cards/", {}},
          {"cards/ayam.jpg", bytes(std::string(3000, 'a'))},
          {"cards/bebek.jpg", bytes(std::string(5000, 'b'))},
          {"cards/cicak.jpg", bytes("ccc")}};
}

inline std::vector<std::byte> archive(const std::string& password = sorvik::settings::archivePassword) {
  return platform::packZip(smallEntries(), password);
}

using Trace = test_support::Trace;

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

  Trace start(const std::string& script, double until) const {
    platform::RunOptions o;
    o.scene = app::startScene;
    o.until = until;
    o.traceFile = (root() / "trace.jsonl").string();
    o.engine.resourceRoot = SORVIK_TEST_DATA "/resources";
    o.engine.scenesDir = (root() / "scenes").string();
    o.engine.deviceRoot = deviceRoot().string();
    o.engine.app.productName = "Tes Hewan";
    o.engine.app.identifier = ID;
    o.engine.app.streamingAssetsPath = (root() / "streaming").string();
    eng::Resources::clearCache();
    std::string err;
    auto lines = headless::parseScript(script, &err);
    EXPECT_TRUE(lines) << err;
    {
      headless::Runner runner(o);
      app::HeadlessServices services(runner, o.engine);
      runner.onStart = [&services](headless::Runner& r) { services.install(r.engine().services()); };
      EXPECT_EQ(runner.run(lines ? *lines : std::vector<headless::ScriptLine>{}), 0);
    }
    Trace t = Trace::read(o.traceFile);
    return t;
  }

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
