/*
 * Checks coroutines that a behaviour runs across frames: the first step runs inside startRoutine,
 * and each wait then hands control back until a frame resumes it. The sample routines write to
 * logs and flags that belong to the test, by reference, so those must live as long as the routine
 * does. Frames are driven by hand with a chosen step, which makes the moment of each resume exact.
 * Time and the frame count are read through static calls, and the expected numbers count from a
 * fresh engine.
 */
#include "engine/routine.h"

#include "helpers.h"

using namespace testing_support;
using eng::Routine;

namespace {
// Needed because a routine is started on a behaviour and ends with it; it has no callbacks of its
// own.
struct Owner : eng::Behaviour {
  ENG_TYPE(Owner)
};

// Passes through three kinds of wait and logs after each, so the log's length tells how far it has
// come.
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

// Waits on the child routine itself, so its own line can be logged only once the child has run to
// its end.
Routine parent(std::vector<std::string>& log) {
  co_await child(log);
  log.push_back("parent after child");
}

// Sets the flag when the coroutine's locals are destroyed, which makes the cleanup of a routine
// that never finishes visible.
struct Guard {
  bool* flag;
  ~Guard() { *flag = true; }
};
// Has no way out of its loop, so the guard can fire only if the routine is destroyed while
// suspended.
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
  // Still inside the call that started it: the routine ran up to its first wait before any frame.
  ASSERT_EQ(log, std::vector<std::string>{"first"});
  e->frame(0.1f);
  EXPECT_EQ(log.back(), "next 1");
  frames(*e, 4, 0.1f);  // t = 0.5: 0.4 s since the wait began at 0.1
  EXPECT_EQ(log.size(), 2u);
  e->frame(0.1f);  // t = 0.6
  // The wait starts at 0.1, when the second step runs, so it ends at 0.1 + 0.5 = 0.6 and not at
  // 0.5.
  EXPECT_NEAR(at, 0.6, 1e-6);
  EXPECT_EQ(log.back(), "end") << "end of frame resumes in the same frame";
}

TEST(Routines, WaitSecondsZeroAndWaitUntilResumeOnALaterFrame) {
  auto e = makeEngine();
  auto* o = e->world().create("O")->addComponent<Owner>();
  int n = 0;
  bool go = false;
  // The variables come in as parameters, not captures. Captures live in the lambda object, a
  // temporary that is gone after this statement, while the coroutine keeps its parameters across
  // waits.
  o->startRoutine([](int& n, bool& go) -> Routine {
    co_await eng::waitSeconds(0);
    ++n;
    co_await eng::waitUntil([&go] { return go; });
    ++n;
  }(n, go));
  // A wait of zero seconds still suspends, so nothing after it has run yet.
  EXPECT_EQ(n, 0);
  e->frame(0.01f);
  EXPECT_EQ(n, 1);
  frames(*e, 3);
  // The condition is false through three frames, so the routine stays where it is.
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
  // The parent goes on in the very frame in which the child ends, without losing a frame between
  // them.
  EXPECT_EQ(log, (std::vector<std::string>{"child in", "child out", "parent after child"}));
}

TEST(Routines, EndWithTheirOwnerAndRunTheirCleanup) {
  auto e = makeEngine();
  auto* obj = e->world().create("O");
  auto* o = obj->addComponent<Owner>();
  bool cleaned = false;
  o->startRoutine(forever(cleaned));
  frames(*e, 3);
  // A count of one before the destroy gives the zero at the end its meaning.
  EXPECT_EQ(e->world().scheduler().running(), 1u);
  e->world().destroy(obj);
  e->frame(0.01f);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(e->world().scheduler().running(), 0u);
}

TEST(Routines, WaitsEndingOnAFrameResumeOnThatFrameAt60Fps) {
  // A float wait is a little more or less than its decimal value; one that ends on a
  // frame boundary must still resume on that frame, not on the next.
  struct Case {
    float seconds;
    int startFrame, resumeFrame;
  };
  // The resume frame is the start frame plus the seconds times 60, rounded up: 157 + 0.15 * 60 =
  // 166, while 0.155 * 60 = 9.3 gives frame 10.
  const Case cases[] = {
      {0.15f, 157, 166},  // the splash's hand-over after a 2.6 s logo sound
      {2.6f, 1, 157},    {0.25f, 3, 18},   {0.5f, 10, 40},  {1.25f, 0, 75},
      {0.35f, 20, 41},   {1.f / 60, 5, 6}, {0.155f, 0, 10},  // between two frames: the later one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // A new engine for each case, because the expected frame numbers are absolute and count from
    // its start.
    auto e = makeEngine();
    auto* o = e->world().create("O")->addComponent<Owner>();
    for (int i = 0; i < c.startFrame; ++i) e->frame(1.0 / 60);
    long long resumed = -1;
    o->startRoutine([](float s, long long& at) -> Routine {
      co_await eng::waitSeconds(s);
      at = eng::Time::frameCount();
    }(c.seconds, resumed));
    while (resumed < 0 && eng::Time::frameCount() < c.resumeFrame + 5) e->frame(1.0 / 60);
    // The loop above gives up five frames after the expected one, so a routine that never resumes
    // shows as -1 instead of hanging the test.
    EXPECT_EQ(resumed, c.resumeFrame);
  }
}
