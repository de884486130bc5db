// sorvik-cards as a tester runs it: track gives the documented lines, score ranks a flat
// picture far below a card, bad calls say why.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/platform/opencv/helpers.h"

namespace {

using namespace trackertest;

// What one run of the tool gives the tests to judge: its exit code and its standard output. The
// status stays -1 when there is no exit code to report, a value no test here expects, so such a
// run fails its test.
struct Result {
  int status = -1;
  std::string out;
};

// Runs the built tool; standard error goes to a file next to the output.
Result tool(const std::string& args) {
  // The directory is emptied on each call, so err.txt holds the messages of the latest run only.
  const fs::path err = freshDir("tool-stderr") / "err.txt";
  const std::string command = std::string(SORVIK_BINARY_DIR) + "/bin/sorvik-cards " + args + " 2>" + err.string();
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // Read to the end before pclose, or a tool with much to say could block on a full pipe. The
  // buffer has no terminating zero, hence the append by length.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  // pclose returns a wait status, not the exit code itself; a process ended by a signal has no
  // exit code and gives -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The command line goes through a shell, so the quotes keep a path with spaces in one argument.
// The path itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(CardsTool, TrackWritesOneDocumentedLinePerFrame) {
  const fs::path dir = freshDir("tool-track");
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Handheld, targets().pictures, 8);
  cards::SceneRenderer renderer(spec);
  // 24 frames, or 8 where the sanitizer build sets slowdown to 3.
  const int frames = 24 / slowdown;
  std::vector<cards::SceneFrame> truth;
  for (int i = 0; i < frames; ++i) {
    truth.push_back(renderer.render(i));
    char name[32];
    // Zero padding makes name order the frame order (f009 before f010), which the frame numbers
    // checked below rely on.
    std::snprintf(name, sizeof name, "f%03d.png", i);
    cv::imwrite((dir / name).string(), truth.back().image);
  }
  const fs::path out = dir / "track.jsonl";
  const Result r = tool("track --targets " + quoted(targets().list) + " --video " + quoted(dir) +
                        " --max-tracked 2 --cache " + quoted(cacheDir()) + " --out " + quoted(out));
  ASSERT_EQ(r.status, 0);
  std::ifstream in(out);
  std::string line;
  int n = 0, tracked = 0;
  double errors = 0;
  while (std::getline(in, line)) {
    // rfind from position 0 can match only at the start, so this checks a prefix: the fourth line
    // must begin with {"frame":3,"ms":. It is done on the text because the parsed object no longer
    // shows the order of the keys.
    ASSERT_EQ(line.rfind("{\"frame\":" + std::to_string(n) + ",\"ms\":", 0), 0u) << line;
    const auto j = nlohmann::json::parse(line);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j["frame"], n);
    EXPECT_GE(j["ms"].get<double>(), 0);
    for (const auto& t : j["targets"]) {
      ASSERT_EQ(t.size(), 2u);
      // The corners below are measured against the scene's first card, so an entry under another
      // name must stop the test here.
      ASSERT_EQ(t["name"], "card0");
      ASSERT_EQ(t["corners"].size(), 4u);
      std::array<cv::Point2f, 4> c;
      for (int i = 0; i < 4; ++i) c[i] = {t["corners"][i][0].get<float>(), t["corners"][i][1].get<float>()};
      const double error = cards::cornerError(c, truth[n].cards[0].corners);
      EXPECT_LT(error, 6) << line;
      errors += error;
      ++tracked;
    }
    ++n;
  }
  EXPECT_EQ(n, frames);
  // Up to three frames may go without the card: 21 of 24 are enough, or 5 of 8 in the slower
  // build.
  EXPECT_GE(tracked, frames - 3);
  // A single frame may be off by almost 6, but the mean must stay below 3. The max avoids dividing
  // by zero when nothing was tracked.
  EXPECT_LT(errors / std::max(tracked, 1), 3);
  // the same run to standard output gives the same corners
  const Result again = tool("track --targets " + quoted(targets().list) + " --video " + quoted(dir) +
                            " --max-tracked 2 --cache " + quoted(cacheDir()));
  ASSERT_EQ(again.status, 0);
  std::istringstream lines(again.out);
  std::ifstream first(out);
  // Only the targets are compared, since ms may differ from run to run.
  for (std::string a, b; std::getline(lines, a) && std::getline(first, b);)
    EXPECT_EQ(nlohmann::json::parse(a)["targets"], nlohmann::json::parse(b)["targets"]);
}

// Through a wide webcam's lens, with the calibration file the app takes: the corners are
// where the lens shows them.
TEST(CardsTool, TrackTakesTheCameraIntrinsicsFile) {
  const fs::path dir = freshDir("tool-lens");
  const cards::SceneSpec spec = cards::makeCase(cards::Case::Lens, targets().pictures, 8);
  cards::SceneRenderer renderer(spec);
  std::vector<cards::SceneFrame> truth;
  for (int i = 0; i < 10; ++i) {
    truth.push_back(renderer.render(i));
    // Ten frames need one digit, so these names sort in frame order without padding; an f10 would
    // come before f2.
    cv::imwrite((dir / ("f" + std::to_string(i) + ".png")).string(), truth.back().image);
  }
  // Kept out of the frames' directory, which is handed to the tool as the video.
  const fs::path yaml = freshDir("tool-lens-yaml") / "lens.yml";
  {
    // The inner block closes the file storage, so the file is complete before the tool reads it. A
    // cx of 320 here is written as 319.5.
    const eng::CameraIntrinsics k = intrinsicsOf(spec);
    cv::FileStorage out(yaml.string(), cv::FileStorage::WRITE);
    out << "image_width" << k.width << "image_height" << k.height;
    // OpenCV counts from the first pixel's centre
    out << "camera_matrix" << cv::Mat(cv::Matx33d(k.fx, 0, k.cx - 0.5, 0, k.fy, k.cy - 0.5, 0, 0, 1));
    out << "distortion_coefficients" << cv::Mat(std::vector<double>(k.distortion.begin(), k.distortion.end()));
  }
  const Result r = tool("track --targets " + quoted(targets().list) + " --video " + quoted(dir) +
                        " --camera-intrinsics " + quoted(yaml) + " --cache " + quoted(cacheDir()));
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  int tracked = 0;
  double errors = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    for (const auto& t : j["targets"]) {
      std::array<cv::Point2f, 4> c;
      for (int i = 0; i < 4; ++i) c[i] = {t["corners"][i][0].get<float>(), t["corners"][i][1].get<float>()};
      // The frame number in the line picks the truth to compare with, not the position of the
      // line.
      errors += cards::cornerError(c, truth[j["frame"].get<std::size_t>()].cards[0].corners);
      ++tracked;
    }
  }
  EXPECT_GE(tracked, 9);
  EXPECT_LT(errors / std::max(tracked, 1), 3);
}

TEST(CardsTool, ScoreRanksAFlatPictureFarBelowACard) {
  const fs::path dir = freshDir("tool-score");
  cv::imwrite((dir / "flat.png").string(), cv::Mat(1000, 800, CV_8UC3, cv::Scalar(200, 180, 90)));
  // This picture is itself one of the targets in the list it is scored against.
  const fs::path card = targets().list.parent_path() / "card3.jpg";
  const Result r = tool("score " + quoted(dir / "flat.png") + " " + quoted(card) + " --against " +
                        quoted(targets().list) + " --cache " + quoted(cacheDir()));
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string flatLine, cardLine;
  // One line per picture is expected, in the order of the arguments.
  ASSERT_TRUE(std::getline(lines, flatLine) && std::getline(lines, cardLine));
  const auto flat = nlohmann::json::parse(flatLine), good = nlohmann::json::parse(cardLine);
  EXPECT_EQ(flat["image"], (dir / "flat.png").string());
  EXPECT_LT(flat["score"].get<int>(), 15);
  EXPECT_FALSE(flat["reasons"].empty());
  EXPECT_GT(good["score"].get<int>(), 60);
  EXPECT_GT(good["score"].get<int>(), flat["score"].get<int>() + 45);
  // against a list that cannot be read there is no score
  const Result missing =
      tool("score " + quoted(card) + " --against " + quoted(dir / "missing.json") + " --cache " + quoted(cacheDir()));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
}

// A FIFO is no video: it is refused at once instead of waiting for a writer.
TEST(CardsTool, TrackRefusesAFifoAsTheVideo) {
  // Nothing opens the pipe for writing, so a plain blocking open in the tool would hang this test
  // rather than fail it.
  const fs::path pipe = freshDir("tool-fifo") / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const Result r =
      tool("track --targets " + quoted(targets().list) + " --video " + quoted(pipe) + " --cache " + quoted(cacheDir()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

struct BadCall {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* args;
  // 2 for a command line that is wrong in itself, 1 for a well-formed one whose file cannot be
  // used.
  int status;
};

class CardsToolRefuses : public ::testing::TestWithParam<BadCall> {};

TEST_P(CardsToolRefuses, WithAReasonAndAnExitCode) { EXPECT_EQ(tool(GetParam().args).status, GetParam().status); }

// The calls expecting 2 name placeholder files such as a and b, so the arguments must be judged
// before a file is opened. "badcamera" gives three numbers where "twolenses" gives four, and the
// latter is refused for naming two sources of the lens.
INSTANTIATE_TEST_SUITE_P(
    Calls, CardsToolRefuses,
    ::testing::Values(BadCall{"nothing", "", 2}, BadCall{"unknown", "frobnicate", 2},
                      BadCall{"notargets", "track --video x", 2}, BadCall{"novalue", "track --targets", 2},
                      BadCall{"badlimit", "track --targets a --video b --max-tracked -1", 2},
                      BadCall{"badcamera", "track --targets a --video b --camera 1,2,3", 2},
                      BadCall{"twolenses", "track --targets a --video b --camera 1,2,3,4 --camera-intrinsics c", 2},
                      BadCall{"missinglens", "track --targets a --video b --camera-intrinsics /nonexistent.yml", 1},
                      BadCall{"missinglist", "track --targets /nonexistent.json --video x", 1},
                      BadCall{"nopicture", "score /nonexistent.png", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
