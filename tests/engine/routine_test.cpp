#include "engine/routine.h"

#include "helpers.h"

using namespace testing_support;
using eng::Routine;

namespace {
struct Owner : eng::Behaviour {
  ENG_TYPE(Owner)
};

Routine steps(std::vector<std::string>& log, double& at) {
  log.push_back("first");
  co_await eng::nextFrame();
  log.push_back("next " + std::to_string(eng::Time::frameCount()));
  co_await eng::waitSeconds(0.5f);
  at = eng::Time::time();
  log.push_back("seconds");
  co_await eng::endOfFrame();
  log.push_back("end");
}

Routine child(std::vector<std::string>& log) {
  log.push_back("child in");
  co_await eng::nextFrame();
  log.push_back("child out");
}

Routine parent(std::vector<std::string>& log) {
  co_await child(log);
  log.push_back("parent after child");
}

struct Guard {
  bool* flag;
  ~Guard() { *flag = true; }
};
Routine forever(bool& cleaned) {
  Guard g{&cleaned};
  while (true) co_await eng::nextFrame();
}
}  // namespace

TEST(Routines, FirstStepAtOnceThenWaits) {
  auto e = makeEngine();
  auto* o = e->world().create("O")->addComponent<Owner>();
  std::vector<std::string> log;
  double at = 0;
  o->startRoutine(steps(log, at));
  ASSERT_EQ(log, std::vector<std::string>{"first"});
  e->frame(0.1f);
  EXPECT_EQ(log.back(), "next 1");
  frames(*e, 4, 0.1f);  // t = 0.5: 0.4 s since the wait began at 0.1
  EXPECT_EQ(log.size(), 2u);
  e->frame(0.1f);  // t = 0.6
  EXPECT_NEAR(at, 0.6, 1e-6);
  EXPECT_EQ(log.back(), "end") << "end of frame resumes in the same frame";
}

TEST(Routines, WaitSecondsZeroAndWaitUntilResumeOnALaterFrame) {
  auto e = makeEngine();
  auto* o = e->world().create("O")->addComponent<Owner>();
  int n = 0;
  bool go = false;
  o->startRoutine([](int& n, bool& go) -> Routine {
    co_await eng::waitSeconds(0);
    ++n;
    co_await eng::waitUntil([&go] { return go; });
    ++n;
  }(n, go));
  EXPECT_EQ(n, 0);
  e->frame(0.01f);
  EXPECT_EQ(n, 1);
  frames(*e, 3);
  EXPECT_EQ(n, 1);
  go = true;
  e->frame(0.01f);
  EXPECT_EQ(n, 2);
}

TEST(Routines, AwaitingARoutineContinuesWhenItEnds) {
  auto e = makeEngine();
  auto* o = e->world().create("O")->addComponent<Owner>();
  std::vector<std::string> log;
  o->startRoutine(parent(log));
  EXPECT_EQ(log, std::vector<std::string>{"child in"});
  e->frame(0.01f);
  EXPECT_EQ(log, (std::vector<std::string>{"child in", "child out", "parent after child"}));
}

TEST(Routines, EndWithTheirOwnerAndRunTheirCleanup) {
  auto e = makeEngine();
  auto* obj = e->world().create("O");
  auto* o = obj->addComponent<Owner>();
  bool cleaned = false;
  o->startRoutine(forever(cleaned));
  frames(*e, 3);
  EXPECT_EQ(e->world().scheduler().running(), 1u);
  e->world().destroy(obj);
  e->frame(0.01f);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(e->world().scheduler().running(), 0u);
}
