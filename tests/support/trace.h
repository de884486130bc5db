// A headless run's trace read back for assertions: JSON lines with "t", "frame", "event".
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

// With SORVIK_KEEP_TRACES set to a folder, every trace read back is also copied there,
// named after the running test, so that two builds' runs can be compared line by line.
void keepTrace(const std::string& file);

struct Trace {
  std::vector<nlohmann::json> lines;

  static Trace read(const std::string& file) {
    Trace t;
    keepTrace(file);
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) t.lines.push_back(nlohmann::json::parse(line));
    return t;
  }
  std::vector<nlohmann::json> all(const std::string& event) const {
    std::vector<nlohmann::json> out;
    for (auto& l : lines)
      if (l["event"] == event) out.push_back(l);
    return out;
  }
  std::vector<nlohmann::json> where(const std::string& event, const std::string& key,
                                    const nlohmann::json& value) const {
    std::vector<nlohmann::json> out;
    for (auto& l : lines)
      if (l["event"] == event && l.contains(key) && l[key] == value) out.push_back(l);
    return out;
  }
  // The dump of `object` that a script line at time `at` asked for (it is written in the
  // frame before the one that line waits for).
  nlohmann::json dumpAt(const std::string& object, double at, double frame = 1.0 / 60) const {
    for (auto& l : lines)
      if (l["event"] == "dump" && std::fabs(l["t"].get<double>() + frame - at) < frame / 2 &&
          l["object"].get<std::string>().ends_with(object))
        return l;
    return nlohmann::json();
  }
  // How many log lines contain `text`.
  int logged(const std::string& text) const {
    int n = 0;
    for (auto& l : all("log"))
      if (l["text"].get<std::string>().find(text) != std::string::npos) ++n;
    return n;
  }
  // Time of the first load of that scene, or -1.
  double sceneAt(const std::string& name) const {
    auto s = where("scene", "name", name);
    return s.empty() ? -1 : s[0]["t"].get<double>();
  }
  // Time a label first took that text, or -1.
  double textAt(const std::string& text) const {
    auto s = where("text", "text", text);
    return s.empty() ? -1 : s[0]["t"].get<double>();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& l : all("text")) out.push_back(l["text"]);
    return out;
  }
};

}  // namespace test_support
