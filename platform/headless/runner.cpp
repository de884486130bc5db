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

Runner::Runner(platform::RunOptions o) : options_(std::move(o)) {
  if (options_.traceFile == "-") {
    trace_ = &std::cout;
  } else if (!options_.traceFile.empty()) {
    std::error_code ec;
    traceFile_ = std::make_unique<std::ofstream>(options_.traceFile);
    if (*traceFile_) trace_ = traceFile_.get();
    else if (fs::is_directory(options_.traceFile, ec)) traceError_ = "is a folder";
    else traceError_ = std::strerror(errno);
  }
  eng::Screen::reset();
  eng::Screen::setSize(options_.width, options_.height);
  eng::Random::seed(options_.seed);
  engine_ = std::make_unique<eng::Engine>(options_.engine, this);
  const eng::LocalTime start = options_.clock ? *options_.clock : eng::LocalClock::now();
  eng::LocalClock::setSource([start] { return eng::addSeconds(start, eng::Time::time()); });
  eng::trace::setSink([this](const std::string& e, json f) { emit(e, std::move(f)); });
  eng::setLogSink([this](const std::string& t) {
    if (options_.echoLog) std::cerr << t << "\n";
    emit("log", {{"text", t}});
  });
}

Runner::~Runner() {
  eng::LocalClock::setSource(nullptr);
  eng::trace::setSink(nullptr);
  eng::setLogSink([](const std::string& t) { std::cerr << t << "\n"; });
  engine_.reset();
}

void Runner::emit(const std::string& event, json fields) {
  if (onEvent) onEvent(event, fields);
  if (!trace_) return;
  json line = {{"t", eng::Time::time()}, {"frame", eng::Time::frameCount()}, {"event", event}};
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  *trace_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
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
  if (!traceError_.empty()) {
    std::cerr << "cannot write the trace " << options_.traceFile << ": " << traceError_ << "\n";
    return 2;
  }
  // Answers given before any time apply from the start.
  std::size_t next = 0;
  while (next < script.size() && script[next].body.contains("answer") && !script[next].body.contains("at"))
    answers_.merge(script[next++].body["answer"]);
  if (onStart) onStart(*this);
  std::vector<std::string> errors;
  if (!engine_->loadSceneNow(options_.scene, &errors)) {
    for (auto& e : errors) std::cerr << e << "\n";
    return 3;
  }
  const double dt = 1.0 / double(std::max(1, options_.fps));
  const bool scripted = !options_.scriptFile.empty() || !script.empty();
  double lastAt = 0;
  for (auto& l : script) lastAt = std::max(lastAt, l.at);
  while (!stop_ && !engine_->quitRequested()) {
    const long long frame = eng::Time::frameCount() + 1;
    const double t = double(frame) * dt;
    if (options_.until && t > *options_.until + 1e-9) break;
    if (!options_.until && scripted && next >= script.size() && scheduled_.empty() && t > lastAt + 1e-9) break;
    while (next < script.size() && script[next].at <= t + 1e-9) apply(script[next++]);
    if (beforeFrame) beforeFrame(*this, t);  // where script lines apply, so its lines replay alike
    for (auto it = scheduled_.begin(); it != scheduled_.end() && it->first <= frame;) {
      auto f = std::move(it->second);
      it = scheduled_.erase(it);
      f();
    }
    engine_->frame(dt);
    // Work beside the frames ends within its frame on the virtual clock, alike in every run.
    engine_->background().waitIdle();
    // On disk at every frame's end, so that a run that dies keeps what led there.
    if (trace_) trace_->flush();
    if (trace_ && !*trace_) {
      std::cerr << "cannot write the trace " << options_.traceFile << ": " << std::strerror(errno) << "\n";
      return 2;
    }
  }
  return 0;
}

void Runner::draw(eng::Engine&) {
  // A capture asked for in an earlier frame is written now, as a real screen would be.
  for (const std::string& file : captures_) {
    eng::decode::Image img;
    img.width = eng::Screen::width();
    img.height = eng::Screen::height();
    img.rgba.assign(std::size_t(img.width) * img.height * 4, 255);
    std::string err;
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (eng::decode::savePng(file, img, &err)) {
      const auto rel = fs::relative(file, engine_->config().deviceRoot, ec).generic_string();
      emit("file", {{"path", rel}});
    } else {
      eng::log("screen capture failed: " + err);
    }
  }
  captures_.clear();
}

void Runner::captureScreen(const std::string& file) {
  at(eng::Time::frameCount() + 1, [this, file] { captures_.push_back(file); });
}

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
    engine_->ui().layout(w);
    for (eng::Object* p = o->parent(); p; p = p->parent())
      if (auto* s = p->getComponent<eng::ScrollRect>()) s->scrollIntoView(*o);
    if (auto c = eng::UISystem::screenCenter(*o)) return c;
  }
  eng::Vec3 world = o->position();
  if (auto* col = o->getComponent<eng::CapsuleCollider>()) world = col->worldCenter();
  else if (auto* col2 = o->getComponentInChildren<eng::CapsuleCollider>()) world = col2->worldCenter();
  eng::Camera* cam = nullptr;
  if (auto* canvas = eng::UISystem::canvasOf(*o); canvas && canvas->camera) cam = canvas->camera.get();
  if (!cam) cam = eng::Camera::mainCamera();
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
  for (std::size_t i = w.rootCount(); i-- > 0;) stack.push_back(w.root(i));
  while (!stack.empty()) {
    eng::Object* o = stack.back();
    stack.pop_back();
    if (o->destroyed() || (!includeInactive && !o->activeSelf())) continue;
    if (o->path().ends_with(tail)) return o;
    for (std::size_t i = o->childCount(); i-- > 0;) stack.push_back(o->child(i));
  }
  return nullptr;
}

void Runner::target(const json& t, int line) {
  std::string why = "target lines need a run without --camera";
  if (!onTarget || !onTarget(t["name"].get<std::string>(), t["found"].get<bool>(), &why))
    eng::log("script line " + std::to_string(line) + ": " + why);
}

void Runner::apply(const ScriptLine& l) {
  const json& b = l.body;
  eng::Input& in = engine_->input();
  const bool mouse = b.value("mouse", false);
  const long long now = eng::Time::frameCount() + 1;  // the frame about to run
  auto down = [&in, mouse](int finger, eng::Vec2 p) {
    if (mouse) {
      in.mouseMoved(p);
      in.mouseButton(0, true);
    } else {
      in.touchDown(finger, p);
    }
  };
  auto up = [&in, mouse](int finger, eng::Vec2 p) {
    if (mouse) {
      in.mouseMoved(p);
      in.mouseButton(0, false);
    } else {
      in.touchUp(finger, p);
    }
  };
  auto moveTo = [&in, mouse](int finger, eng::Vec2 p) {
    if (mouse) in.mouseMoved(p);
    else in.touchMove(finger, p);
  };

  if (b.contains("answer")) {
    answers_.merge(b["answer"]);
  } else if (b.contains("tap")) {
    auto p = pointOf(b["tap"], l.lineNumber);
    if (!p) return;
    const int f = nextFinger_++;
    down(f, *p);
    at(now + 1, [up, f, p] { up(f, *p); });
  } else if (b.contains("press")) {
    auto p = pointOf(b["press"], l.lineNumber);
    if (!p) return;
    lastFinger_ = nextFinger_++;
    down(*lastFinger_, *p);
  } else if (b.contains("release")) {
    auto p = pointOf(b["release"], l.lineNumber);
    if (!p) return;
    if (mouse) up(0, *p);
    else if (lastFinger_) up(*lastFinger_, *p);
    lastFinger_.reset();
  } else if (b.contains("drag")) {
    const json& d = b["drag"];
    auto from = d.contains("from") ? pointOf(d["from"], l.lineNumber) : std::nullopt;
    if (!from) return;
    eng::Vec2 to = *from;
    if (d.contains("to")) {
      auto t = pointOf(d["to"], l.lineNumber);
      if (!t) return;
      to = *t;
    } else if (d.contains("by")) {
      to = *from + eng::Vec2(d["by"][0].get<float>(), d["by"][1].get<float>());
    }
    const int frames = std::max(1, d.value("frames", 1));
    const int f = nextFinger_++;
    const eng::Vec2 start = *from;
    down(f, start);
    for (int i = 1; i <= frames; ++i)
      at(now + i, [moveTo, f, start, to, i, frames] { moveTo(f, start + (to - start) * (float(i) / frames)); });
    at(now + frames + 1, [up, f, to] { up(f, to); });
  } else if (b.contains("pinch")) {
    const json& p = b["pinch"];
    const eng::Vec2 c(p["center"][0].get<float>(), p["center"][1].get<float>());
    const float d0 = p.value("from", 100.f), d1 = p.value("to", 100.f);
    const int frames = std::max(1, p.value("frames", 1));
    const int f0 = nextFinger_++, f1 = nextFinger_++;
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
  } else if (b.contains("key")) {
    const auto k = eng::keyFromName(b["key"].is_string() ? b["key"].get<std::string>() : "");
    in.keyPressed(k);
    at(now + 1, [&in, k] { in.keyReleased(k); });
  } else if (b.contains("target")) {
    target(b["target"], l.lineNumber);
  } else if (b.contains("focus")) {
    engine_->focus(b["focus"].is_boolean() && b["focus"].get<bool>());
  } else if (b.contains("pause")) {
    engine_->pause(b["pause"].is_boolean() && b["pause"].get<bool>());
  } else if (b.contains("dump")) {
    dump(b["dump"].is_string() ? b["dump"].get<std::string>() : "");
  } else if (b.contains("quit")) {
    stop_ = true;
  } else if (b.contains("webview")) {
    if (onWebView) onWebView(b["webview"], l.lineNumber);
    else eng::log("script line " + std::to_string(l.lineNumber) + ": this run has no web view");
  }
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
  if (o->activeInHierarchy())
    if (auto p = pointOf(o->path(), 0)) f["screen"] = {p->x, p->y};
  emit("dump", f);
}

}  // namespace headless
