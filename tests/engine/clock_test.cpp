// The local clock's text form and calendar arithmetic, which photo names are made of, and
// an engine's own source of it.
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"

namespace {

TEST(LocalClock, ParsesTimesAndCarriesAcrossTheCalendar) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"2025-03-02T09:05:07", true},  {"2024-01-31 23:59:59", true},   {"2024-02-29T12:00:00", true},
                        {"2025-02-29T12:00:00", false}, {"2024-13-01T00:00:00", false},  {"2024-01-01T24:00:00", false},
                        {"2024-01-01T00:00", false},    {"2024-01-01T00:00:00Z", false}, {"", false}};
  // Either T or a space may part date and time, but seconds are required and nothing may follow
  // them. 29 February passes in leap year 2024 and fails in 2025.
  for (const Case& c : cases) EXPECT_EQ(eng::parseLocalTime(c.text).has_value(), c.valid) << c.text;
  const auto t = *eng::parseLocalTime("2024-12-31T23:59:58");
  // The fraction is dropped before the carry: 58 + 2 seconds reaches midnight and rolls over the
  // year, where rounding 2.9 up would give second 1.
  EXPECT_EQ(eng::addSeconds(t, 2.9), (eng::LocalTime{2025, 1, 1, 0, 0, 0}));
  EXPECT_EQ(eng::addSeconds(*eng::parseLocalTime("2024-02-28T23:00:00"), 3600), (eng::LocalTime{2024, 2, 29, 0, 0, 0}));
}

TEST(LocalClock, AnEnginesSourceReplacesTheSystemClock) {
  eng::Engine engine{eng::Engine::Config{}};
  engine.setLocalClock([] { return eng::LocalTime{2030, 6, 1, 8, 0, 0}; });
  EXPECT_EQ(eng::LocalClock::now(), (eng::LocalTime{2030, 6, 1, 8, 0, 0}));
  // A null source brings the system clock back, so only a lower bound on the year can be checked.
  engine.setLocalClock(nullptr);
  EXPECT_GE(eng::LocalClock::now().year, 2024);
}

}  // namespace
