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

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t maxEventsPerRun = 500;

struct Run {
  int index;
  std::string scene;
  std::uint64_t seed;
  std::int64_t budget;
};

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

class Supervisor {
 public:
  Supervisor(const CommandLine& c, const PlayHeadless& play) : c_(c), play_(play) {
    void* shared =
        mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("monkey: cannot share the event count");
    sent_ = new (shared) std::atomic<std::int64_t>(0);
  }
  ~Supervisor() { munmap(sent_, sizeof *sent_); }

  int runAll() {
    std::cout << "monkey: seed " << c_.run.seed << ", " << *c_.monkey << " events" << std::endl;
    const std::vector<std::string> scenes = startingScenes(c_);
    const std::int64_t perRun = std::clamp<std::int64_t>(
        (*c_.monkey + std::int64_t(scenes.size()) - 1) / std::int64_t(scenes.size()), 1, maxEventsPerRun);
    std::int64_t left = *c_.monkey;
    for (int k = 0; left > 0; ++k) {
      const Run r{k, scenes[std::size_t(k) % scenes.size()], c_.run.seed + std::uint64_t(k), std::min(perRun, left)};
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
    return crashes_ + hangs_ == 0 ? 0 : 1;
  }

 private:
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
              << (o == Outcome::Hung ? "hung: no end within " + std::to_string(limitOf(r).count()) + " s"
                                     : describe(status));
    if (!eventsFile(r).empty()) std::cout << "; replay: " << eventsFile(r).string();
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
    c.run.traceFile = eventsFile(r).empty() ? "" : fs::path(eventsFile(r)).replace_extension(".trace").string();
    std::ofstream out;
    if (!eventsFile(r).empty()) {
      out.open(eventsFile(r));
      out << "# replay on a fresh --data: sorvik --headless --scene " << r.scene << " --seed " << r.seed << " --script "
          << eventsFile(r).filename().string() << "\n";
    }
    headless::Monkey monkey(r.seed, r.budget, out.is_open() ? &out : nullptr, [this] { ++*sent_; });
    return play_(c, &monkey);
  }

  const CommandLine& c_;
  const PlayHeadless& play_;
  std::atomic<std::int64_t>* sent_ = nullptr;
  int runs_ = 0, crashes_ = 0, hangs_ = 0;
};

}  // namespace

int runMonkey(const CommandLine& c, const PlayHeadless& play) { return Supervisor(c, play).runAll(); }

}  // namespace app
