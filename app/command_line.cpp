/*
 * Turns the argument list into a filled CommandLine or one reason for refusal. A single pass
 * compares each argument with the flags and special forms first, then looks it up in a table of
 * options that take a value, whose handlers write straight into the result. Checks deep inside a
 * handler give up by throwing, and the parser catches that at one place and turns it into the
 * error text. Rules that span several options wait until the pass is over.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "engine/clock.h"

namespace app {

namespace {

// Carries the reason for a refusal up to parseCommandLine, which catches it by this type alone;
// other exceptions pass through.
struct Bad {
  std::string why;
};

template <class T>
T whole(const std::string& option, const std::string& text, T min, T max) {
  // from_chars stops at the first character it can't use, so the end pointer must reach the end of
  // the text: "12x" reads as 12 but is refused. A number too large for T sets ec.
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || text[0] == '+' || ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
    throw Bad{option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
              text + "\""};
  return v;
}

double seconds(const std::string& option, const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also accepts "inf" and "nan" for a double, hence the isfinite test.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
    throw Bad{option + " takes a number of seconds, at least 0, not \"" + text + "\""};
  return v;
}

void screen(const std::string& text, platform::RunOptions& o) {
  // Splits at the first x: "1280x720" gives 1280 and 720, while "1280x720x2" leaves "720x2" as the
  // height, which whole refuses.
  const auto x = text.find('x');
  if (x == std::string::npos) throw Bad{"--screen takes WIDTHxHEIGHT, not \"" + text + "\""};
  o.width = whole<int>("--screen", text.substr(0, x), 1, 16384);
  o.height = whole<int>("--screen", text.substr(x + 1), 1, 16384);
}

using Take = std::function<void(CommandLine&, const std::string&)>;

// The options that take a value.
const std::map<std::string, Take>& valued() {
  static const std::map<std::string, Take> options = {
      {"--scene", [](CommandLine& c, const std::string& v) { c.run.scene = v; }},
      {"--script", [](CommandLine& c, const std::string& v) { c.run.scriptFile = v; }},
      {"--trace", [](CommandLine& c, const std::string& v) { c.run.traceFile = v; }},
      {"--seed",
       [](CommandLine& c, const std::string& v) {
         c.run.seed = whole<std::uint64_t>("--seed", v, 0, UINT64_MAX);
         // Every 64-bit value is a legal seed, so only this flag can tell a given seed from the
         // default.
         c.seedGiven = true;
       }},
      {"--fps", [](CommandLine& c, const std::string& v) { c.run.fps = whole<int>("--fps", v, 1, 1000); }},
      {"--until", [](CommandLine& c, const std::string& v) { c.run.until = seconds("--until", v); }},
      {"--screen", [](CommandLine& c, const std::string& v) { screen(v, c.run); }},
      // A device root given by hand keeps its caches inside, so that it is all one folder.
      {"--data",
       [](CommandLine& c, const std::string& v) {
         c.run.engine.deviceRoot = v;
         c.run.cacheDir.clear();
       }},
      {"--resources", [](CommandLine& c, const std::string& v) { c.run.engine.resourceRoot = v; }},
      {"--scenes", [](CommandLine& c, const std::string& v) { c.run.engine.scenesDir = v; }},
      {"--streaming", [](CommandLine& c, const std::string& v) { c.streamingAssets = v; }},
      {"--monkey",
       [](CommandLine& c, const std::string& v) { c.monkey = whole<std::int64_t>("--monkey", v, 1, 1000000000); }},
      {"--events", [](CommandLine& c, const std::string& v) { c.eventsDir = v; }},
      {"--camera", [](CommandLine& c, const std::string& v) { c.run.camera = v; }},
      {"--camera-intrinsics", [](CommandLine& c, const std::string& v) { c.run.cameraIntrinsics = v; }},
      {"--clock",
       [](CommandLine& c, const std::string& v) {
         c.run.clock = eng::parseLocalTime(v);
         if (!c.run.clock) throw Bad{"--clock takes YYYY-MM-DDTHH:MM:SS, not \"" + v + "\""};
       }},
  };
  return options;
}

}  // namespace

// Works on its own copy of the defaults, so a refusal halfway leaves the caller's untouched.
// `error` is written only on failure and must not be null.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, CommandLine c, std::string* error) {
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Advances i past the value it returns, so the loop doesn't read it again as an option. A
      // value may itself start with a dash.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Bad{a + " needs a value"};
        return args[++i];
      };
      if (a == "--headless") c.headless = true;
      else if (a == "--fullscreen") c.run.fullscreen = true;
      else if (a == "--help" || a == "-h") c.help = true;
      else if (a == "--permissions") {
        // An empty list still differs from no list, so the bare option counts as given. Words run
        // up to the next argument starting with "-".
        c.permissionWords.emplace();
        while (i + 1 < args.size() && !args[i + 1].starts_with("-")) c.permissionWords->push_back(args[++i]);
      } else if (a == "--screenshot") {
        // Read into a variable first because the evaluation order of function arguments is
        // unspecified, and the seconds must be taken before the file.
        const double t = seconds(a, value());
        c.run.screenshots.emplace_back(t, value());
      } else if (auto it = valued().find(a); it != valued().end()) it->second(c, value());
      else throw Bad{"unknown option " + a};
    }
  } catch (const Bad& bad) {
    *error = bad.why;
    return std::nullopt;
  }
  // Checked after the loop so that the two options may come in either order.
  if (c.monkey && !c.headless) {
    *error = "--monkey runs headless: add --headless";
    return std::nullopt;
  }
  return c;
}

std::string usage(const std::string& program) {
  // "usage: " is seven characters wide, so `more` indents by 7 + 6 + 1 = 14 for "sorvik", lining
  // continuation lines up under the first option.
  const std::string p = program.empty() ? "sorvik" : program, more = "       " + std::string(p.size(), ' ') + " ";
  const std::string lines[] = {
      "usage: " + p + " [--headless] [--scene NAME] [--script FILE] [--trace FILE] [--seed N]",
      more + "[--fps N] [--screen WxH] [--until SECONDS] [--data DIR]",
      more + "[--resources DIR] [--scenes DIR] [--streaming DIR] [--fullscreen]",
      more + "[--camera /dev/videoN|N|VIDEO|FOLDER] [--camera-intrinsics FILE]",
      more + "[--clock YYYY-MM-DDTHH:MM:SS] [--screenshot SECONDS FILE]...",
      "       " + p + " --headless --monkey N [--seed S] [--events DIR] [...]",
      "       " + p + " [--data DIR] --permissions [grant|deny|reset NAME|all]",
  };
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace app
