// The parental gate "ScenePersetujuan" in headless runs: the drawn question, right and
// wrong presses with their tints, the opening that ignores presses, and where it leaves.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "core/custom_var.h"
#include "tests/parent/scripted_run.h"

using namespace parent_test;

namespace {

// Drives the parental gate with timed scripts and checks the trace. A seed fixes the drawn
// question, so question() first runs the scene to read the three numbers, and the test then runs
// the same seed again with presses built from them; both runs must use one seed. A number's
// picture has alpha 0.5 once it is answered and 1 while it is not. The other evidence is the count
// of touches and the scenes loaded, with their times.
constexpr double OPENED = 0.6;  // after the 0.5 s opening

// The question a seed draws, read from the pictures' sprites.
std::array<int, 3> question(std::uint64_t seed) {
  // The pictures carry their numbers during the opening already, so a dump at 0.2 s is enough and
  // the run can end at 0.3 s.
  auto r = run({"question", "ScenePersetujuan", R"({"at": 0.2, "dump": "Soal1"}
{"at": 0.2, "dump": "Soal2"}
{"at": 0.2, "dump": "Soal3"})",
                0.3, seed});
  std::array<int, 3> q{};
  for (int i = 0; i < 3; ++i) {
    const json d = r.trace.dumpAt("Soal" + std::to_string(i + 1), 0.2);
    const std::string sprite = d["sprite"].is_string() ? d["sprite"].get<std::string>() : "";
    EXPECT_TRUE(sprite.starts_with("gfx/DialogPersetujuan/Text")) << sprite;
    // The last character of the sprite's name is the number, so a name ending in '3' gives 3. An
    // empty name has no last character; it gives 0, which lies outside the range of 1 to 4.
    q[i] = sprite.empty() ? 0 : sprite.back() - '0';
  }
  return q;
}

// Each line ends in a line break so that calls can be joined into one script. to_string writes six
// decimals: 0.6 becomes 0.600000.
std::string tap(double when, int number) {
  return "{\"at\": " + std::to_string(when) + ", \"tap\": \"ButtonJawaban" + std::to_string(number) + "\"}\n";
}
std::string dump(double when, const char* name) {
  return "{\"at\": " + std::to_string(when) + ", \"dump\": \"" + name + "\"}\n";
}
float alpha(const Trace& t, const char* name, double when) { return t.dumpAt(name, when)["color"][3].get<float>(); }
// Gives 1, or 2 where 1 is the right answer. Positions count from 0, and the result may still be
// right at another position.
int wrongFor(const std::array<int, 3>& q, int position) { return q[position] == 1 ? 2 : 1; }

}  // namespace

TEST(ScenePersetujuan, DrawsTheThirdNumberUnlikeTheOtherTwoAndLogsNothingOfIt) {
  bool sawRepeat = false;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const auto q = question(seed);
    for (int n : q) {
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 4);
    }
    EXPECT_NE(q[2], q[0]);
    EXPECT_NE(q[2], q[1]);
    // One seed with equal first numbers is enough. The seeds are fixed, so the outcome is the same
    // each time the test runs.
    sawRepeat |= q[0] == q[1];
  }
  EXPECT_TRUE(sawRepeat) << "the first two numbers are drawn independently";

  auto r = run({"opening", "ScenePersetujuan", "", 0.4, 3});
  EXPECT_EQ(r.trace.where("animator", "state", "ScaleIn").size(), 3u);
  EXPECT_EQ(r.trace.where("animator", "state", "SlideIn").size(), 1u);
  EXPECT_EQ(r.trace.where("sleep_timeout", "value", -1).size(), 1u);
  // A line that gave away the drawn numbers would lack "is missing" and fail here.
  for (auto& l : r.trace.all("log"))
    EXPECT_NE(l["text"].get<std::string>().find("is missing"), std::string::npos) << "only missing artwork: " << l;
}

TEST(ScenePersetujuan, TheThreeNumbersInOrderOpenTheInformationPage) {
  const auto q = question(7);
  // The dumps at 0.7 s must show the first picture dimmed and the second not yet. The third right
  // press comes at 1.0 s, and the extra one at 1.2 s falls before the next scene loads at about
  // 1.52 s.
  std::string script = tap(OPENED, q[0]) + dump(OPENED + 0.1, "Soal1") + dump(OPENED + 0.1, "Soal2") +
                       tap(OPENED + 0.2, q[1]) + dump(OPENED + 0.3, "Soal2") + tap(OPENED + 0.4, q[2]) +
                       tap(OPENED + 0.6, q[0]);
  auto r = run({"pass", "ScenePersetujuan", script, 1.6, 7});
  EXPECT_FLOAT_EQ(alpha(r.trace, "Soal1", OPENED + 0.1), 0.5f);
  EXPECT_FLOAT_EQ(alpha(r.trace, "Soal2", OPENED + 0.1), 1.0f);
  EXPECT_FLOAT_EQ(alpha(r.trace, "Soal2", OPENED + 0.3), 0.5f);
  EXPECT_EQ(touches(r.trace), 3u) << "the press after the third right one is ignored";
  EXPECT_EQ(r.trace.where("animator", "state", "SlideOut").size(), 1u);
  // The click fires on the release, a frame after the press.
  EXPECT_NEAR(r.trace.sceneAt("SceneInfo") - (OPENED + 0.4 + FRAME), 0.5, 2 * FRAME);
}

TEST(ScenePersetujuan, AWrongPressStartsTheSameQuestionOver) {
  const auto q = question(5);
  struct Case {
    const char* name;
    int rightBefore;  // right presses before the wrong one
    int wrong;
  } cases[] = {{"wrong third", 2, wrongFor(q, 2)}, {"wrong second", 1, wrongFor(q, 1)}, {"five", 2, 5}};
  // Five is never drawn, so it is wrong at any position.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double t = OPENED;
    std::string script;
    // With two right presses these fall at 0.6 and 0.7 s, the wrong one at 0.8 s and the dumps at
    // 0.9 s. The second attempt runs from 1.0 to 1.2 s, and the run ends at 2.1 s, well after the
    // scene change.
    for (int i = 0; i < c.rightBefore; ++i, t += 0.1) script += tap(t, q[i]);
    script += tap(t, c.wrong) + dump(t + 0.1, "Soal1") + dump(t + 0.1, "Soal2") + dump(t + 0.1, "Soal3");
    // Then the whole question from its first number.
    for (int i = 0; i < 3; ++i) script += tap(t + 0.2 + 0.1 * i, q[i]);
    auto r = run({"wrong", "ScenePersetujuan", script, t + 1.3, 5});
    for (const char* s : {"Soal1", "Soal2", "Soal3"}) EXPECT_FLOAT_EQ(alpha(r.trace, s, t + 0.1), 1.0f) << s;
    // The numbers read before the wrong press still open the page, which shows that no new
    // question was drawn.
    EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"ScenePersetujuan", "SceneInfo"}));
  }
}

TEST(ScenePersetujuan, PressesAndTheBackKeyDuringTheOpeningDoNothing) {
  const auto q = question(9);
  // The presses are the right answer in the right order. Had they counted, SceneInfo would have
  // loaded at about 0.82 s, long before the run ends at 1.5 s.
  auto r = run({"opening-presses", "ScenePersetujuan",
                tap(0.05, q[0]) + tap(0.15, q[1]) + tap(0.3, q[2]) +
                    R"({"at": 0.4, "key": "Escape"})"
                    "\n" +
                    dump(0.55, "Soal1"),
                1.5, 9});
  EXPECT_EQ(touches(r.trace), 0u);
  EXPECT_FLOAT_EQ(alpha(r.trace, "Soal1", 0.55), 1.0f);
  EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"ScenePersetujuan"}));
}

TEST(ScenePersetujuan, CancellingReturnsToTheCallerHalfASecondLater) {
  struct Case {
    CustomVar::SCENE prev;
    const char* scene;
    const char* how;
  } cases[] = {{CustomVar::SETTING, "SceneSetting", R"("key": "Escape")"},
               {CustomVar::SETTING, "SceneSetting", R"("tap": "ButtonClosePersetujuan")"},
               {CustomVar::GAME_3D, "Scene3D", R"("key": "Escape")"},
               {CustomVar::MENU, "SceneMenu", R"("key": "Escape")"},
               {CustomVar::INFO, "SceneMenu", R"("key": "Escape")"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + c.how);
    // The pair is static and not part of the run's options, so it has to be set before each run.
    CustomVar::prevScene = c.prev;
    CustomVar::nextScene = CustomVar::INFO;
    auto r = run({"cancel", "ScenePersetujuan", std::string("{\"at\": 1.0, ") + c.how + "}", 1.7});
    EXPECT_EQ(touches(r.trace), 1u);
    const bool tapped = std::string(c.how).find("tap") != std::string::npos;
    // A tap acts on its release, a frame after the press, and the key acts at once: the scene is
    // due at about 1.517 s for the tap and at 1.5 s for the key.
    EXPECT_NEAR(r.trace.sceneAt(c.scene) - (1.0 + (tapped ? FRAME : 0)), 0.5, 2 * FRAME);
    EXPECT_EQ(CustomVar::prevScene, c.prev) << "the gate only reads the pair";
  }
}

// A hand over the numbers gives no answer: while more than one finger is on the screen,
// no number counts, and what follows is read as a fresh start.
TEST(ScenePersetujuan, FingersOnSeveralNumbersAtOnceAnswerNothing) {
  const auto q = question(7);
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"two fingers on the first two, then the third", tap(OPENED, q[0]) + tap(OPENED, q[1]) + tap(OPENED + 0.2, q[2])},
      {"five fingers, three times",
       [] {
         std::string s;
         // Taps with the same time are fingers on the screen together, so each round presses all
         // five numbers at once.
         for (double t : {OPENED, OPENED + 0.2, OPENED + 0.4})
           for (int n = 1; n <= 5; ++n) s += tap(t, n);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run({"fingers", "ScenePersetujuan", c.script + dump(OPENED + 0.6, "Soal1"), 1.8, 7});
    EXPECT_FLOAT_EQ(alpha(r.trace, "Soal1", OPENED + 0.6), 1.0f);
    EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"ScenePersetujuan"}));
  }
  // One finger after the other still passes.
  auto r = run(
      {"fingers-after", "ScenePersetujuan",
       tap(OPENED, 1) + tap(OPENED, 2) + tap(OPENED + 0.2, q[0]) + tap(OPENED + 0.3, q[1]) + tap(OPENED + 0.4, q[2]),
       1.8, 7});
  // Numbers 1 and 2 go down together at 0.6 s and leave nothing behind; the single presses at 0.8,
  // 0.9 and 1.0 s then pass as a complete answer.
  EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"ScenePersetujuan", "SceneInfo"}));
}
