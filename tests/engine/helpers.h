// Small fixtures for runtime tests: an engine over the test data, and recording behaviours.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/time.h"
#include "tests/support/files.h"

namespace testing_support {

using test_support::tempFolder;
using test_support::writeFile;

// The build has to define SORVIK_TEST_DATA as a string: the path of the test data folder.
inline std::string dataDir() { return SORVIK_TEST_DATA; }

// Passing another scenes folder changes the scenes alone; resources still come from the shared
// test data. A test that needs its own prefabs has to fill in a Config itself.
inline std::unique_ptr<eng::Engine> makeEngine(const std::string& scenes = dataDir() + "/scenes") {
  eng::Engine::Config c;
  c.resourceRoot = dataDir() + "/resources";
  c.scenesDir = scenes;
  c.deviceRoot = tempFolder("device").string();
  return std::make_unique<eng::Engine>(c);
}

inline void frames(eng::Engine& e, int n, float dt = 1.f / 60) {
  for (int i = 0; i < n; ++i) e.frame(dt);
}

// Appends "<tag>:<event>" to a shared journal.
class Recorder : public eng::Behaviour {
 public:
  // The journal is not owned. It must outlive the engine, because destroying the engine still
  // notes "destroy".
  ENG_TYPE(Recorder)
  std::vector<std::string>* journal = nullptr;
  std::string tag;
  // Without a journal the event is dropped, which is what happens to an awake that runs before the
  // caller could set one.
  void note(const std::string& e) {
    if (journal) journal->push_back(tag + ":" + e);
  }
  void awake() override { note("awake"); }
  void start() override { note("start"); }
  void update() override { note("update"); }
  void onDestroy() override { note("destroy"); }
};

}  // namespace testing_support
