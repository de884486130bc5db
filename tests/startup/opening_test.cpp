// Headless scripted runs of the opening "SceneOpening", checked on the trace.
#include <string>

#include <gtest/gtest.h>

#include "startup/kunang_kunang.h"
#include "tests/support/headless_run.h"

using nlohmann::json;
using test_support::FRAME;
namespace fs = std::filesystem;

namespace {
constexpr double JINGLE = 5.0;  // the fixture's "sfx/sorvik"

// A run of the opening over a copy of the fixture resources, on the scripted device.
test_support::Trace opening(const std::string& name, const std::string& script, double until, std::uint64_t seed = 0) {
  const fs::path root = test_support::tempFolder("opening-" + name);
  fs::copy(SORVIK_TEST_DATA "/resources", root / "resources", fs::copy_options::recursive);
  platform::RunOptions o = test_support::runOptions("SceneOpening", root);
  o.until = until;
  o.seed = seed;
  o.engine.resourceRoot = (root / "resources").string();
  o.engine.scenesDir = SORVIK_SOURCE_DIR "/scenes";
  o.engine.app.identifier = "com.example.sorvik";
  o.engine.app.productName = "Sorvik Hewan";
  return test_support::playScripted(o, script);
}

double at(const json& line) { return line["t"].get<double>(); }
}  // namespace

TEST(SceneOpening, CallsWhooshJingleAndCloseKeepTheirTimesAndTheBackKeyChangesNothing) {
  auto t = opening("timeline",
                   R"({"at": 1.0, "key": "Escape"}
{"at": 5.0, "key": "Escape"})",
                   9.0);
  EXPECT_EQ(t.logged("start"), 1);
  const auto calls = t.all("sound");
  ASSERT_GE(calls.size(), 6u);
  const char* names[] = {"kakak_tua", "katak", "monyet", "rakun"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i]["clip"], std::string("sfx/SuaraHewan/") + names[i]);
    EXPECT_EQ(calls[i]["frame"], calls[0]["frame"]);
    EXPECT_NEAR(calls[i]["volume"].get<double>(), 0.15, 1e-6);
    EXPECT_TRUE(calls[i]["oneshot"].get<bool>());
  }
  const double start = at(calls[0]);
  EXPECT_EQ(calls[4]["clip"], "sfx/whoof");
  EXPECT_NEAR(at(calls[4]) - start, 2.0, FRAME / 2);
  EXPECT_EQ(calls[5]["clip"], "sfx/sorvik");
  EXPECT_NEAR(at(calls[5]) - start, 3.0, FRAME / 2);
  EXPECT_NEAR(calls[5]["volume"].get<double>(), 1.0, 1e-6);
  EXPECT_EQ(calls.size(), 6u);

  const auto scenes = t.all("scene");
  ASSERT_EQ(scenes.size(), 2u);  // the back key neither left nor restarted anything
  EXPECT_EQ(scenes[1]["name"], "SceneMenu");
  EXPECT_NEAR(at(scenes[1]) - start, 3.0 + JINGLE + 0.75 + 0.05, 2 * FRAME);
  EXPECT_EQ(t.where("sleep_timeout", "value", -1).size(), 1u);
}

TEST(SceneOpening, SevenFiguresMoveByTheirOffsetsFromTwoSeconds) {
  struct Move {
    const char* figure;
    double dx, dy;
  };
  const Move moves[] = {{"Monyet", -505, -523},  {"Katak", -605, 41},  {"Rakun", -496, 441}, {"KupuKupu", 493, 22},
                        {"KakakTua", 470, -404}, {"Koala", 358, -527}, {"Bebek", 0, -626}};
  std::string script;
  for (double when : {1.9, 2.1, 8.76})
    for (const Move& m : moves)
      script += "{\"at\": " + std::to_string(when) + ", \"dump\": \"Canvas/" + m.figure + "\"}\n";
  auto t = opening("moves", script, 8.77, 11);
  for (const Move& m : moves) {
    SCOPED_TRACE(m.figure);
    const json before = t.dumpAt(m.figure, 1.9), started = t.dumpAt(m.figure, 2.1);
    const json done = t.dumpAt(m.figure, 8.76);
    ASSERT_FALSE(before.is_null() || done.is_null() || started.is_null());
    const double x0 = before["position"][0], y0 = before["position"][1];
    EXPECT_NE(started["position"], before["position"]);  // under way from 2 s
    // There after the longest duration (6.75 s), by exactly its offset.
    EXPECT_NEAR(done["position"][0].get<double>(), x0 + m.dx, 1e-3);
    EXPECT_NEAR(done["position"][1].get<double>(), y0 + m.dy, 1e-3);
  }
}

TEST(SceneOpening, FirefliesWakeOneByOneAndEachPlaysOneIdleState) {
  auto t = opening("flies", "", 8.5, 3);
  std::vector<json> woken;
  for (auto& a : t.where("active", "active", true))
    if (a["object"].get<std::string>().starts_with("Canvas/PasukanKunangKunang/")) woken.push_back(a);
  ASSERT_EQ(woken.size(), 20u);
  const double start = at(t.all("sound")[0]);
  EXPECT_NEAR(at(woken[0]) - start, 3.0, FRAME / 2);
  for (std::size_t i = 0; i < woken.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "KunangKunang%02zu", i + 1);
    EXPECT_EQ(woken[i]["object"], std::string("Canvas/PasukanKunangKunang/") + name);
    if (i > 0) {
      const double gap = at(woken[i]) - at(woken[i - 1]);
      EXPECT_GE(gap, 0.05 - 1e-6);
      EXPECT_LE(gap, 0.1 + FRAME + 1e-6);
    }
    const auto states = t.where("animator", "object", woken[i]["object"]);
    ASSERT_EQ(states.size(), 1u) << name;
    const std::string s = states[0]["state"];
    EXPECT_TRUE(s == "IdleMove" || s == "IdleScale" || s == "IdleBlink") << s;
    EXPECT_GE(at(states[0]), at(woken[i]));
    EXPECT_LE(at(states[0]) - at(woken[i]), 1.5 + FRAME + 1e-6);
  }
}

TEST(KunangKunang, DrawsPickTheirStateWithBothBoundsInclusive) {
  const std::pair<float, const char*> cases[] = {{1, "IdleMove"},   {40, "IdleMove"},      {40.01f, "IdleScale"},
                                                 {75, "IdleScale"}, {75.01f, "IdleBlink"}, {100, "IdleBlink"}};
  for (auto [rd, state] : cases) EXPECT_STREQ(KunangKunang::stateFor(rd), state) << rd;
}
