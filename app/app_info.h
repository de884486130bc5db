// The app's start-up info that every platform gives alike: the build's product name,
// identifier and version, whether it is a debug build, the streaming assets (the command
// line's folder, else the platform's own) and the persistent data folder of the device
// root. The platform's own values (the documents, the device) are its to set.
#pragma once

#include <string>

#include "app/command_line.h"

namespace app {

void fillAppInfo(CommandLine& c, const std::string& streamingAssets);

}  // namespace app
