/*
 * Supplies local calendar time from a replaceable source or the system clock, moves such a time by
 * seconds, and parses it from text. The conversions pass through std::tm and fromTm turns the
 * result back. Parsing relies on addSeconds to find dates the calendar lacks.
 */
#include "engine/clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace eng {

namespace {
// std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
LocalTime fromTm(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}
}  // namespace

LocalTime LocalClock::now() {
  if (const auto& source = LocalClock::source()) return source();
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return fromTm(local);
}

LocalTime addSeconds(const LocalTime& start, double seconds) {
  // Calendar arithmetic in UTC, where no day has a gap or a repeat.
  std::tm t{};
  t.tm_year = start.year - 1900;
  t.tm_mon = start.month - 1;
  t.tm_mday = start.day;
  t.tm_hour = start.hour;
  t.tm_min = start.minute;
  t.tm_sec = start.second;
  // The floor rounds down, so 1.9 adds 1 second and -0.5 takes one away.
  const std::time_t moved = timegm(&t) + std::time_t(std::floor(seconds));
  std::tm out{};
  gmtime_r(&moved, &out);
  return fromTm(out);
}

std::optional<LocalTime> parseLocalTime(const std::string& text) {
  LocalTime t;
  char sep = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &t.year, &t.month, &t.day, &sep, &t.hour, &t.minute,
                  &t.second, &used) != 7 ||
      std::size_t(used) != text.size() || (sep != 'T' && sep != ' '))
    return std::nullopt;
  const bool inRange = t.year >= 1970 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
                       t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
  // 2023-02-31 comes back as 3 March, so it differs and is refused.
  if (!inRange || addSeconds(t, 0) != t) return std::nullopt;  // 31 February and the like
  return t;
}

}  // namespace eng
