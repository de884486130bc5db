#include "app/monkey_runs.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/start_scene.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t maxEventsPerRun = 500;

struct Run {
  int index;
  std::string scene;
  std::uint64_t seed;
  std::int64_t budget;
  bool prepared = false;  // starts from the prepared device root
  bool camera = false;    // the real tracker on --camera
};

// Three runs in four start where a device that has been through the first start is, so
// that the AR scenes find their cards; the fourth starts on a bare device.
bool startsPrepared(int index) { return index % 4 != 3; }
bool isARScene(const std::string& scene) { return scene == CustomVar::SCENE_4D || scene == CustomVar::SCENE_TEST_4D; }

// What a first start needs from the user: every permission and dialog answered yes.
constexpr const char* PREPARE_SCRIPT =
    R"({"answer":{"dialog":"positive","gallery_permission":"granted","permissions":{)"
    R"("android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}})"
    "\n";
constexpr double PREPARE_SECONDS = 30;  // the splash, the unpacking and the opening, with room
constexpr double WARM_SECONDS = 1;      // the AR scene sets up its cards

enum class Outcome { Passed, Crashed, Hung };

// The start scene, then every scene file in the folder, by name.
std::vector<std::string> startingScenes(const CommandLine& c) {
  std::vector<std::string> scenes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(c.run.engine.scenesDir, ec))
    if (e.path().extension() == ".json") scenes.push_back(e.path().stem().string());
  std::sort(scenes.begin(), scenes.end());
  scenes.insert(scenes.begin(), c.run.scene);
  return scenes;
}

// Wall-clock limit of a run: generous even under the sanitizers.
std::chrono::seconds limitOf(const Run& r) { return std::chrono::seconds(120 + r.budget / 2); }

std::string describe(int status) {
  if (WIFSIGNALED(status)) return "crashed: signal " + std::to_string(WTERMSIG(status));
  return "failed: exit code " + std::to_string(WEXITSTATUS(status));
}

// Counts the runs add to, in memory shared with them.
struct Counts {
  std::atomic<std::int64_t> sent{0}, found{0}, foundByCamera{0}, saved{0};
};

class Supervisor {
 public:
  Supervisor(const CommandLine& c, const PlayHeadless& play) : c_(c), play_(play) {
    void* shared = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("monkey: cannot share the event count");
    counts_ = new (shared) Counts;
    sent_ = &counts_->sent;
  }
  ~Supervisor() {
    counts_->~Counts();
    munmap(counts_, sizeof *counts_);
  }

  int runAll() {
    std::cout << "monkey: seed " << c_.run.seed << ", " << *c_.monkey << " events" << std::endl;
    prepare();
    const std::vector<std::string> scenes = startingScenes(c_);
    const std::int64_t perRun = std::clamp<std::int64_t>(
        (*c_.monkey + std::int64_t(scenes.size()) - 1) / std::int64_t(scenes.size()), 1, maxEventsPerRun);
    std::int64_t left = *c_.monkey;
    for (int k = 0; left > 0; ++k) {
      Run r{k, scenes[std::size_t(k) % scenes.size()], c_.run.seed + std::uint64_t(k), std::min(perRun, left)};
      r.prepared = prepared_ && startsPrepared(k);
      // Every other run from an AR scene looks through the camera of --camera.
      r.camera = !c_.run.camera.empty() && isARScene(r.scene) && arRuns_++ % 2 == 0;
      const std::int64_t before = sent_->load();
      const Outcome o = runOne(r);
      const std::int64_t sent = sent_->load() - before;
      left -= std::max<std::int64_t>(sent, 1);  // a run that quits at once still uses its turn
      ++runs_;
      crashes_ += o == Outcome::Crashed;
      hangs_ += o == Outcome::Hung;
    }
    std::cout << "monkey: runs " << runs_ << ", events " << sent_->load() << ", crashes " << crashes_ << ", hangs "
              << hangs_ << std::endl;
    std::cout << "monkey: reached: cards found " << counts_->found.load() << " (through the camera "
              << counts_->foundByCamera.load() << "), pictures saved " << counts_->saved.load() << std::endl;
    std::error_code ec;
    fs::remove_all(preparedRoot(), ec);
    if (crashes_ + hangs_ == 0 && !picture_.empty()) {
      fs::remove(picture_, ec);
      if (!c_.eventsDir.empty()) fs::remove(c_.eventsDir, ec);  // only when empty
    }
    return crashes_ + hangs_ == 0 ? 0 : 1;
  }

 private:
  fs::path preparedRoot() const { return fs::path(c_.run.engine.deviceRoot) / "monkey-prepared"; }

  // Takes a device root through the first start (permissions granted, the assets
  // unpacked) in a child run, and the trial's test picture from it for HTTP answers.
  // Without it every run starts on a bare device, as it says.
  void prepare() {
    std::error_code ec;
    fs::remove_all(preparedRoot(), ec);
    fs::create_directories(preparedRoot(), ec);
    const fs::path script = fs::path(c_.run.engine.deviceRoot) / "monkey-prepare.jsonl";
    std::ofstream(script) << PREPARE_SCRIPT;
    CommandLine first = c_;
    first.run.scene = startScene;
    first.run.scriptFile = script.string();
    first.run.camera.clear();
    first.run.until = PREPARE_SECONDS;
    int status = 0;
    const Outcome o = playAside(first, &status);
    fs::remove(script, ec);
    const fs::path files = preparedRoot() / "data/data" / c_.run.engine.app.identifier / "files";
    prepared_ = o == Outcome::Passed && fs::is_regular_file(files / "marker_hewan.json", ec);
    if (!prepared_) {
      std::cout << "monkey: the first start did not unpack the assets ("
                << (o == Outcome::Hung      ? "hung"
                    : o == Outcome::Crashed ? describe(status)
                                            : "no marker list")
                << "); every run starts on a bare device" << std::endl;
      return;
    }
    // The trial's own test picture: a real JPEG, as its download brings.
    try {
      std::ifstream in(files / "targets_test4d.json");
      const nlohmann::json list = nlohmann::json::parse(in);
      const fs::path picture = files / list.at("targets").at(0).at("meta").get<std::string>();
      // Beside the kept scripts, whose answers name it, when there are any.
      picture_ = fs::path(c_.eventsDir.empty() ? c_.run.engine.deviceRoot : c_.eventsDir) / "monkey-picture.jpg";
      fs::create_directories(picture_.parent_path());
      fs::copy_file(picture, picture_, fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
      picture_.clear();
      std::cout << "monkey: no test picture in the prepared device (" << e.what() << "); no HTTP answer succeeds"
                << std::endl;
    }
    // The tracker's models of the cards, built once for every run through the camera.
    if (!c_.run.camera.empty()) {
      CommandLine ar = c_;
      ar.run.scene = CustomVar::SCENE_4D;
      ar.run.scriptFile.clear();
      ar.run.until = WARM_SECONDS;
      if (playAside(ar, &status) != Outcome::Passed)
        std::cout << "monkey: the AR scene did not start on the camera (" << describe(status) << ")" << std::endl;
    }
    std::cout << "monkey: device prepared" << (picture_.empty() ? "" : ", downloads bring " + picture_.string())
              << std::endl;
  }

  // A run on the prepared device root without the monkey, in a child like the others.
  Outcome playAside(CommandLine c, int* status) {
    c.run.engine.deviceRoot = preparedRoot().string();
    c.run.echoLog = false;
    c.run.traceFile.clear();
    std::cout << std::flush;
    std::cerr << std::flush;
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("monkey: cannot start a run");
    if (child == 0) std::exit(play_(c, nullptr));
    return wait(child, std::chrono::seconds(600), status);
  }

  fs::path deviceRoot(const Run& r) const {
    return fs::path(c_.run.engine.deviceRoot) / ("monkey-" + std::to_string(r.index));
  }
  fs::path eventsFile(const Run& r) const {
    if (c_.eventsDir.empty()) return {};
    return fs::path(c_.eventsDir) / ("run-" + std::to_string(r.index) + "-" + r.scene + ".jsonl");
  }

  Outcome runOne(const Run& r) {
    std::error_code ec;
    fs::remove_all(deviceRoot(r), ec);
    if (std::error_code copied; r.prepared) {
      fs::copy(preparedRoot(), deviceRoot(r), fs::copy_options::recursive, copied);
      if (copied)
        std::cout << "monkey: run " << r.index << " starts on a part of the prepared device: " << copied.message()
                  << std::endl;
    }
    if (!c_.eventsDir.empty()) fs::create_directories(c_.eventsDir, ec);
    std::cout << std::flush;
    std::cerr << std::flush;
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("monkey: cannot start a run");
    if (child == 0) std::exit(playChild(r));
    int status = 0;
    const Outcome o = wait(child, limitOf(r), &status);
    if (o == Outcome::Passed) {
      fs::remove_all(deviceRoot(r), ec);
      if (!eventsFile(r).empty()) {
        fs::remove(eventsFile(r), ec);
        fs::remove(fs::path(eventsFile(r)).replace_extension(".trace"), ec);
      }
      return o;
    }
    std::cout << "monkey: run " << r.index << " from " << r.scene << " (seed " << r.seed << ") "
              << (r.prepared ? "on the prepared device " : "") << (r.camera ? "with the camera " : "")
              << (o == Outcome::Hung ? "hung: no end within " + std::to_string(limitOf(r).count()) + " s"
                                     : describe(status));
    if (!eventsFile(r).empty()) {
      std::cout << "; replay: " << eventsFile(r).string();
      // The device it started from, to copy for the replay's --data.
      if (r.prepared) {
        const fs::path start = fs::path(eventsFile(r)).replace_extension(".device");
        fs::copy(preparedRoot(), start, fs::copy_options::recursive, ec);
        std::cout << " on a copy of " << start.string();
      }
    }
    std::cout << std::endl;
    return o;
  }

  Outcome wait(pid_t child, std::chrono::seconds limit, int* status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const pid_t done = waitpid(child, status, WNOHANG);
      if (done == child) return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? Outcome::Passed : Outcome::Crashed;
      if (std::chrono::steady_clock::now() > end) {
        kill(child, SIGKILL);
        waitpid(child, status, 0);
        return Outcome::Hung;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int playChild(const Run& r) {
    CommandLine c = c_;
    c.run.scene = r.scene;
    c.run.seed = r.seed;
    c.run.engine.deviceRoot = deviceRoot(r).string();
    c.run.echoLog = false;
    c.run.scriptFile.clear();
    if (!r.camera) c.run.camera.clear();
    c.run.traceFile = eventsFile(r).empty() ? "" : fs::path(eventsFile(r)).replace_extension(".trace").string();
    std::ofstream out;
    if (!eventsFile(r).empty()) {
      out.open(eventsFile(r));
      out << "# replay on " << (r.prepared ? "a copy of the .device folder beside this file as" : "a fresh")
          << " --data: sorvik --headless --scene " << r.scene << " --seed " << r.seed << " --script "
          << eventsFile(r).filename().string() << (r.camera ? " --camera " + c.run.camera : "") << "\n";
    }
    headless::Monkey monkey(r.seed, r.budget, out.is_open() ? &out : nullptr, [this] { ++*sent_; });
    if (!picture_.empty()) monkey.answerHttpWith(picture_.string());
    monkey.count({[this, &r] {
                    ++counts_->found;
                    if (r.camera) ++counts_->foundByCamera;
                  },
                  [this] { ++counts_->saved; }});
    return play_(c, &monkey);
  }

  const CommandLine& c_;
  const PlayHeadless& play_;
  Counts* counts_ = nullptr;
  std::atomic<std::int64_t>* sent_ = nullptr;
  bool prepared_ = false;
  int arRuns_ = 0;
  fs::path picture_;  // the bytes of succeeding HTTP answers
  int runs_ = 0, crashes_ = 0, hangs_ = 0;
};

}  // namespace

int runMonkey(const CommandLine& c, const PlayHeadless& play) { return Supervisor(c, play).runAll(); }

}  // namespace app
