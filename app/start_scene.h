// The scene the application starts in, for the entry point and the tests that start it.
#pragma once

#include "core/custom_var.h"

namespace app {

inline constexpr const char* startScene = CustomVar::SCENE_SPLASH;

}  // namespace app
