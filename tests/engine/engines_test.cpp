// Two engines in one process keep apart: each has its own clock, random numbers, screen,
// resources, log and trace, whether they run one after the other or side by side.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/url_loader.h"
#include "tests/engine/helpers.h"
#include "tests/support/headless_run.h"

namespace {

// Each frame writes what its engine shows through the static facades the screens use.
class Probe : public eng::Behaviour {
 public:
  ENG_TYPE(Probe)
  void update() override {
    auto note = eng::TextAsset::load("note");
    eng::log("t=" + std::to_string(eng::Time::time()) + " random=" + std::to_string(eng::Random::range(0, 1000000)) +
             " note=" + (note ? note->text : "none"));
    eng::trace::emit("probe", {{"width", eng::Screen::width()}, {"frame", eng::Time::frameCount()}});
  }
};

struct ProbeRun {
  std::vector<std::string> log, trace;
  std::unique_ptr<eng::Engine> engine;
  double dt;

  ProbeRun(const std::string& name, std::uint64_t seed, int width, double frameTime) : dt(frameTime) {
    const auto resources = test_support::tempFolder("engines-" + name);
    test_support::writeFile(resources / "note.txt", name);
    eng::Engine::Config c;
    c.resourceRoot = resources.string();
    c.deviceRoot = (resources / "device").string();
    engine = std::make_unique<eng::Engine>(c);
    engine->random().seed(seed);
    engine->screen().width = width;
    engine->setLogSink([this](const std::string& t) { log.push_back(t); });
    engine->setTraceSink([this](const std::string& e, const nlohmann::json& f) { trace.push_back(e + f.dump()); });
    engine->world().create("Probe")->addComponent<Probe>();
  }
  void frame() { engine->frame(dt); }
};

TEST(Engines, SideBySideEachSeesOnlyItsOwnRun) {
  auto alone = [](const std::string& name, std::uint64_t seed, int width, double dt) {
    ProbeRun r(name, seed, width, dt);
    for (int i = 0; i < 5; ++i) r.frame();
    return std::pair(r.log, r.trace);
  };
  const auto a = alone("a", 1, 800, 1.0 / 60);
  const auto b = alone("b", 4294967297, 1000, 1.0 / 30);
  ASSERT_EQ(a.first.size(), 5u);
  EXPECT_NE(a.first, b.first);

  ProbeRun ra("a", 1, 800, 1.0 / 60);
  ProbeRun rb("b", 4294967297, 1000, 1.0 / 30);
  for (int i = 0; i < 5; ++i) {
    rb.frame();
    ra.frame();
  }
  EXPECT_EQ(ra.log, a.first);
  EXPECT_EQ(ra.trace, a.second);
  EXPECT_EQ(rb.log, b.first);
  EXPECT_EQ(rb.trace, b.second);
}

TEST(Engines, AFileAddressIsReadOnlyFromItsOwnEnginesFolders) {
  ProbeRun ra("a", 1, 800, 1.0 / 60);
  ProbeRun rb("b", 2, 800, 1.0 / 60);
  // A file of one engine's resources is not a file of the other's device.
  const std::string note =
      "file://" + std::filesystem::absolute(ra.engine->config().resourceRoot + "/note.txt").string();
  const auto mine = eng::UrlRequest::get(ra.engine.get(), note);
  EXPECT_EQ(mine->error(), "");
  EXPECT_EQ(std::string(mine->bytes().begin(), mine->bytes().end()), "a");
  EXPECT_NE(eng::UrlRequest::get(rb.engine.get(), note)->error(), "");
}

// Whole headless runs: two runners made together, each played with its own scene, seed
// and script, write the traces each writes alone.
TEST(Engines, TwoHeadlessRunsWriteTheirOwnTraces) {
  const std::string data = testing_support::dataDir();
  auto options = [&](const std::string& name, const std::string& scene, std::uint64_t seed) {
    auto o = test_support::runOptions(scene, test_support::tempFolder("engines-run-" + name));
    o.engine.resourceRoot = data + "/resources";
    o.engine.scenesDir = data + "/scenes";
    o.seed = seed;
    return o;
  };
  const std::string scriptA = R"({"at": 0.1, "dump": "Canvas"}
{"at": 0.3, "key": "Escape"})";
  const std::string scriptB = R"({"at": 0.2, "tap": [10, 10]})";
  const auto a = test_support::play(options("a", "Fixture", 1), scriptA);
  const auto b = test_support::play(options("b", "Other", 4294967297), scriptB);
  ASSERT_FALSE(a.lines.empty());
  ASSERT_FALSE(b.lines.empty());

  test_support::HeadlessRun ra(options("a", "Fixture", 1));
  test_support::HeadlessRun rb(options("b", "Other", 4294967297));
  EXPECT_EQ(rb.play(scriptB).lines, b.lines);
  EXPECT_EQ(ra.play(scriptA).lines, a.lines);
}

}  // namespace
