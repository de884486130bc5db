// Automation scripts: JSON lines, each acting at its virtual time `at`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace headless {

struct ScriptLine {
  double at = 0;
  nlohmann::json body;
  int lineNumber = 0;
};

// Reads a script; on a malformed line returns nullopt and says which line and why.
std::optional<std::vector<ScriptLine>> readScript(const std::string& file, std::string* error);
std::optional<std::vector<ScriptLine>> parseScript(const std::string& text, std::string* error);

}  // namespace headless
