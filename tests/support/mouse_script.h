// The same script with its presses, releases, taps and drags made by the mouse instead of
// a finger: a screen must give the same trace for both.
#pragma once

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace test_support {

inline std::string withMouse(const std::string& script) {
  std::istringstream in(script);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    nlohmann::json j = nlohmann::json::parse(line);
    for (const char* k : {"tap", "press", "release", "drag"})
      if (j.contains(k)) j["mouse"] = true;
    out += j.dump() + "\n";
  }
  return out;
}

}  // namespace test_support
