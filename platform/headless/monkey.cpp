#include "platform/headless/monkey.h"

#include <cstdlib>
#include <iostream>

#include "engine/camera.h"
#include "engine/physics.h"
#include "engine/screen.h"
#include "engine/ui.h"

namespace headless {

using nlohmann::json;

namespace {
constexpr int endAfterFrames = 60;
}

Monkey::Monkey(std::uint64_t seed, std::int64_t events, std::ostream* out, std::function<void()> sent)
    : random_(seed ^ 0x6d6f6e6b6579ull), events_(events), out_(out), onSent_(std::move(sent)) {}

void Monkey::install(Runner& runner) {
  runner.beforeFrame = [this](Runner& r, double t) { beforeFrame(r, t); };
  runner.onEvent = [this](const std::string& event, const json& f) {
    auto tell = [](const std::function<void()>& g) {
      if (g) g();
    };
    if (event == "target" && f.value("found", false)) tell(reached_.cardFound);
    if (event == "gallery") tell(reached_.pictureSaved);
  };
}

void Monkey::beforeFrame(Runner& runner, double t) {
  if (sent_ >= events_) {
    // A last line ends the run, so that its replay ends on the same frame.
    if (++quietFrames_ == endAfterFrames) send(runner, {{"at", t}, {"quit", true}}, false);
    return;
  }
  // Answers first, so that a dialog or request shown at once has one.
  if (sent_ == 0)
    for (std::size_t i = 0; i < answerKinds().size() * 2 && sent_ < events_; ++i)
      send(runner, {{"at", t}, {"answer", answer()}});
  if (wait_-- > 0) return;
  json line = event(runner);
  line["at"] = t;
  send(runner, std::move(line));
  // Mostly quick, sometimes long enough for a transition or a sound to finish.
  wait_ = random_() % 10 == 0 ? 30 + int(random_() % 150) : int(random_() % 12);
}

void Monkey::send(Runner& runner, json line, bool counted) {
  if (auto why = checkLine(line)) {
    std::cerr << "monkey: made a bad line (" << *why << "): " << line.dump() << "\n";
    std::abort();
  }
  if (out_) *out_ << line.dump() << "\n" << std::flush;
  const double at = line["at"].get<double>();
  runner.apply({at, std::move(line), ++lineNumber_});
  if (!counted) return;
  ++sent_;
  if (onSent_) onSent_();
}

// What a page in an open web view might do (logged and ignored when none is open).
json Monkey::webViewEvent() {
  static const char* const pages[] = {"about:blank", "file:///index.html", "https://example.com/a b?c=%",
                                      "https://example.org/file.pdf", "data:text/html,<b>x</b>"};
  static const char* const texts[] = {"", "close", "ua=Mozilla", "\u00e9\n\"quoted\"", "0"};
  switch (random_() % 4) {
    case 0: return {{"webview", {{"loaded", pages[random_() % std::size(pages)]}}}};
    case 1: return {{"webview", {{"message", texts[random_() % std::size(texts)]}}}};
    case 2: return {{"webview", {{"download", pages[2 + random_() % 3]}}}};
    default: return {{"webview", {{"error", texts[random_() % std::size(texts)]}}}};
  }
}

json Monkey::point() {
  return json::array({double(random_() % std::uint64_t(eng::Screen::width())),
                      double(random_() % std::uint64_t(eng::Screen::height()))});
}

// An active, interactable button or a 3D object with a collider, at its screen point; a
// random point when there is none.
json Monkey::tapSomething(Runner& runner) {
  eng::Engine& engine = runner.engine();
  engine.ui().layout(engine.world());
  std::vector<json> targets;
  std::vector<eng::Selectable*> buttons;
  engine.world().findComponents(buttons);
  for (eng::Selectable* b : buttons)
    if (b->interactable && b->enabled())
      if (auto p = eng::UISystem::screenCenter(b->object())) targets.push_back(json::array({p->x, p->y}));
  std::vector<eng::CapsuleCollider*> colliders;
  engine.world().findComponents(colliders);
  if (eng::Camera* camera = eng::Camera::mainCamera())
    for (eng::CapsuleCollider* c : colliders) {
      const eng::Vec3 p = camera->worldToScreenPoint(c->worldCenter());
      if (p.z > 0 && std::abs(p.x) < 1e5f && std::abs(p.y) < 1e5f) targets.push_back(json::array({p.x, p.y}));
    }
  return targets.empty() ? point() : targets[random_() % targets.size()];
}

json Monkey::event(Runner& runner) {
  const int roll = int(random_() % 100);
  const bool mouse = random_() % 5 == 0;
  auto touch = [mouse](json line) {
    if (mouse) line["mouse"] = true;
    return line;
  };
  if (roll < 35) return touch({{"tap", tapSomething(runner)}});
  if (roll < 45) return touch({{"tap", point()}});
  if (roll < 57) {
    json drag = {{"from", random_() % 2 ? tapSomething(runner) : point()}, {"frames", 1 + int(random_() % 30)}};
    if (random_() % 2) drag["to"] = point();
    else drag["by"] = json::array({double(int(random_() % 801) - 400), double(int(random_() % 401) - 200)});
    return touch({{"drag", drag}});
  }
  if (roll < 65)
    return {{"pinch",
             {{"center", point()},
              {"from", double(random_() % 600)},
              {"to", double(random_() % 600)},
              {"frames", 1 + int(random_() % 30)}}}};
  if (roll < 73) return {{"key", "Escape"}};
  if (roll < 76) return touch({{random_() % 2 ? "press" : "release", point()}});
  if (roll < 80) return {{"focus", focused_ = !focused_}};
  if (roll < 84) return {{"pause", paused_ = !paused_}};
  if (roll < 86) return {{"dump", "Canvas"}};
  if (roll < 90) return webViewEvent();
  if (roll < 95)
    if (auto names = runner.targetNames ? runner.targetNames() : std::vector<std::string>{}; !names.empty())
      return {{"target", {{"name", names[random_() % names.size()]}, {"found", random_() % 3 != 0}}}};
  return {{"answer", answer()}};
}

// A random answer of any kind; with a picture, half the HTTP answers bring it, so that
// downloads also succeed and their pictures reach the gallery.
json Monkey::answer() {
  json a = randomAnswer(random_);
  if (!picture_.empty() && a.contains("http") && random_() % 2) {
    json ok = {{"file", picture_}};
    if (random_() % 2) ok["seconds"] = double(random_() % 4);
    a["http"]["*"] = std::move(ok);
  }
  return a;
}

}  // namespace headless
