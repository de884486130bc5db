/*
 * Caps the display height once at start, shrinking both sides by one factor.
 */
#include "core/setup_resolution.h"

#include <algorithm>

#include "engine/screen.h"

std::pair<int, int> SetupResolution::target(int width, int height) {
  // 2732 by 2048 gives 0.5, so 1366 by 1024.
  const float s = std::min(1024.0f / float(height), 1.0f);
  return {int(s * float(width)), int(s * float(height))};
}

void SetupResolution::start() {
  const auto [w, h] = target(eng::Screen::width(), eng::Screen::height());
  eng::Screen::setResolution(w, h, true, 15);
}

ENG_REGISTER(SetupResolution);
