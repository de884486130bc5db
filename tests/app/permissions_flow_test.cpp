// The desktop's stand-in for the phone's settings page: `sorvik --permissions` lists and
// changes the stored answers, and a headless run on the same device root follows them.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/trace.h"

namespace fs = std::filesystem;
using test_support::Trace;

namespace {

// Device::permissions lists or changes the answers and Device::tapAugmentedReality plays the menu.
// Each call starts a new process on the same root, so what one call stores is there for the next.
// The first test walks through a chain of commands; the second compares the menu's behaviour
// before and after the camera is granted.
const fs::path kBinary = fs::path(SORVIK_BINARY_DIR) / "bin" / "sorvik";
const std::string CAMERA = "android.permission.CAMERA";
const std::string WRITE = "android.permission.WRITE_EXTERNAL_STORAGE";

// dir is bound to temp's path, so temp has to be declared before it.
struct Device {
  test_support::TempDir temp;
  const fs::path& dir = temp.path();
  fs::path root() const { return dir / "device"; }

  struct Result {
    int exit;
    std::string out;
  };
  // `sorvik --data ROOT --permissions WORDS`, its exit status and standard output.
  Result permissions(const std::string& words) const {
    // words stays unquoted: "grant all" arrives as two arguments, and an empty string leaves
    // --permissions without any, which prints the listing.
    const std::string cmd =
        "'" + kBinary.string() + "' --data '" + root().string() + "' --permissions " + words + " 2>/dev/null";
    // The -1 remains when the pipe cannot be opened, so it matches no expected exit code.
    Result r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    // pclose returns a wait status, so an exit with 2 equals 2 only after WEXITSTATUS.
    const int status = pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  // The whole output is compared with this, so the order of the two lines and the final line break
  // count.
  std::string listing(const std::string& camera, const std::string& write) const {
    return CAMERA + ": " + camera + "\n" + WRITE + ": " + write + "\n";
  }
  // A headless run of the menu that taps the augmented-reality bubble.
  Trace tapAugmentedReality(const std::string& name) const {
    const fs::path script = dir / (name + ".jsonl"), trace = dir / (name + ".trace");
    test_support::writeFile(script, R"({"at": 1.0, "tap": "Gelembung4D"})");
    const std::string cmd = "'" + kBinary.string() + "' --headless --scene SceneMenu --data '" + root().string() +
                            "' --script '" + script.string() + "' --trace '" + trace.string() +
                            "' --until 3 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return Trace::read(trace.string());
  }
};

}  // namespace

TEST(PermissionsCommand, ListsAndChangesTheStoredAnswers) {
  Device d;
  struct Step {
    const char* words;
    int exit;
    std::string camera, write;  // the listing after the step
  };
  // Each step starts from the state the previous one left: "deny camera" keeps the storage
  // permission that "grant all" gave.
  const Step steps[] = {
      {"", 0, "not_asked", "not_asked"},
      {"grant all", 0, "granted", "granted"},
      {"deny camera", 0, "denied", "granted"},
      {"reset android.permission.WRITE_EXTERNAL_STORAGE", 0, "denied", "not_asked"},
      {"grant storage", 0, "denied", "granted"},
      // Words it does not understand change nothing.
      {"allow camera", 2, "denied", "granted"},
      {"grant microphone", 2, "denied", "granted"},
      {"grant", 2, "denied", "granted"},
      {"reset all", 0, "not_asked", "not_asked"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.words);
    const auto r = d.permissions(s.words);
    EXPECT_EQ(r.exit, s.exit);
    if (s.exit == 0) {
      EXPECT_EQ(r.out, d.listing(s.camera, s.write));
    }
    // A separate process reads the answers back, which shows that they were stored and also covers
    // the steps with exit 2, whose own output is not compared.
    EXPECT_EQ(d.permissions("").out, d.listing(s.camera, s.write));
  }
}

TEST(PermissionsCommand, ACameraGrantedAfterARefusalLeadsTheMenuIntoTheArMode) {
  if (!fs::exists(fs::path(SORVIK_BINARY_DIR) / "resources")) GTEST_SKIP() << "the build made no content";
  Device d;
  ASSERT_EQ(d.permissions("deny camera").exit, 0);
  // With storage granted, the camera is the one answer that differs between the two runs.
  ASSERT_EQ(d.permissions("grant storage").exit, 0);
  const Trace refused = d.tapAugmentedReality("refused");
  // -1 means that the scene did not come up before the run ended at 3.
  EXPECT_EQ(refused.sceneAt("Scene4D"), -1);
  EXPECT_EQ(refused.all("permission_request").size(), 1u) << "the denied camera is asked for again";

  ASSERT_EQ(d.permissions("grant camera").exit, 0);
  const Trace granted = d.tapAugmentedReality("granted");
  EXPECT_TRUE(granted.all("permission_request").empty());
  // The tap is at 1.0, so an arrival between 2.2 and 2.3 passes.
  EXPECT_NEAR(granted.sceneAt("Scene4D") - 1.0, 1.25, 0.05);
}
