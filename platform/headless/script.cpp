/*
 * Says what a script line may hold and turns script text into checked lines. Two tables carry the
 * rules, lineKinds() for actions and answerKinds() for the device's answers, and both describe
 * values as nested Fields that check() walks beside the JSON. readScript() loads a file and hands
 * its text to parseScript(), which passes each line that is neither blank nor a comment through
 * checkLine() and stops at the first bad one. Checks return a reason, or nothing when the value is
 * good. randomAnswer() draws from the same answer table, so a kind added there can also turn up in
 * random runs.
 */
#include "platform/headless/script.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/input.h"

namespace headless {

using nlohmann::json;
using Reason = std::optional<std::string>;

namespace {

// Used for making random answers only: checkAnswer() does not compare names with this list, so a
// script may answer for other permissions too.
const std::vector<std::string> permissionNames = {"android.permission.CAMERA",
                                                  "android.permission.WRITE_EXTERNAL_STORAGE"};
// "unknown" stands for any other result a device may give.
const std::vector<std::string> permissionAnswers = {"granted", "denied", "should_ask", "unknown"};

// A JSON value built in code can hold an infinity or NaN and still count as a number, so the type
// test alone is not enough.
bool finiteNumber(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool isPoint(const json& v) {
  if (!v.is_array() || v.size() != 2) return false;
  // The limit holds in both directions. Negative values pass, which a drag's "by" needs in order
  // to go left or to lower y.
  for (const json& c : v)
    if (!finiteNumber(c) || std::fabs(c.get<double>()) > maxPixels) return false;
  return true;
}

// The text completes a sentence of the form "x" must be ..., and has to agree with what fits()
// accepts for the same shape.
std::string describe(Shape shape) {
  switch (shape) {
    case Shape::Seconds: return "a time in seconds (a number, at least 0)";
    case Shape::Count: return "a whole number of frames from 1 to " + std::to_string(maxFrames);
    // The limit is written out here while fits() compares with maxPixels, so a change of that
    // constant must be carried into this text.
    case Shape::Distance: return "a distance in pixels (a number from 0 to 1000000)";
    case Shape::Flag: return "true or false";
    case Shape::True: return "true";
    case Shape::Text: return "a text";
    case Shape::AnyText: return "a text";
    case Shape::Whole: return "a whole number";
    case Shape::KeyName: return "a key name (Escape, Back, Space, Enter, Left, Right, Up, Down, F1, F2, F12, ...)";
    case Shape::Point: return "[x, y] in pixels";
    case Shape::Target: return "an object name or path, or [x, y] in pixels";
    case Shape::Object: return "an object";
  }
  return "?";
}

// Looks at the value's own type and range only; the members of an object are left to check().
bool fits(Shape shape, const json& v) {
  switch (shape) {
    case Shape::Seconds: return finiteNumber(v) && v.get<double>() >= 0;
    // The value must be written as an integer: 5 passes, 5.0 does not.
    case Shape::Count: return v.is_number_integer() && v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= maxFrames;
    case Shape::Distance: return finiteNumber(v) && v.get<double>() >= 0 && v.get<double>() <= maxPixels;
    case Shape::Flag: return v.is_boolean();
    case Shape::True: return v.is_boolean() && v.get<bool>();
    case Shape::Text: return v.is_string() && !v.get_ref<const std::string&>().empty();
    case Shape::AnyText: return v.is_string();
    case Shape::Whole: return v.is_number_integer();
    // Key::Other counts as an unknown name, so a misspelt key is refused here and keyLine() does
    // not have to handle it.
    case Shape::KeyName: return v.is_string() && eng::keyFromName(v.get<std::string>()) != eng::Key::Other;
    case Shape::Point: return isPoint(v);
    case Shape::Target: return fits(Shape::Text, v) || isPoint(v);
    case Shape::Object: return v.is_object();
  }
  return false;
}

// `where` names the value for the reason ("drag.frames").
Reason check(const Field& field, const json& v, const std::string& where) {
  // Comes first because the lookups below need v to be an object.
  if (!fits(field.shape, v)) return "\"" + where + "\" must be " + describe(field.shape);
  // An object shape with no listed fields takes any object. The "answer" action relies on this and
  // leaves its contents to its rule, checkAnswers().
  if (field.shape != Shape::Object || field.fields.empty()) return std::nullopt;
  for (const Field& f : field.fields)
    if (f.required && !v.contains(f.name)) return "\"" + where + "\" needs \"" + f.name + "\"";
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto f = std::find_if(field.fields.begin(), field.fields.end(), [&](const Field& x) { return x.name == it.key(); });
    // Unknown fields are refused, so that a misspelt optional field is reported and not silently
    // left at its default.
    if (f == field.fields.end()) return "\"" + where + "\" has no field \"" + it.key() + "\"";
    // The path grows with the depth, so a bad frame count in a drag is reported as "drag.frames".
    if (Reason r = check(*f, it.value(), where + "." + it.key())) return r;
  }
  return std::nullopt;
}

// One answer (of one name, for a kind answered per name).
Reason checkOne(const AnswerKind& kind, const json& v, const std::string& where) {
  if (!kind.fields.empty()) {
    // The kind's fields are wrapped in a temporary object field so that check() can do the work. A
    // wrong flag then reads: answer "webview.available" must be true or false.
    Reason r = check(Field{where, Shape::Object, false, kind.fields}, v, where);
    return r ? "answer " + *r : r;
  }
  // A value that is not a string falls through to the same message as an unknown choice.
  if (v.is_string() && std::find(kind.choices.begin(), kind.choices.end(), v.get<std::string>()) != kind.choices.end())
    return std::nullopt;
  std::string choices;
  for (const std::string& c : kind.choices) choices += (choices.empty() ? "\"" : ", \"") + c + "\"";
  return "answer \"" + where + "\" must be one of " + choices;
}

Reason checkAnswer(const AnswerKind& kind, const json& v) {
  if (!kind.perName) return checkOne(kind, v, kind.key);
  if (!v.is_object()) return "answer \"" + kind.key + "\" must be an object of names and answers";
  // The name passed on closes and reopens the quotes that checkOne() puts around it, so the
  // message reads: answer "permissions" for "some.name" must be one of ...
  for (auto it = v.begin(); it != v.end(); ++it)
    if (Reason r = checkOne(kind, it.value(), kind.key + "\" for \"" + it.key())) return r;
  return std::nullopt;
}

// An empty object passes and changes nothing when merged. A null is refused at whatever depth a
// kind is checked, so a script cannot use the merge to remove an earlier answer, only to replace
// it.
Reason checkAnswers(const json& answers) {
  if (!answers.is_object()) return std::string("\"answer\" must be an object of answers");
  for (auto it = answers.begin(); it != answers.end(); ++it) {
    const auto& kinds = answerKinds();
    auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const AnswerKind& k) { return k.key == it.key(); });
    if (kind == kinds.end()) return "no answer kind \"" + it.key() + "\"";
    if (Reason r = checkAnswer(*kind, it.value())) return r;
  }
  return std::nullopt;
}

// Covers what the field table cannot express. A drag with neither field is allowed and holds its
// starting point.
Reason dragRule(const json& drag) {
  if (drag.contains("to") && drag.contains("by")) return std::string("\"drag\" takes \"to\" or \"by\", not both");
  return std::nullopt;
}

// What the monkey answers HTTP requests with: a failure, a status, or a body that is not there.
json randomHttp(std::mt19937_64& random) {
  static const char* const errors[] = {"no connection: monkey", "timed out: monkey", "cut short: monkey"};
  json answer;
  switch (random() % 3) {
    case 0: answer = {{"error", errors[random() % 3]}}; break;
    case 1: answer = {{"status", random() % 2 ? 404 : 500}}; break;
    default: answer = {{"file", "no-such-picture.jpg"}};
  }
  // Half of the answers carry a delay of 0, 1, 2 or 3 seconds; the others leave the field out.
  if (random() % 2) answer["seconds"] = double(random() % 4);
  return {{"*", answer}};
}

Reason webViewRule(const json& event) {
  // check() has already refused unknown fields, so counting is enough to make sure that exactly
  // one of the four is there.
  if (event.size() != 1)
    return std::string("\"webview\" takes one of \"loaded\", \"message\", \"error\" and \"download\"");
  return std::nullopt;
}

std::string actionNames() {
  std::string names;
  // Built from the table, so the message names a new action without being edited.
  for (const LineKind& k : lineKinds()) names += (names.empty() ? "" : ", ") + k.action.name;
  return names;
}

}  // namespace

namespace {
Field value(std::string name, Shape shape, bool required = false) {
  return Field{std::move(name), shape, required, {}};
}
Field object(std::string name, std::vector<Field> fields) {
  return Field{std::move(name), Shape::Object, false, std::move(fields)};
}
using Rule = std::function<Reason(const json&)>;
// Lines made here need an "at"; the one untimed kind, "answer", is spelled out in full in the
// table.
LineKind line(Field action, bool touch = false, Rule rule = {}) {
  return LineKind{std::move(action), touch, false, std::move(rule)};
}
AnswerKind choice(std::string key, std::vector<std::string> choices) {
  return AnswerKind{std::move(key), std::move(choices), false, {}, {}, {}};
}
AnswerKind choicePerName(std::string key, std::vector<std::string> choices, std::vector<std::string> names) {
  return AnswerKind{std::move(key), std::move(choices), true, std::move(names), {}, {}};
}
AnswerKind fieldsOf(std::string key, std::vector<Field> fields) {
  return AnswerKind{std::move(key), {}, false, {}, std::move(fields), {}};
}
// Such a kind has no list of names to draw from, so it brings its own generator for
// randomAnswer().
AnswerKind fieldsPerName(std::string key, std::vector<Field> fields, std::function<json(std::mt19937_64&)> random) {
  return AnswerKind{std::move(key), {}, true, {}, std::move(fields), std::move(random)};
}
}  // namespace

// Built on the first call and kept for the program's life, so pointers to its entries, like the
// one checkLine() holds, stay valid. An action's name is also its key in the line, so no two
// entries may share one.
const std::vector<LineKind>& lineKinds() {
  static const std::vector<LineKind> kinds = {
      line(value("tap", Shape::Target), true),
      line(value("press", Shape::Target), true),
      line(value("release", Shape::Target), true),
      line(object("drag", {value("from", Shape::Target, true), value("to", Shape::Target), value("by", Shape::Point),
                           value("frames", Shape::Count)}),
           true, dragRule),
      line(object("pinch", {value("center", Shape::Point, true), value("from", Shape::Distance),
                            value("to", Shape::Distance), value("frames", Shape::Count)})),
      line(value("key", Shape::KeyName)),
      line(value("focus", Shape::Flag)),
      line(value("pause", Shape::Flag)),
      line(value("dump", Shape::Text)),
      line(value("quit", Shape::True)),
      // What the page in the web view does.
      line(object("webview", {value("loaded", Shape::Text), value("message", Shape::AnyText),
                              value("error", Shape::AnyText), value("download", Shape::Text)}),
           false, webViewRule),
      // The scripted tracker sees a card come or go.
      line(object("target", {value("name", Shape::Text, true), value("found", Shape::Flag, true)})),
      LineKind{object("answer", {}), false, true, checkAnswers},
  };
  return kinds;
}

// randomAnswer() picks by position, so adding or moving an entry changes which answers a given
// seed leads to.
const std::vector<AnswerKind>& answerKinds() {
  static const std::vector<AnswerKind> kinds = {
      // "back" presses the back key on the dialog.
      choice("dialog", {"positive", "negative", "neutral", "back"}),
      choicePerName("permissions", permissionAnswers, permissionNames),
      choicePerName("permission_state", permissionAnswers, permissionNames),
      // What the user sets on the app's settings page when the app opens it.
      choicePerName("settings", permissionAnswers, permissionNames),
      fieldsOf("webview", {value("available", Shape::Flag)}),
      // What the gallery reports of its permission, and answers when asked for it.
      choice("gallery_permission", permissionAnswers),
      choice("gallery_request", permissionAnswers),
      // HTTP GETs by address ("*": any other).
      fieldsPerName("http",
                    {value("file", Shape::AnyText), value("seconds", Shape::Seconds), value("status", Shape::Whole),
                     value("error", Shape::AnyText)},
                    randomHttp),
  };
  return kinds;
}

std::optional<std::string> checkLine(const json& line) {
  if (!line.is_object()) return std::string("each line must be a JSON object");
  const LineKind* kind = nullptr;
  // The whole table is searched even after a match, so that a line with both "tap" and "key" is
  // refused and not read as whichever comes first.
  for (const LineKind& k : lineKinds())
    if (line.contains(k.action.name)) {
      if (kind) return "one action per line: both \"" + kind->action.name + "\" and \"" + k.action.name + "\"";
      kind = &k;
    }
  if (!kind) return "needs exactly one action (" + actionNames() + ")";
  for (auto it = line.begin(); it != line.end(); ++it) {
    const std::string& key = it.key();
    if (key == kind->action.name) continue;
    if (key == "at") {
      if (!fits(Shape::Seconds, it.value())) return "\"at\" must be " + describe(Shape::Seconds);
    } else if (key == "mouse" && kind->touch) {
      if (!it.value().is_boolean()) return std::string("\"mouse\" must be true or false");
    } else {
      return "\"" + kind->action.name + "\" lines have no field \"" + key + "\"";
    }
  }
  if (!kind->untimed && !line.contains("at")) return std::string("needs \"at\"");
  // The action is known to be present here, which the lookup in a const object requires.
  const json& value = line[kind->action.name];
  if (Reason r = check(kind->action, value, kind->action.name)) return r;
  // The rule runs last, so it can rely on the value's shape and field names being right.
  return kind->rule ? kind->rule(value) : std::nullopt;
}

json randomAnswer(std::mt19937_64& random) {
  const auto& kinds = answerKinds();
  const AnswerKind& kind = kinds[random() % kinds.size()];
  // Needs a kind with choices, as an empty list would mean a remainder by zero. Kinds with a
  // generator or fields have none and return before it is called.
  auto pick = [&] { return kind.choices[random() % kind.choices.size()]; };
  if (kind.random) return {{kind.key, kind.random(random)}};
  if (!kind.fields.empty()) {
    json object = json::object();
    for (const Field& f : kind.fields)
      if (f.shape == Shape::Flag) object[f.name] = random() % 2 == 0;
    return {{kind.key, object}};
  }
  if (!kind.perName) return {{kind.key, pick()}};
  json byName = json::object();
  // Each name is answered three times in four, so the object may come out partial or empty, and
  // names left out keep their earlier answer once merged.
  for (const std::string& name : kind.names)
    if (random() % 4 != 0) byName[name] = pick();
  return {{kind.key, byName}};
}

std::optional<std::vector<ScriptLine>> parseScript(const std::string& text, std::string* error) {
  std::vector<ScriptLine> lines;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and # comments are counted too, so that the number in a message is the line's
    // place in the file.
    ++number;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    auto fail = [&](const std::string& why) {
      *error = "script line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) return fail("not JSON");
    if (Reason why = checkLine(j)) return fail(*why);
    // Read before the body is moved into the list. Only answers may lack a time, and they get 0.
    const double at = j.contains("at") ? j["at"].get<double>() : 0;
    lines.push_back({at, std::move(j), number});
  }
  return lines;
}

std::optional<std::vector<ScriptLine>> readScript(const std::string& file, std::string* error) {
  std::error_code ec;
  // Tested before opening, so that a folder and a missing file each get their own message.
  if (!std::filesystem::is_regular_file(file, ec)) {
    *error = "cannot read script " + file + ": " + (std::filesystem::exists(file, ec) ? "not a file" : "no such file");
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  if (in) ss << in.rdbuf();
  // Tests the input stream, not ss: copying an empty file sets the fail bit on ss alone, so an
  // empty file is read as a script without lines.
  if (!in || in.bad()) {
    *error = "cannot read script " + file + ": read error";
    return std::nullopt;
  }
  auto r = parseScript(ss.str(), error);
  if (!r) *error = file + ": " + *error;
  return r;
}

}  // namespace headless
