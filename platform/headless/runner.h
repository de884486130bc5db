// Headless runs: a virtual clock with a fixed frame time, input and service answers from
// a script, and a JSON-lines trace of what a user or a device would notice.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "platform/headless/script.h"
#include "platform/run_options.h"

namespace headless {

// The answers the scripted device services give, merged from the script's answer lines.
// An address's HTTP answer is replaced whole, so a later one keeps nothing of the earlier.
class Answers {
 public:
  void merge(const nlohmann::json& a) {
    if (a.contains("http") && a["http"].is_object() && answers_.contains("http") && answers_["http"].is_object())
      for (auto it = a["http"].begin(); it != a["http"].end(); ++it) answers_["http"].erase(it.key());
    answers_.merge_patch(a);
  }
  const nlohmann::json& all() const { return answers_; }

 private:
  nlohmann::json answers_ = nlohmann::json::object();
};

// One trace event as its line of the trace (without the line's end): the frame's time and
// number, the event's name and its fields.
std::string traceLine(const eng::FrameClock& clock, const std::string& event, const nlohmann::json& fields);

class Runner : public eng::Platform {
 public:
  explicit Runner(platform::RunOptions o);
  ~Runner() override;
  // 0 on a finished run; 2 when the script or the trace is bad, 3 when the start scene is
  // broken.
  int run();
  int run(std::vector<ScriptLine> script);
  // The same run a frame at a time, for a caller with its own loop (the browser's frames):
  // `start` loads the start scene (an exit code when it cannot), then each `step` runs one
  // frame until it returns false; exitCode() is then the run's.
  std::optional<int> start(std::vector<ScriptLine> script);
  bool step();
  int exitCode() const { return exitCode_; }
  eng::Engine& engine() { return *engine_; }
  Answers& answers() { return answers_; }
  // Services built on the answers register here before the run starts.
  std::function<void(Runner&)> onStart;
  // Called before each frame with its time, right after that frame's script lines (the
  // monkey sends its events here).
  std::function<void(Runner&, double)> beforeFrame;
  // Applies one checked script line to the frame about to run.
  void apply(const ScriptLine& line);
  // Takes the script's target lines (the scripted tracker); false and why when it cannot.
  std::function<bool(const std::string& name, bool found, std::string* why)> onTarget;
  // The names of the image targets set up so far (the monkey finds and loses them).
  std::function<std::vector<std::string>()> targetNames;
  // What a page in the web view does: a "webview" line's body and its line number.
  std::function<void(const nlohmann::json&, int)> onWebView;
  // Sees every trace event, with or without a trace file (the monkey counts what it reached).
  std::function<void(const std::string& event, const nlohmann::json& fields)> onEvent;

  // Draws each frame on a real screen too (the browser shows a scripted run); captures
  // stay the runner's own.
  std::function<void(eng::Engine&)> onDraw;

  void captureScreen(const std::string& file) override;
  void draw(eng::Engine&) override;

 private:
  void at(long long frame, std::function<void()> f) { scheduled_.emplace(frame, std::move(f)); }
  std::optional<eng::Vec2> pointOf(const nlohmann::json& target, int line);
  // An object by name or path; a path may give only its tail ("Gajah/Gajah").
  eng::Object* findObject(const std::string& nameOrPath, bool includeInactive) const;
  void target(const nlohmann::json& t, int line);
  void dump(const std::string& name);
  void emit(const std::string& event, nlohmann::json fields);

  // What each kind of script line does (lineKinds() names them beside their checks).
  friend const std::vector<LineKind>& lineKinds();
  void answerLine(const ScriptLine& l);
  void tapLine(const ScriptLine& l);
  void pressLine(const ScriptLine& l);
  void releaseLine(const ScriptLine& l);
  void dragLine(const ScriptLine& l);
  void pinchLine(const ScriptLine& l);
  void keyLine(const ScriptLine& l);
  void targetLine(const ScriptLine& l);
  void focusLine(const ScriptLine& l);
  void pauseLine(const ScriptLine& l);
  void dumpLine(const ScriptLine& l);
  void quitLine(const ScriptLine& l);
  void webViewLine(const ScriptLine& l);
  long long nextFrame() const;  // the frame about to run
  // One finger (or the left mouse button) down, up, or moved.
  void down(int finger, eng::Vec2 p, bool mouse);
  void up(int finger, eng::Vec2 p, bool mouse);
  void moveTo(int finger, eng::Vec2 p, bool mouse);
  bool openTrace();

  platform::RunOptions options_;
  std::unique_ptr<eng::Engine> engine_;
  std::unique_ptr<std::ostream> traceFile_;
  std::ostream* trace_ = nullptr;
  Answers answers_;
  std::multimap<long long, std::function<void()>> scheduled_;
  std::vector<std::string> captures_;
  std::vector<ScriptLine> script_;
  std::size_t next_ = 0;  // the first script line not applied yet
  double dt_ = 1.0 / 60, lastAt_ = 0;
  bool scripted_ = false;
  int exitCode_ = 0;
  int nextFinger_ = 0;
  std::optional<int> lastFinger_;
  bool stop_ = false;
};

}  // namespace headless
