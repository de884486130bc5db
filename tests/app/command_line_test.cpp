// The built program refuses every bad option and script with exit 2 and the reason, and its
// trace is on disk up to the last finished frame even when the process dies.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBinary = fs::path(SORVIK_BINARY_DIR) / "bin" / "sorvik";
const std::string kEngineData = SORVIK_SOURCE_DIR "/tests/engine/data";

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program headless on the runtime's fixture scenes with `args` added.
Outcome runWith(const test_support::TempDir& dir, const std::string& args) {
  const fs::path err = dir.path() / "stderr.txt";
  const std::string cmd = "'" + kBinary.string() + "' --headless --data '" + (dir.path() / "device").string() +
                          "' --resources '" + kEngineData + "/resources' --scenes '" + kEngineData +
                          "/scenes' --scene Other " + args + " >/dev/null 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::readFile(err)};
}

}  // namespace

TEST(CommandLine, EveryBadOptionIsExitTwoWithTheReason) {
  test_support::TempDir dir;
  test_support::writeFile(dir.path() / "bad.jsonl",
                          "{\"at\": 0.1, \"key\": \"Escape\"}\n{\"at\": 0.2, \"frames\": \"x\"}\n");
  fs::create_directories(dir.path() / "folder.jsonl");
  const std::pair<std::string, std::string> cases[] = {
      {"--seed -1", "--seed"},
      {"--seed 12x", "--seed"},
      {"--seed 99999999999999999999999", "--seed"},
      {"--until nan", "--until"},
      {"--until inf", "--until"},
      {"--until -1", "--until"},
      {"--until", "needs a value"},
      {"--fps 0", "--fps"},
      {"--fps 60x", "--fps"},
      {"--screen 10", "--screen"},
      {"--screen 10x0", "--screen"},
      {"--monkey -5", "--monkey"},
      {"--frobnicate", "unknown option"},
      {"--script '" + (dir.path() / "folder.jsonl").string() + "'", "not a file"},
      {"--script '" + (dir.path() / "none.jsonl").string() + "'", "none.jsonl"},
      {"--script '" + (dir.path() / "bad.jsonl").string() + "'", "script line 2"},
      {"--until 1 --trace '" + (dir.path() / "no/such/folder/t.jsonl").string() + "'", "trace"},
      {"--until 1 --trace '" + (dir.path() / "folder.jsonl").string() + "'", "trace"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    const Outcome o = runWith(dir, args);
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
  }
  EXPECT_EQ(runWith(dir, "--until 0.5 --seed 18446744073709551615").code, 0);
}

// Killed in the middle of a run, the process leaves every line of the frames it finished.
TEST(CommandLine, TheTraceIsOnDiskAtEveryFramesEnd) {
  test_support::TempDir dir;
  const fs::path trace = dir.path() / "trace.jsonl";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string device = (dir.path() / "device").string(), resources = kEngineData + "/resources",
                      scenes = kEngineData + "/scenes", traceFile = trace.string();
    execl(kBinary.c_str(), "sorvik", "--headless", "--data", device.c_str(), "--resources", resources.c_str(),
          "--scenes", scenes.c_str(), "--scene", "Other", "--until", "1000000", "--trace", traceFile.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string content;
  for (int i = 0; i < 200 && content.find("\"scene\"") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    content = test_support::readFile(trace);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(content.find("\"event\":\"scene\""), std::string::npos) << "trace: " << content;
}

// The monkey goes through the start scene and every scene of the folder in turn (20 events
// a run here); a run that fails (a scene that does not load: no event sent, its turn used)
// is counted and keeps its script, the others leave nothing behind.
TEST(CommandLine, TheMonkeyCountsAFailedRunAndKeepsItsScript) {
  test_support::TempDir dir;
  const fs::path scenes = dir.path() / "scenes", events = dir.path() / "events";
  fs::create_directories(scenes);
  fs::copy_file(kEngineData + "/scenes/Fixture.json", scenes / "Fixture.json");
  test_support::writeFile(scenes / "Broken.json", R"({"objects": [{"name": "A", "rect": "x"}]})");
  const fs::path out = dir.path() / "stdout.txt";
  const std::string cmd = "'" + kBinary.string() + "' --headless --monkey 60 --seed 3 --data '" +
                          (dir.path() / "device").string() + "' --resources '" + kEngineData +
                          "/resources' --scenes '" + scenes.string() + "' --scene Fixture --events '" +
                          events.string() + "' >'" + out.string() + "' 2>/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string said = test_support::readFile(out);
  EXPECT_NE(said.find("run 1 from Broken (seed 4) failed: exit code 3"), std::string::npos) << said;
  EXPECT_NE(said.find("monkey: runs 4, events 59, crashes 1, hangs 0"), std::string::npos) << said;
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(events)) kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"run-1-Broken.jsonl", "run-1-Broken.trace"}));
  EXPECT_EQ(test_support::readFile(events / "run-1-Broken.jsonl").rfind("# replay", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "device/monkey-0"));
}

// A device root given relative to the working folder holds the photos like an absolute one:
// the capture is read back by its "file:///" address and saved into the album.
TEST(CommandLine, ARelativeDeviceRootKeepsPhotos) {
  const fs::path resources = fs::path(SORVIK_BINARY_DIR) / "resources";
  if (!fs::exists(resources / "json/hewan.json")) GTEST_SKIP() << "the build made no content";
  test_support::TempDir dir;
  test_support::writeFile(dir.path() / "photo.jsonl",
                          "{\"answer\": {\"gallery_permission\": \"granted\"}}\n"
                          "{\"at\": 1.5, \"tap\": \"ButtonCamera\"}\n");
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + kBinary.string() +
                          "' --headless --data dev0 --scene Scene4D --script photo.jsonl --trace trace.jsonl "
                          "--until 2.5 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string trace = test_support::readFile(dir.path() / "trace.jsonl");
  EXPECT_EQ(trace.find("Foto tidak dapat disimpan"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"event\":\"gallery\""), std::string::npos) << trace;
  bool saved = false;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "dev0/storage/emulated/0/Pictures"))
    saved |= e.path().extension() == ".png";
  EXPECT_TRUE(saved);
}
