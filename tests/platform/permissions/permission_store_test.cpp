// The stored permission answers: what a damaged or foreign file reads as.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/permissions/permission_store.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using eng::PermissionState;

TEST(PermissionStore, ADamagedFileReadsAsNoAnswersAndTheNextChangeRepairsIt) {
  test_support::TempDir root;
  // One store object serves every case below, so answers() has to reflect the file as it stands at
  // each call, not what an earlier call read.
  platform::PermissionStore store(root.path() / platform::PermissionStore::devicePath);
  const std::pair<const char*, std::map<std::string, PermissionState>> files[] = {
      {"{\"android.permission.CAMERA\": \"gran", {}},
      {"[\"granted\"]", {}},
      // Words it does not know are no answers; the known ones stand.
      {R"({"a": "granted", "b": "maybe", "c": 2, "d": "should_ask", "e": "denied"})",
       {{"a", PermissionState::Granted}, {"d", PermissionState::ShouldAsk}, {"e", PermissionState::Denied}}},
  };
  for (const auto& [text, expected] : files) {
    SCOPED_TRACE(text);
    // An ofstream makes no folders and fails silently; without this the first two cases would pass
    // with no file at all.
    fs::create_directories(store.file().parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // answers() reads it.
    std::ofstream(store.file()) << text;
    EXPECT_EQ(store.answers(), expected);
  }
  std::ofstream(store.file()) << "{{{";
  ASSERT_TRUE(store.change({{"x", PermissionState::Granted}}));
  EXPECT_EQ(store.answers(), (std::map<std::string, PermissionState>{{"x", PermissionState::Granted}}));
  EXPECT_FALSE(fs::exists(store.file().string() + ".part"));
}
