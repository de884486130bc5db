// Automation script lines: parsed and checked, and the lines that pass played on a small
// scene for a fraction of a second.
#include "fuzz/fuzz.h"
#include "platform/headless/runner.h"
#include "platform/headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quieted = (fuzz::quiet(), true);
  (void)quieted;
  std::string error;
  auto lines = headless::parseScript(fuzz::text(data, size), &error);
  if (!lines) return 0;
  platform::RunOptions o;
  o.scene = "Fixture";
  o.until = 0.25;
  o.echoLog = false;
  o.engine.resourceRoot = SORVIK_SOURCE_DIR "/tests/engine/data/resources";
  o.engine.scenesDir = SORVIK_SOURCE_DIR "/tests/engine/data/scenes";
  o.engine.deviceRoot = "/nonexistent/sorvik-fuzz-device";
  headless::Runner runner(o);
  runner.run(std::move(*lines));
  fuzz::quiet();  // the runner's log sink goes with it
  return 0;
}
