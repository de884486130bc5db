// `--monkey N`: N random events over runs from the start scene and from every scene in
// the scenes folder, in turn. Each run is a child process on a fresh device root, so
// that a crash or a hang ends only that run and the run replays exactly from its script.
// With --events DIR a failed run leaves its script and its trace there.
#pragma once

#include <functional>

#include "app/command_line.h"
#include "platform/headless/monkey.h"

namespace app {

// Plays one headless run of `c` with `monkey` (null: the script) and says its exit code.
using PlayHeadless = std::function<int(const CommandLine& c, headless::Monkey* monkey)>;

// Prints a line per failed run and a summary; 0 when no run crashed or hung.
int runMonkey(const CommandLine& c, const PlayHeadless& play);

}  // namespace app
