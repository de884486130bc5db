// Desktop runtime permissions: asked once per permission, the answer kept in the device root.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/desktop/permissions.h"
#include "tests/support/files.h"

namespace {
namespace fs = std::filesystem;
using eng::PermissionState;

// Presses the scripted button, or none (the box was closed).
struct FakeDialogs : eng::Dialogs {
  std::string press;
  int shown = 0;
  void show(const eng::Dialog& d) override {
    ++shown;
    if (press == "positive") d.onPositive();
    if (press == "negative") d.onNegative();
  }
};

const std::string CAMERA = "android.permission.CAMERA";
const std::string WRITE = "android.permission.WRITE_EXTERNAL_STORAGE";
}  // namespace

TEST(DesktopPermissions, AsksOncePerPermissionAndRemembersTheAnswerAcrossRuns) {
  test_support::TempDir root;
  const fs::path file = root.path() / desktop::Permissions::devicePath;
  FakeDialogs dialogs;
  {
    desktop::Permissions p(dialogs, file, "Tes");
    dialogs.press = "";  // closed without an answer: nothing decided, asked again later
    EXPECT_EQ(p.requestBlocking({CAMERA}), std::vector<PermissionState>{PermissionState::Unknown});
    dialogs.press = "positive";
    EXPECT_EQ(p.requestBlocking({CAMERA}), std::vector<PermissionState>{PermissionState::Granted});
    dialogs.press = "negative";
    EXPECT_EQ(p.requestBlocking({CAMERA, WRITE}),
              (std::vector<PermissionState>{PermissionState::Granted, PermissionState::Denied}));
    EXPECT_EQ(dialogs.shown, 3);
  }
  desktop::Permissions again(dialogs, file, "Tes");
  EXPECT_EQ(again.requestBlocking({CAMERA, WRITE}),
            (std::vector<PermissionState>{PermissionState::Granted, PermissionState::Denied}));
  EXPECT_EQ(again.state(CAMERA), PermissionState::Granted);
  EXPECT_EQ(dialogs.shown, 3);
}
