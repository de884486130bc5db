// The scripted HTTP service: answers from the script, bodies delivered on the virtual clock.
#include "platform/headless/scripted_http.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/files.h"

using nlohmann::json;

namespace {

// The service is built from answers, and the tests add to answers afterwards and expect it to see
// them. Members are made in the order they are declared, so answers has to stay above http.
class ScriptedHttpTest : public ::testing::Test {
 protected:
  // Writes a body of the given size and returns its path. The name comes from the size, so two
  // calls with one size share a file.
  std::string file(std::size_t size) {
    const auto p = dir.path() / ("body" + std::to_string(size));
    test_support::writeFile(p, std::string(size, 'j'));
    return p.string();
  }
  test_support::TempDir dir;
  eng::Engine engine{eng::Engine::Config{}};  // whose clock the bodies arrive on
  headless::Answers answers;
  headless::ScriptedHttp http{answers};
};

TEST_F(ScriptedHttpTest, BodyArrivesEvenlyOverItsSeconds) {
  answers.merge({{"http", {{"https://x/p.jpg", {{"file", file(1000)}, {"seconds", 1.0}}}}}});
  auto t = http.get({"https://x/p.jpg"});
  std::vector<float> seen;
  // Polls first and advances afterwards, so frame 0 sees time zero. At 1000 bytes a second each
  // step of 0.25 s brings 250 bytes, and only the fifth poll, at 1.0 s, is done.
  for (int frame = 0; frame <= 4; ++frame) {
    const auto p = t->poll();
    seen.push_back(p.progress);
    EXPECT_EQ(p.done, frame == 4);
    EXPECT_EQ(p.received, std::size_t(250 * frame));
    engine.clock().advance(0.25);
  }
  // Quarters are exact in binary, so the floats can be compared for equality.
  EXPECT_EQ(seen, (std::vector<float>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(t->poll().error, "");
  EXPECT_EQ(t->takeBody().size(), 1000u);
}

TEST_F(ScriptedHttpTest, EndsAsTheAnswerSays) {
  struct Case {
    const char* name;
    json http;
    std::string url;
    std::size_t cap;
    std::string error;  // "" for a body
  };
  const std::string small = file(100);
  // An exact address wins over "*", which stands for the rest. The small file has 100 bytes, so a
  // cap of 99 is just too low.
  const std::vector<Case> cases = {
      {"named address", {{"https://a/", {{"file", small}}}, {"*", {{"status", 404}}}}, "https://a/", 1000, ""},
      {"any other address",
       {{"https://a/", {{"file", small}}}, {"*", {{"status", 404}}}},
       "https://b/",
       1000,
       "HTTP status 404"},
      {"a 2xx status with a body", {{"*", {{"status", 200}, {"file", small}}}}, "https://a/", 1000, ""},
      {"error text",
       {{"*", {{"error", "timed out: nothing received for 20 s"}}}},
       "https://a/",
       1000,
       "timed out: nothing received for 20 s"},
      {"no answer", json::object(), "https://a/", 1000, "no connection: no answer for https://a/"},
      {"over the cap", {{"*", {{"file", small}}}}, "https://a/", 99, "body over the cap of 99 bytes"},
      {"missing file",
       {{"*", {{"file", (dir.path() / "none").string()}}}},
       "https://a/",
       1000,
       "no connection: cannot read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Answers a;
    a.merge({{"http", c.http}});
    headless::ScriptedHttp h(a);
    auto t = h.get({c.url, c.cap});
    // None of these answers has "seconds", so the transfer is done at the first poll without
    // moving the clock.
    const auto p = t->poll();
    ASSERT_TRUE(p.done);
    // Compares only the beginning, because the message for an unreadable file goes on after the
    // expected text. For a success the expected text is empty, and the body's 100 bytes show the
    // result.
    EXPECT_EQ(p.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(t->takeBody().size(), c.error.empty() ? 100u : 0u);
  }
}

TEST_F(ScriptedHttpTest, ABodyOverTheCapFailsWhenThatMuchHasArrived) {
  answers.merge({{"http", {{"*", {{"file", file(1000)}, {"seconds", 1.0}}}}}});
  auto t = http.get({"https://x/", 600});
  // 500 bytes have arrived by 0.5 s, still under the cap of 600. At 0.75 s it would be 750, so the
  // transfer fails there and does not wait for the full second.
  engine.clock().advance(0.5);
  EXPECT_FALSE(t->poll().done);
  engine.clock().advance(0.25);
  EXPECT_EQ(t->poll().error, "body over the cap of 600 bytes");
}

TEST_F(ScriptedHttpTest, CancelEndsItAndALaterAnswerReplacesTheEarlierWhole) {
  answers.merge({{"http", {{"*", {{"file", file(10)}, {"seconds", 5.0}}}}}});
  auto t = http.get({"https://x/"});
  t->cancel();
  // Twice the time the body needs, so without the cancel it would have arrived whole.
  engine.clock().advance(10);
  EXPECT_EQ(t->poll().error, "cancelled");
  EXPECT_TRUE(t->takeBody().empty());

  answers.merge({{"http", {{"*", {{"status", 404}}}}}});  // the file and its seconds go with it
  EXPECT_EQ(http.get({"https://x/"})->poll().error, "HTTP status 404");
}

}  // namespace
