// A test with a real window on a virtual display and no sound; skipped where there is
// no display or no OpenGL 3.3.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "platform/desktop/platform.h"
#include "tests/support/virtual_display.h"

namespace desktop_test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "no virtual display: " << display_.why();
    platform::RunOptions o;
    o.sound = false;
    o.maxFps = 0;
    platform_ = std::make_unique<desktop::Platform>(o);
    if (!platform_->ok()) GTEST_SKIP() << platform_->error();
  }

  test_support::VirtualDisplay display_;
  std::unique_ptr<desktop::Platform> platform_;
};

}  // namespace desktop_test
