// Headless scripted runs for tests: a runner plays a script over fixture resources and
// the trace it wrote is read back. One harness for every area; each area picks its
// fixtures and the services its screens need.
#pragma once

#include <memory>
#include <string>

#include "engine/services/preference_store.h"
#include "platform/headless/runner.h"
#include "platform/run_options.h"
#include "tests/support/files.h"
#include "tests/support/trace.h"

namespace test_support {

constexpr double FRAME = 1.0 / 60;  // the runner's default frame time

// A run of `scene` that writes its trace ("trace.jsonl") and keeps its device root
// ("device") in `folder`.
platform::RunOptions runOptions(const std::string& scene, const fs::path& folder);

// One headless run. The runner lasts as long as this, so that a test can look at the
// world the run ended in.
class HeadlessRun {
 public:
  explicit HeadlessRun(platform::RunOptions options);
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  headless::Runner& runner() { return *runner_; }
  const platform::RunOptions& options() const { return options_; }
  // Plays the script to the end; a broken script or a failed run fails the test.
  Trace play(const std::string& script);

 private:
  platform::RunOptions options_;
  std::unique_ptr<headless::Runner> runner_;
};

// Plays with no device services at all.
Trace play(const platform::RunOptions& options, const std::string& script);
// Plays on a scripted device: preferences in memory over `disk` (kept across runs when
// given), permissions, dialogs and the web view answered by the script.
Trace playScripted(const platform::RunOptions& options, const std::string& script,
                   eng::PreferenceValues* disk = nullptr);
// Plays with the application's own headless services: sealed preferences on the device
// root, the ZIP reader, scripted permissions and dialogs.
Trace playAsApp(const platform::RunOptions& options, const std::string& script);

}  // namespace test_support
