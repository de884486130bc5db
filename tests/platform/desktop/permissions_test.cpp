// Desktop runtime permissions: asked until granted, the answers kept in the device root,
// and the settings page that changes them.
#include <deque>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/desktop/permissions.h"
#include "tests/support/files.h"

namespace {
namespace fs = std::filesystem;
using eng::PermissionState;
using States = std::vector<PermissionState>;

// Presses the next scripted button ("positive", "negative", "neutral"; "" presses none,
// as a dialog that could not be shown).
struct FakeDialogs : eng::Dialogs {
  std::deque<std::string> presses;
  std::vector<eng::Dialog> shown;
  bool show(const eng::Dialog& d) override {
    shown.push_back(d);
    const std::string press = presses.empty() ? "" : presses.front();
    if (!presses.empty()) presses.pop_front();
    const auto& f = press == "positive" ? d.onPositive : press == "negative" ? d.onNegative : d.onNeutral;
    if (!press.empty() && f) f();
    return !press.empty();
  }
};

// The answers of a request whose dialogs answer before they return; none (an empty list)
// where the request is still waiting.
States asked(desktop::Permissions& p, const std::vector<std::string>& names) {
  States got;
  p.request(names, [&got](const States& r) { got = r; });
  return got;
}

const std::string CAMERA = "android.permission.CAMERA";
const std::string WRITE = "android.permission.WRITE_EXTERNAL_STORAGE";

struct Device {
  test_support::TempDir dir;
  const fs::path root = dir.path();
  fs::path file() const { return root / desktop::Permissions::devicePath; }
  desktop::Permissions permissions(FakeDialogs& d) const { return {d, file(), "Tes", {CAMERA, WRITE}}; }
};
}  // namespace

TEST(DesktopPermissions, AGrantIsKeptARefusalIsAskedAgainAndANonAnswerDecidesNothing) {
  Device device;
  FakeDialogs dialogs;
  {
    auto p = device.permissions(dialogs);
    EXPECT_EQ(p.state(CAMERA), PermissionState::ShouldAsk) << "never asked: the system may still ask";
    dialogs.presses = {""};
    EXPECT_EQ(asked(p, {CAMERA}), States{PermissionState::Unknown});
    EXPECT_FALSE(fs::exists(device.file()));
    dialogs.presses = {"positive", "negative"};
    EXPECT_EQ(asked(p, {CAMERA, WRITE}), (States{PermissionState::Granted, PermissionState::ShouldAsk}));
    EXPECT_EQ(dialogs.shown.size(), 3u);
  }
  // The next run: the grant stands without a question, the refusal is asked again.
  auto again = device.permissions(dialogs);
  EXPECT_EQ(again.state(CAMERA), PermissionState::Granted);
  EXPECT_EQ(again.state(WRITE), PermissionState::ShouldAsk);
  dialogs.presses = {"positive"};
  EXPECT_EQ(asked(again, {CAMERA, WRITE}), (States{PermissionState::Granted, PermissionState::Granted}));
  ASSERT_EQ(dialogs.shown.size(), 4u);
  EXPECT_EQ(dialogs.shown.back().message, "Izinkan Tes mengakses foto, media, dan file di perangkat Anda?");
  EXPECT_EQ(dialogs.shown.back().back, eng::Dialog::Answer::Negative);
}

TEST(DesktopPermissions, TheSettingsPageShowsEachPermissionAndChangesOrKeepsIt) {
  Device device;
  FakeDialogs dialogs;
  auto p = device.permissions(dialogs);
  dialogs.presses = {"positive", "negative"};
  asked(p, {CAMERA, WRITE});
  dialogs.shown.clear();

  dialogs.presses = {"negative", "neutral"};
  p.openSettings();
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].message, "Kamera: diizinkan.\n\nIzinkan Tes mengambil gambar dan merekam video?");
  EXPECT_EQ(dialogs.shown[1].message.substr(0, dialogs.shown[1].message.find('.')),
            "Penyimpanan (foto, media, dan file): ditolak, akan ditanyakan lagi");
  for (const auto& d : dialogs.shown) EXPECT_EQ(d.back, eng::Dialog::Answer::Neutral);
  EXPECT_EQ(p.state(CAMERA), PermissionState::Denied);
  EXPECT_EQ(p.state(WRITE), PermissionState::ShouldAsk) << "left as it was";
  // Denied on the page is asked again when the app requests it.
  dialogs.presses = {"positive"};
  EXPECT_EQ(asked(p, {CAMERA}), States{PermissionState::Granted});
}

TEST(DesktopPermissions, AChangeMadeFromOutsideCountsAtOnceAndAnUnwritableStoreKeepsNothing) {
  Device device;
  FakeDialogs dialogs;
  auto p = device.permissions(dialogs);
  platform::PermissionStore outside(device.file());
  ASSERT_TRUE(outside.change({{CAMERA, PermissionState::Granted}}));
  EXPECT_EQ(p.state(CAMERA), PermissionState::Granted);
  EXPECT_TRUE(asked(p, {CAMERA}) == States{PermissionState::Granted});
  EXPECT_TRUE(dialogs.shown.empty());

  // A file where the folder should be: the answer is given but not kept.
  Device blocked;
  fs::create_directories(blocked.root / "data");
  std::ofstream(blocked.root / "data/system") << "not a folder";
  auto q = blocked.permissions(dialogs);
  dialogs.presses = {"positive"};
  EXPECT_EQ(asked(q, {WRITE}), States{PermissionState::Granted});
  EXPECT_EQ(q.state(WRITE), PermissionState::ShouldAsk);
}

// Dialogs that answer on a later frame, as GTK's do: each question comes when the last is
// answered, and the request answers once, with every answer, when the last is in.
struct LaterDialogs : eng::Dialogs {
  std::vector<eng::Dialog> up;
  bool show(const eng::Dialog& d) override {
    up.push_back(d);
    return true;
  }
  void press(const std::string& which) {
    const eng::Dialog d = up.back();
    up.pop_back();
    (which == "positive" ? d.onPositive : which == "negative" ? d.onNegative : d.onNeutral)();
  }
};

TEST(DesktopPermissions, QuestionsAnsweredOnLaterFramesComeOneAfterAnotherAndAnswerOnce) {
  Device device;
  LaterDialogs dialogs;
  desktop::Permissions p(dialogs, device.file(), "Tes", {CAMERA, WRITE});
  std::vector<States> answers;
  p.request({CAMERA, WRITE}, [&](const States& r) { answers.push_back(r); });
  ASSERT_EQ(dialogs.up.size(), 1u);
  EXPECT_EQ(dialogs.up[0].message, "Izinkan Tes mengambil gambar dan merekam video?");
  EXPECT_TRUE(answers.empty());
  dialogs.press("positive");
  ASSERT_EQ(dialogs.up.size(), 1u) << "the storage question follows the camera's answer";
  EXPECT_TRUE(answers.empty());
  dialogs.press("negative");
  EXPECT_EQ(answers, std::vector<States>{(States{PermissionState::Granted, PermissionState::ShouldAsk})});
  EXPECT_EQ(p.state(CAMERA), PermissionState::Granted);
  EXPECT_EQ(p.state(WRITE), PermissionState::ShouldAsk);

  // The settings page too: one permission's page after the other's answer.
  p.openSettings();
  ASSERT_EQ(dialogs.up.size(), 1u);
  dialogs.press("neutral");
  ASSERT_EQ(dialogs.up.size(), 1u);
  dialogs.press("positive");
  EXPECT_TRUE(dialogs.up.empty());
  EXPECT_EQ(p.state(CAMERA), PermissionState::Granted);
  EXPECT_EQ(p.state(WRITE), PermissionState::Granted);
}

// A request made while another waits for the user is answered after it, in order, and
// asks nothing the first one's answers already granted.
TEST(DesktopPermissions, ARequestMadeWhileAnotherWaitsFollowsIt) {
  Device device;
  LaterDialogs dialogs;
  desktop::Permissions p(dialogs, device.file(), "Tes", {CAMERA, WRITE});
  std::vector<States> answers;
  p.request({CAMERA}, [&](const States& r) { answers.push_back(r); });
  p.request({CAMERA, WRITE}, [&](const States& r) { answers.push_back(r); });
  ASSERT_EQ(dialogs.up.size(), 1u) << "one question at a time";
  dialogs.press("positive");
  ASSERT_EQ(answers, std::vector<States>{States{PermissionState::Granted}});
  ASSERT_EQ(dialogs.up.size(), 1u);
  EXPECT_EQ(dialogs.up[0].message, "Izinkan Tes mengakses foto, media, dan file di perangkat Anda?");
  dialogs.press("positive");
  EXPECT_EQ(answers, (std::vector<States>{States{PermissionState::Granted},
                                          States{PermissionState::Granted, PermissionState::Granted}}));
}
