/*
 * Plays timed input lines against one engine on a virtual clock and reports events as JSON lines.
 * start() opens the trace, merges the leading untimed answers and loads the scene; step() then
 * runs one frame per call until it returns false, and run() is that loop. Lines that are due act
 * on the engine's input at once and leave their later parts, such as moves and releases, in
 * scheduled_ under a frame number. A step applies due lines first, then scheduled jobs, then the
 * engine's frame, so input is in place before the frame sees it. Engine events and the runner's
 * own both go out through emit().
 */
#include "platform/headless/runner.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/camera.h"
#include "engine/clock.h"
#include "engine/decode/image.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/trace.h"
#include "engine/ui.h"

namespace headless {
using nlohmann::json;
namespace fs = std::filesystem;

// The engine's sinks and local clock capture this runner and the engine's frame clock by address,
// so the runner must stay in place for as long as the engine lives.
Runner::Runner(platform::RunOptions o) : options_(std::move(o)) {
  engine_ = std::make_unique<eng::Engine>(options_.engine, this);
  engine_->screen().width = options_.width;
  engine_->screen().height = options_.height;
  engine_->random().seed(options_.seed);
  // The start is read once and only the frame clock is added to it. With options_.clock set, two
  // runs therefore see the same time of day on the same frame.
  const eng::LocalTime start = options_.clock ? *options_.clock : eng::LocalClock::now();
  eng::FrameClock& clock = engine_->clock();
  engine_->setLocalClock([start, &clock] { return eng::addSeconds(start, clock.time); });
  engine_->setTraceSink([this](const std::string& e, json f) { emit(e, std::move(f)); });
  engine_->setLogSink([this](const std::string& t) {
    if (options_.echoLog) std::cerr << t << "\n";
    emit("log", {{"text", t}});
  });
}

// The engine goes first, while the trace stream and the other members its sinks reach through
// emit() still exist. By declaration order alone it would outlive most of them.
Runner::~Runner() { engine_.reset(); }

// Opened only once the script has been read whole, so that a bad script leaves an
// existing trace as it was.
bool Runner::openTrace() {
  if (options_.traceFile == "-") {
    // Standard output is borrowed, so traceFile_ stays empty. With no trace file named, trace_
    // stays null and the run goes on without a trace.
    trace_ = &std::cout;
  } else if (!options_.traceFile.empty() && !trace_) {
    std::error_code ec;
    if (fs::is_directory(options_.traceFile, ec)) {
      std::cerr << "cannot write the trace " << options_.traceFile << ": is a folder\n";
      return false;
    }
    traceFile_ = std::make_unique<std::ofstream>(options_.traceFile);
    if (!*traceFile_) {
      std::cerr << "cannot write the trace " << options_.traceFile << ": " << std::strerror(errno) << "\n";
      traceFile_.reset();
      return false;
    }
    // Set only after the file has opened, so that emit() has either a working stream or none.
    trace_ = traceFile_.get();
  }
  return true;
}

void Runner::emit(const std::string& event, json fields) {
  // The observer runs before the line is written, so an event it emits itself would come earlier
  // in the trace.
  if (onEvent) onEvent(event, fields);
  if (!trace_) return;
  *trace_ << traceLine(engine_->clock(), event, fields) << "\n";
}

std::string traceLine(const eng::FrameClock& clock, const std::string& event, const json& fields) {
  json line = {{"t", clock.time}, {"frame", clock.frame}, {"event", event}};
  // Fields sit beside the three fixed keys, not under them, so a field called "t", "frame" or
  // "event" would replace the fixed one.
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  // Indent -1 keeps the event on one line, and invalid UTF-8 in a text is replaced, where the
  // default handler would throw.
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

int Runner::run() {
  std::vector<ScriptLine> script;
  if (!options_.scriptFile.empty()) {
    std::string err;
    auto s = readScript(options_.scriptFile, &err);
    if (!s) {
      std::cerr << err << "\n";
      return 2;
    }
    script = std::move(*s);
  }
  return run(std::move(script));
}

int Runner::run(std::vector<ScriptLine> script) {
  if (auto failed = start(std::move(script))) return *failed;
  while (step()) {
  }
  return exitCode_;
}

std::optional<int> Runner::start(std::vector<ScriptLine> script) {
  if (!openTrace()) return 2;
  eng::Engine::Scope scope(*engine_);  // script lines and answers act in this run's engine
  // Kept in file order, not sorted: a line at 1 s that stands after one at 5 s waits until 5 s.
  script_ = std::move(script);
  // Answers given before any time apply from the start.
  next_ = 0;
  // Stops at the first timed line or other action. An untimed answer further down has time 0 and
  // is applied in step(), after the lines before it.
  while (next_ < script_.size() && script_[next_].body.contains("answer") && !script_[next_].body.contains("at"))
    answers_.merge(script_[next_++].body["answer"]);
  // The answers are merged but the scene is not loaded yet, so services set up here are ready when
  // it loads.
  if (onStart) onStart(*this);
  std::vector<std::string> errors;
  if (!engine_->loadSceneNow(options_.scene, &errors)) {
    for (auto& e : errors) std::cerr << e << "\n";
    return 3;
  }
  dt_ = 1.0 / double(std::max(1, options_.fps));
  // A script file counts even when it holds no lines, so such a run still ends by itself. With
  // neither file nor lines, step() goes on until a quit or options_.until.
  scripted_ = !options_.scriptFile.empty() || !script_.empty();
  lastAt_ = 0;
  for (auto& l : script_) lastAt_ = std::max(lastAt_, l.at);
  exitCode_ = 0;
  return std::nullopt;
}

bool Runner::step() {
  eng::Engine::Scope scope(*engine_);
  if (stop_ || engine_->quitRequested()) return false;
  const long long frame = engine_->clock().frame + 1;
  // Multiplied from the frame number, not summed, so rounding does not build up. The 1e-9 in the
  // comparisons keeps a tiny rounding error from moving a line to the next frame: at 60 fps a line
  // at 0.5 s belongs to frame 30.
  const double t = double(frame) * dt_;
  if (options_.until && t > *options_.until + 1e-9) return false;
  // Waits for scheduled jobs too. At 60 fps a tap at 1 s goes down before frame 60 and up before
  // frame 61; the step for frame 62 then finds nothing left and ends the run.
  if (!options_.until && scripted_ && next_ >= script_.size() && scheduled_.empty() && t > lastAt_ + 1e-9) return false;
  while (next_ < script_.size() && script_[next_].at <= t + 1e-9) apply(script_[next_++]);
  if (beforeFrame) beforeFrame(*this, t);  // where script lines apply, so its lines replay alike
  for (auto it = scheduled_.begin(); it != scheduled_.end() && it->first <= frame;) {
    // Moved out and erased before the call, so that a job may schedule others without disturbing
    // this loop. Jobs of one frame run in the order they were added.
    auto f = std::move(it->second);
    it = scheduled_.erase(it);
    f();
  }
  engine_->frame(dt_);
  // Work beside the frames ends within its frame on the virtual clock, alike in every run.
  engine_->background().waitIdle();
  // On disk at every frame's end, so that a run that dies keeps what led there.
  if (trace_) trace_->flush();
  // A failed write, on a full disk for instance, shows in the stream's state after the flush and
  // ends the run with code 2.
  if (trace_ && !*trace_) {
    std::cerr << "cannot write the trace " << options_.traceFile << ": " << std::strerror(errno) << "\n";
    exitCode_ = 2;
    return false;
  }
  return true;
}

void Runner::draw(eng::Engine& e) {
  if (onDraw) onDraw(e);
  // A capture asked for in an earlier frame is written now, as a real screen would be.
  for (const std::string& file : captures_) {
    eng::decode::Image img;
    img.width = engine_->screen().width;
    img.height = engine_->screen().height;
    // No pixels are read back: a capture is an opaque white picture of the screen's size. At 1080
    // x 1920 that is 8,294,400 bytes.
    img.rgba.assign(std::size_t(img.width) * img.height * 4, 255);
    std::string err;
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (eng::decode::savePng(file, img, &err)) {
      // Relative to the device folder, so that the trace does not depend on where that folder
      // lies.
      const auto rel = fs::relative(file, engine_->config().deviceRoot, ec).generic_string();
      emit("file", {{"path", rel}});
    } else {
      eng::log("screen capture failed: " + err);
    }
  }
  captures_.clear();
}

void Runner::captureScreen(const std::string& file) {
  // Going through scheduled_ also keeps a scripted run without options_.until alive until the next
  // frame has drawn and the file is written.
  at(engine_->clock().frame + 1, [this, file] { captures_.push_back(file); });
}

// Gives no point, after logging why, when the target cannot be resolved; input handlers then drop
// their line and the run goes on.
std::optional<eng::Vec2> Runner::pointOf(const json& target, int line) {
  if (target.is_array() && target.size() == 2 && target[0].is_number() && target[1].is_number())
    return eng::Vec2(target[0].get<float>(), target[1].get<float>());
  if (!target.is_string()) {
    eng::log("script line " + std::to_string(line) + ": a target is an object name or [x, y]");
    return std::nullopt;
  }
  const std::string name = target.get<std::string>();
  eng::World& w = engine_->world();
  eng::Object* o = findObject(name, false);
  if (!o) {
    eng::log("script line " + std::to_string(line) + ": no active object \"" + name + "\"");
    return std::nullopt;
  }
  if (o->rect()) {
    // Layout comes first so that scrolling and the centre work on current rectangles. Enclosing
    // scroll areas are asked from the innermost outwards, so naming an object can move the UI, in
    // a dump as well.
    engine_->ui().layout(w);
    for (eng::Object* p = o->parent(); p; p = p->parent())
      if (auto* s = p->getComponent<eng::ScrollRect>()) s->scrollIntoView(*o);
    if (auto c = eng::UISystem::screenCenter(*o)) return c;
  }
  eng::Vec3 world = o->position();
  if (auto* col = o->getComponent<eng::CapsuleCollider>()) world = col->worldCenter();
  else if (auto* col2 = o->getComponentInChildren<eng::CapsuleCollider>()) world = col2->worldCenter();
  eng::Camera* cam = nullptr;
  // An object on a canvas with its own camera is projected through that one; the main camera is
  // the fallback.
  if (auto* canvas = eng::UISystem::canvasOf(*o); canvas && canvas->camera) cam = canvas->camera.get();
  if (!cam) cam = eng::Camera::mainCamera(w);
  if (!cam) {
    eng::log("script line " + std::to_string(line) + ": no camera sees \"" + name + "\"");
    return std::nullopt;
  }
  return eng::Vec2(cam->worldToScreenPoint(world));
}

eng::Object* Runner::findObject(const std::string& name, bool includeInactive) const {
  eng::World& w = engine_->world();
  if (eng::Object* o = w.find(name, includeInactive)) return o;
  if (name.find('/') == std::string::npos) return nullptr;
  // Depth first in authored order, as a name is found.
  const std::string tail = "/" + name;
  std::vector<eng::Object*> stack;
  // Pushed in reverse, here and for children, so that the first one is popped first.
  for (std::size_t i = w.rootCount(); i-- > 0;) stack.push_back(w.root(i));
  while (!stack.empty()) {
    eng::Object* o = stack.back();
    stack.pop_back();
    // Skipping an inactive object drops its whole subtree, which is why activeSelf() is enough
    // here.
    if (o->destroyed() || (!includeInactive && !o->activeSelf())) continue;
    // The slash at the front of the tail makes whole names match: "b/c" finds ".../b/c" but not
    // ".../ab/c".
    if (o->path().ends_with(tail)) return o;
    for (std::size_t i = o->childCount(); i-- > 0;) stack.push_back(o->child(i));
  }
  return nullptr;
}

void Runner::target(const json& t, int line) {
  // Logged as it stands when no tracker is attached; onTarget may put its own reason in its place.
  std::string why = "target lines need a run without --camera";
  if (!onTarget || !onTarget(t["name"].get<std::string>(), t["found"].get<bool>(), &why))
    eng::log("script line " + std::to_string(line) + ": " + why);
}

// Expects a line that checkLine() accepted, since the handlers read their fields without testing
// type or presence.
void Runner::apply(const ScriptLine& l) {
  if (const LineKind* kind = kindOf(l.body); kind && kind->apply) (this->*kind->apply)(l);
}

long long Runner::nextFrame() const { return engine_->clock().frame + 1; }

void Runner::down(int finger, eng::Vec2 p, bool mouse) {
  eng::Input& in = engine_->input();
  if (mouse) {
    // The pointer moves first, so that the button goes down at p and not where the mouse was
    // before.
    in.mouseMoved(p);
    in.mouseButton(0, true);
  } else {
    in.touchDown(finger, p);
  }
}

void Runner::up(int finger, eng::Vec2 p, bool mouse) {
  eng::Input& in = engine_->input();
  if (mouse) {
    in.mouseMoved(p);
    in.mouseButton(0, false);
  } else {
    in.touchUp(finger, p);
  }
}

void Runner::moveTo(int finger, eng::Vec2 p, bool mouse) {
  if (mouse) engine_->input().mouseMoved(p);
  else engine_->input().touchMove(finger, p);
}

void Runner::answerLine(const ScriptLine& l) { answers_.merge(l.body["answer"]); }

void Runner::tapLine(const ScriptLine& l) {
  auto p = pointOf(l.body["tap"], l.lineNumber);
  if (!p) return;
  const bool mouse = l.body.value("mouse", false);
  // Finger numbers are not reused, so gestures that overlap stay apart.
  const int f = nextFinger_++;
  down(f, *p, mouse);
  // Released a frame later, so that one engine frame sees the finger held, and at the point first
  // found even if the object has moved since.
  at(nextFrame() + 1, [this, f, p, mouse] { up(f, *p, mouse); });
}

void Runner::pressLine(const ScriptLine& l) {
  auto p = pointOf(l.body["press"], l.lineNumber);
  if (!p) return;
  lastFinger_ = nextFinger_++;
  down(*lastFinger_, *p, l.body.value("mouse", false));
}

void Runner::releaseLine(const ScriptLine& l) {
  auto p = pointOf(l.body["release"], l.lineNumber);
  if (!p) return;
  // The mouse needs no remembered finger. A touch release with no press before it does nothing.
  if (l.body.value("mouse", false)) up(0, *p, true);
  else if (lastFinger_) up(*lastFinger_, *p, false);
  lastFinger_.reset();
}

void Runner::dragLine(const ScriptLine& l) {
  const json& d = l.body["drag"];
  auto from = d.contains("from") ? pointOf(d["from"], l.lineNumber) : std::nullopt;
  if (!from) return;
  eng::Vec2 to = *from;
  if (d.contains("to")) {
    auto t = pointOf(d["to"], l.lineNumber);
    // Both ends are resolved before anything is pressed, so a failed line leaves no finger down.
    if (!t) return;
    to = *t;
  } else if (d.contains("by")) {
    to = *from + eng::Vec2(d["by"][0].get<float>(), d["by"][1].get<float>());
  }
  const bool mouse = l.body.value("mouse", false);
  const int frames = std::max(1, d.value("frames", 1));
  const int f = nextFinger_++;
  const eng::Vec2 start = *from;
  const long long now = nextFrame();
  down(f, start, mouse);
  // From x 100 to x 200 in 4 frames, applied before frame 60: down at 100, moves to 125, 150, 175
  // and 200 before frames 61 to 64, up before frame 65.
  for (int i = 1; i <= frames; ++i)
    at(now + i,
       [this, f, start, to, i, frames, mouse] { moveTo(f, start + (to - start) * (float(i) / frames), mouse); });
  at(now + frames + 1, [this, f, to, mouse] { up(f, to, mouse); });
}

void Runner::pinchLine(const ScriptLine& l) {
  const json& p = l.body["pinch"];
  eng::Input& in = engine_->input();
  const eng::Vec2 c(p["center"][0].get<float>(), p["center"][1].get<float>());
  const float d0 = p.value("from", 100.f), d1 = p.value("to", 100.f);
  const int frames = std::max(1, p.value("frames", 1));
  const int f0 = nextFinger_++, f1 = nextFinger_++;
  const long long now = nextFrame();
  // The fingers lie level, half the distance to each side of the centre. With centre x 500, from
  // 100 to 300 in 2 frames, they start at 450 and 550, pass 400 and 600, and end at 350 and 650.
  in.touchDown(f0, c - eng::Vec2(d0 / 2, 0));
  in.touchDown(f1, c + eng::Vec2(d0 / 2, 0));
  for (int i = 1; i <= frames; ++i)
    at(now + i, [&in, f0, f1, c, d0, d1, i, frames] {
      const float d = d0 + (d1 - d0) * float(i) / frames;
      in.touchMove(f0, c - eng::Vec2(d / 2, 0));
      in.touchMove(f1, c + eng::Vec2(d / 2, 0));
    });
  at(now + frames + 1, [&in, f0, f1, c, d1] {
    in.touchUp(f0, c - eng::Vec2(d1 / 2, 0));
    in.touchUp(f1, c + eng::Vec2(d1 / 2, 0));
  });
}

void Runner::keyLine(const ScriptLine& l) {
  eng::Input& in = engine_->input();
  const auto k = eng::keyFromName(l.body["key"].get<std::string>());
  in.keyPressed(k);
  at(nextFrame() + 1, [&in, k] { in.keyReleased(k); });
}

void Runner::targetLine(const ScriptLine& l) { target(l.body["target"], l.lineNumber); }
void Runner::focusLine(const ScriptLine& l) { engine_->focus(l.body["focus"].get<bool>()); }
void Runner::pauseLine(const ScriptLine& l) { engine_->pause(l.body["pause"].get<bool>()); }
void Runner::dumpLine(const ScriptLine& l) { dump(l.body["dump"].get<std::string>()); }
// Read at the start of the next step(), so the frame this line belongs to still runs.
void Runner::quitLine(const ScriptLine&) { stop_ = true; }

void Runner::webViewLine(const ScriptLine& l) {
  if (onWebView) onWebView(l.body["webview"], l.lineNumber);
  else eng::log("script line " + std::to_string(l.lineNumber) + ": this run has no web view");
}

void Runner::dump(const std::string& name) {
  eng::Object* o = findObject(name, true);
  if (!o) {
    emit("dump", {{"object", name}, {"found", false}});
    return;
  }
  auto v3 = [](const eng::Vec3& v) { return json::array({v.x, v.y, v.z}); };
  json f = {{"object", o->path()},
            {"active", o->activeInHierarchy()},
            {"position", v3(o->localPosition())},
            {"rotation", v3(o->localEulerAngles())},
            {"scale", v3(o->localScale())}};
  if (auto* g = o->getComponent<eng::Graphic>()) f["color"] = {g->color.r, g->color.g, g->color.b, g->color.a};
  if (auto* t = o->getComponent<eng::Text>()) f["text"] = t->text();
  if (auto* i = o->getComponent<eng::Image>()) f["sprite"] = i->sprite ? json(i->sprite->path) : json(nullptr);
  // pointOf() finds active objects only and would log a complaint about others, so an inactive
  // object simply has no "screen" field.
  if (o->activeInHierarchy())
    if (auto p = pointOf(o->path(), 0)) f["screen"] = {p->x, p->y};
  emit("dump", f);
}

}  // namespace headless
