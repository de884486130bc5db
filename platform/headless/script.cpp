#include "platform/headless/script.h"

#include <fstream>
#include <sstream>

namespace headless {

namespace {
const char* const kActions[] = {"tap",   "press", "release", "drag",   "pinch",   "key",   "focus",
                                "pause", "dump",  "quit",    "answer", "webview", "target"};

bool known(const nlohmann::json& j, std::string* which) {
  int n = 0;
  for (const char* a : kActions)
    if (j.contains(a)) {
      ++n;
      *which = a;
    }
  return n == 1;
}
}  // namespace

std::optional<std::vector<ScriptLine>> parseScript(const std::string& text, std::string* error) {
  std::vector<ScriptLine> lines;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto fail = [&](const std::string& why) {
      *error = "script line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(line);
    } catch (const nlohmann::json::parse_error& e) {
      return fail(e.what());
    }
    if (!j.is_object()) return fail("each line must be a JSON object");
    std::string action;
    if (!known(j, &action))
      return fail(
          "needs exactly one action (tap, press, release, drag, pinch, key, focus, pause, dump, quit, answer, "
          "webview, target)");
    if (action == "target") {
      const auto& t = j["target"];
      if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || !t.contains("found") ||
          !t["found"].is_boolean())
        return fail("a target line is {\"target\": {\"name\": NAME, \"found\": true|false}}");
    }
    double at = 0;
    if (auto it = j.find("at"); it != j.end()) {
      if (!it->is_number() || it->get<double>() < 0) return fail("\"at\" must be a time in seconds");
      at = it->get<double>();
    } else if (action != "answer") {
      return fail("needs \"at\"");
    }
    lines.push_back({at, std::move(j), number});
  }
  return lines;
}

std::optional<std::vector<ScriptLine>> readScript(const std::string& file, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read script " + file;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  auto r = parseScript(ss.str(), error);
  if (!r) *error = file + ": " + *error;
  return r;
}

}  // namespace headless
