// Automation scripts: JSON lines, each acting at its virtual time `at`. Blank lines and
// lines starting with "#" are skipped.
//
// What each kind of line may hold and what the runner does with it is in one table
// (lineKinds), and what each kind of answer may hold in another (answerKinds); a new line
// or answer kind is one entry there, and every line is checked against them before a run
// starts.
#pragma once

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace headless {

struct ScriptLine {
  double at = 0;
  nlohmann::json body;
  int lineNumber = 0;
};

// What a value of a script line holds.
enum class Shape {
  Seconds,   // a finite number, at least 0
  Count,     // a whole number of frames, 1 to maxFrames
  Distance,  // a finite number of pixels, 0 to maxPixels
  Flag,      // true or false
  True,      // true
  Text,      // a text that is not empty
  AnyText,   // a text, perhaps empty
  Whole,     // a whole number
  KeyName,   // a key the input knows ("Escape", "Enter", ...)
  Point,     // [x, y] in pixels
  Target,    // an object name or path, or a Point
  Object,    // an object with the `fields` below and no others (none listed: any, for the rule)
};

inline constexpr int maxFrames = 100000;
inline constexpr double maxPixels = 1e6;

struct Field {
  std::string name;
  Shape shape;
  bool required = false;
  std::vector<Field> fields;  // of an Object
};

class Runner;

// One kind of line: the action's key, what it holds, and what the runner does with a line
// that passed the checks. Besides the action a line has "at" (needed unless `untimed`)
// and, for touches, "mouse".
struct LineKind {
  Field action;
  bool touch = false;
  bool untimed = false;
  // A rule across the action's fields, if any: the reason when the value breaks it.
  std::function<std::optional<std::string>(const nlohmann::json&)> rule;
  void (Runner::*apply)(const ScriptLine&) = nullptr;
};
const std::vector<LineKind>& lineKinds();
// The kind of a line by its action; null when it has none.
const LineKind* kindOf(const nlohmann::json& line);

// One kind of answer of the scripted services: a choice ("dialog": "positive"), an object
// of `fields` ("webview": {"available": false}), or either of them per name
// ("permissions": {"android.permission.CAMERA": "granted"}, "http": {URL: {"status": 404}};
// any name). `names` are the ones the monkey answers for; `random` makes its answers when
// a kind has fields (else a random true or false for each Flag field).
struct AnswerKind {
  std::string key;
  std::vector<std::string> choices;
  bool perName = false;
  std::vector<std::string> names;
  std::vector<Field> fields;
  std::function<nlohmann::json(std::mt19937_64&)> random;
};
const std::vector<AnswerKind>& answerKinds();

// The reason a line (a parsed JSON value) is not a script line, or nullopt when it is one.
std::optional<std::string> checkLine(const nlohmann::json& line);

// A random answer line body ({"dialog": "negative"}) of a random answer kind.
nlohmann::json randomAnswer(std::mt19937_64& random);

// Reads a script; on a bad line returns nullopt and says which line and why.
std::optional<std::vector<ScriptLine>> readScript(const std::string& file, std::string* error);
std::optional<std::vector<ScriptLine>> parseScript(const std::string& text, std::string* error);

}  // namespace headless
