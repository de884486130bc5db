// The command line: every option checked whole, so that a bad value is refused with the
// reason instead of half read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_options.h"

namespace app {

struct CommandLine {
  platform::RunOptions run;
  bool headless = false;
  bool help = false;
  bool seedGiven = false;
  std::string streamingAssets;  // empty: the build's own
  // --monkey N: N random events over runs from the start scene and from every scene.
  std::optional<std::int64_t> monkey;
  std::string eventsDir;  // --events: where the scripts of failed monkey runs are kept
  // --permissions [WORD...]: list or change the device root's stored permission answers.
  std::optional<std::vector<std::string>> permissionWords;
};

// Options after the program name, over `defaults`; nullopt and the reason on a bad one.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, CommandLine defaults,
                                            std::string* error);

// The options, for the program called `program` (the build's "sorvik", the installed one's
// name).
std::string usage(const std::string& program);

}  // namespace app
