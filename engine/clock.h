// The local wall-clock time, in the device's time zone, for what screens name after it
// (photos). Headless runs give it a fixed start and count their virtual seconds from it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace eng {

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const LocalTime&) const = default;
};

class LocalClock {
 public:
  // From the engine that runs: its own source (Engine::setLocalClock), else the system's
  // clock and time zone.
  static LocalTime now();

 private:
  static const std::function<LocalTime()>& source();  // engine.cpp
};

// `start` moved on by whole `seconds`, with the calendar's carries.
LocalTime addSeconds(const LocalTime& start, double seconds);
// "YYYY-MM-DDTHH:MM:SS" (a space for the T also serves); nullopt for anything else.
std::optional<LocalTime> parseLocalTime(const std::string& text);

}  // namespace eng
