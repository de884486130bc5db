// The built program in a real window on a virtual display: the AR screen's notice is up
// from the scene's start, and behind it the camera picture goes on moving; SIGTERM ends
// the program with the notice still up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/decode/image.h"
#include "tests/support/files.h"
#include "tests/support/virtual_display.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
const fs::path kBinary = fs::path(SORVIK_BINARY_DIR) / "bin" / "sorvik";

// A camera that films one colour after another, a new one every frame.
fs::path colourFilm(const fs::path& folder, int frames) {
  fs::create_directories(folder);
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", i);
    cv::imwrite((folder / name).string(), cv::Mat(240, 320, CV_8UC3, cv::Scalar(40, 4 * i % 250, 250 - 4 * i % 250)));
  }
  return folder;
}

std::array<std::uint8_t, 3> pixel(const fs::path& png, int x, int y) {
  std::string err;
  auto img = eng::decode::loadPng(png.string(), &err);
  if (!img) return {0, 0, 0};
  const std::size_t at = (std::size_t(y) * std::size_t(img->width) + std::size_t(x)) * 4;
  return {img->rgba[at], img->rgba[at + 1], img->rgba[at + 2]};
}
}  // namespace

TEST(WindowNotice, TheCameraPictureMovesBehindTheARNoticeAndSigtermEndsTheRun) {
#if !defined(SORVIK_HAS_DESKTOP) || !defined(SORVIK_HAS_GTK_DIALOGS)
  GTEST_SKIP() << "this build has no window with GTK's dialogs";
#endif
  test_support::VirtualDisplay display;
  if (!display.ok()) GTEST_SKIP() << "no virtual display: " << display.why();
  test_support::TempDir dir;
  const fs::path film = colourFilm(dir.path() / "film", 200);
  const fs::path first = dir.path() / "first.png", later = dir.path() / "later.png";
  const std::string data = (dir.path() / "device").string(), camera = film.string(), a = first.string(),
                    b = later.string(), log = (dir.path() / "log").string();
  std::vector<std::string> args = {kBinary.string(), "--data", data, "--scene",      "Scene4D", "--camera", camera,
                                   "--screenshot",   "2",      a,    "--screenshot", "3",       b};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  unsetenv("SDL_AUDIODRIVER");

  // Both pictures written (a loop stopped by the notice writes neither), then SIGTERM.
  for (int i = 0; i < 300 && !fs::exists(later); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);  // the file is complete
  kill(pid, SIGTERM);
  int status = 0;
  const auto termAt = std::chrono::steady_clock::now();
  // A run that waits for the notice's answer never ends by itself; the bound is generous
  // so that a loaded machine is not taken for a hang (it ends in a fraction of a second).
  bool ended = false;
  while (!(ended = waitpid(pid, &status, WNOHANG) != 0) && std::chrono::steady_clock::now() - termAt < 15s)
    std::this_thread::sleep_for(20ms);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string output = test_support::readFile(log);
  if (output.find("dialogs are SDL's message boxes") != std::string::npos)
    GTEST_SKIP() << "no GTK dialogs in this window: " << output;
  ASSERT_TRUE(fs::exists(first) && fs::exists(later)) << output;
  EXPECT_TRUE(ended) << "SIGTERM with the notice up";
  // The left edge of the window is camera picture in either shot.
  EXPECT_NE(pixel(first, 10, 400), pixel(later, 10, 400)) << "the camera picture moved on behind the notice";
}
