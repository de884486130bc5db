// How a platform runs the application, given once by the entry point (or a test): the
// window and the headless runner take the same options, each reading what applies to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"

namespace platform {

struct RunOptions {
  std::string scene;  // the start scene; the application names it
  std::uint64_t seed = 0;
  int width = 1366, height = 768;
  std::optional<double> until;  // seconds: virtual when headless, real in a window
  eng::Engine::Config engine;
  // Where caches go that can be made again (the tracker's target models, the web view's);
  // empty: inside the device root.
  std::string cacheDir;

  // Headless runs.
  std::string scriptFile;
  std::string traceFile;  // "" = none, "-" = standard output
  int fps = 60;           // virtual frames per second
  bool echoLog = true;    // log lines to standard error too, not only to the trace
  // The local time at the start; the run's clock then moves with its virtual seconds
  // (without it: the system's time when the run starts).
  std::optional<eng::LocalTime> clock;

  // The camera (both): a webcam ("/dev/video0", a number), a video file or a folder of
  // frames; empty: the window takes the first webcam found, a headless run has none.
  std::string camera;
  std::string cameraIntrinsics;  // OpenCV calibration YAML

  // The window.
  bool fullscreen = false;
  bool hidden = false;  // no visible window (tests, benchmarks)
  bool sound = true;
  int maxFps = 60;                                          // 0: as fast as it goes
  std::vector<std::pair<double, std::string>> screenshots;  // real time, file
  std::string openableFolder;  // its folders may be opened in the file manager (the gallery's)
};

}  // namespace platform
