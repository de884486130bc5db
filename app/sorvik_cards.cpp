// sorvik-cards: the card tracker from the command line, for card designers, testers and
// benchmarks. `track` runs the app's tracker over a video or a folder of frames; `score`
// rates pictures as targets.
#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "platform/opencv/card_score.h"
#include "platform/opencv/opencv_camera.h"
#include "platform/opencv/opencv_image_tracker.h"

namespace {

namespace fs = std::filesystem;

const char* usageText =
    "usage: sorvik-cards track --targets LIST.json --video PATH\n"
    "                          [--camera fx,fy,cx,cy | --camera-intrinsics FILE]\n"
    "                          [--max-tracked N] [--out FILE|-] [--cache DIR]\n"
    "       sorvik-cards score IMAGE... [--against LIST.json] [--cache DIR]\n";

// Returns 2 for a wrong command line, while failures during the work return 1. An empty `why`
// prints the usage text alone.
int usage(const std::string& why) {
  if (!why.empty()) std::cerr << "sorvik-cards: " << why << "\n";
  std::cerr << usageText;
  return 2;
}

// Messages go to standard error because standard output may be carrying the JSON lines.
void say(const std::string& line) { std::cerr << line << "\n"; }

fs::path defaultCache() {
  // A variable that is set but empty counts as unset. With neither variable usable the path stays
  // empty.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return fs::path(x) / "sorvik" / "tracker";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".cache" / "sorvik" / "tracker";
  return {};
}

struct Args {
  std::vector<std::string> positional;
  std::string targets, video, camera, intrinsicsFile, out = "-", against;
  fs::path cache = defaultCache();
  int maxTracked = 6;
};

// Starts at index 2, since argv[1] is the command. Words without a leading "--" are kept in order
// as positional; the others are options that take exactly one value, and a repeated option keeps
// its last value.
std::optional<Args> parse(int argc, char** argv, std::string& error) {
  Args a;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      // Moves the loop's own index on, so the value is not read again as an argument.
      return std::string(argv[++i]);
    };
    if (arg.rfind("--", 0) != 0) {
      a.positional.push_back(arg);
      continue;
    }
    // The value is fetched before the option's name is checked, so an unknown option in last place
    // is reported as needing a value.
    const auto v = value();
    if (!v) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    if (arg == "--targets") a.targets = *v;
    else if (arg == "--video") a.video = *v;
    else if (arg == "--camera") a.camera = *v;
    else if (arg == "--camera-intrinsics") a.intrinsicsFile = *v;
    else if (arg == "--out") a.out = *v;
    else if (arg == "--against") a.against = *v;
    else if (arg == "--cache") a.cache = *v;
    else if (arg == "--max-tracked") {
      try {
        std::size_t used = 0;
        a.maxTracked = std::stoi(*v, &used);
        // stoi stops at the first character that is no digit: "6x" gives 6 with `used` 1 against a
        // size of 2, and is refused. Text without a number and numbers too big for an int throw
        // from stoi itself and end in the same catch.
        if (used != v->size() || a.maxTracked < 0) throw std::invalid_argument(*v);
      } catch (const std::exception&) {
        error = "--max-tracked wants a whole number of at least 0, not " + *v;
        return std::nullopt;
      }
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return a;
}

// "fx,fy,cx,cy" in pixels of the video's frames.
std::optional<eng::CameraIntrinsics> parseCamera(const std::string& text) {
  eng::CameraIntrinsics k;
  char c1 = 0, c2 = 0, c3 = 0;
  std::istringstream in(text);
  // "800,800,320,240" gives fx 800, fy 800, cx 320, cy 240. Each separator is read into its own
  // char, so "800;800,320,240" fails on c1.
  if (!(in >> k.fx >> c1 >> k.fy >> c2 >> k.cx >> c3 >> k.cy) || c1 != ',' || c2 != ',' || c3 != ',' || !(k.fx > 0) ||
      !(k.fy > 0))
    return std::nullopt;
  in >> std::ws;
  // Anything but white space after the fourth number refuses the text: "800,800,320,240,1" leaves
  // ",1" unread.
  if (!in.eof()) return std::nullopt;
  return k;
}

std::string number(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// {"frame":i,"ms":float,"targets":[{"name":"Gajah","corners":[[x,y],[x,y],[x,y],[x,y]]}]}
std::string trackLine(std::int64_t frame, double ms, const std::vector<eng::TrackedTarget>& tracked) {
  std::string line = "{\"frame\":" + std::to_string(frame) + ",\"ms\":" + number(ms, 3) + ",\"targets\":[";
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    if (i) line += ",";
    // dump() adds the quotes and escapes the name, so a quote or backslash in it cannot break the
    // line.
    line += "{\"name\":" + nlohmann::json(tracked[i].name).dump() + ",\"corners\":[";
    for (int c = 0; c < 4; ++c) {
      if (c) line += ",";
      line += "[" + number(tracked[i].corners[c].x, 2) + "," + number(tracked[i].corners[c].y, 2) + "]";
    }
    line += "]}";
  }
  return line + "]}";
}

// The list's pictures, named relative to the list's own folder; none when the list gives
// no targets (the tracker said why).
std::optional<std::vector<platform::OpenCvImageTracker::TargetSpec>> listedTargets(
    platform::OpenCvImageTracker& tracker, const std::string& listPath) {
  const eng::TargetList list = tracker.readTargetList(listPath);
  // A list that reads without error but names no target gives an empty vector instead of none;
  // track then stops because nothing was added.
  if (!list.error.empty()) return std::nullopt;
  std::vector<platform::OpenCvImageTracker::TargetSpec> specs;
  // Pictures resolve against the list's folder and not the working directory: "cards/list.json"
  // with "a.png" gives "cards/a.png". An absolute picture path replaces the folder.
  const fs::path folder = fs::path(listPath).parent_path();
  for (const auto& e : list.targets) specs.push_back({e.name, (folder / e.meta).string(), e.size});
  return specs;
}

// Checks the options, loads the targets, opens the video and only then the output, so that a bad
// list or video does not empty an earlier output file. After that it writes one JSON line per
// frame until the camera gives no more.
int track(const Args& a) {
  if (a.targets.empty()) return usage("track needs --targets LIST.json");
  if (a.video.empty()) return usage("track needs --video PATH");
  std::optional<eng::CameraIntrinsics> intrinsics;
  if (!a.camera.empty() && !a.intrinsicsFile.empty()) return usage("give --camera or --camera-intrinsics, not both");
  if (!a.camera.empty() && !(intrinsics = parseCamera(a.camera)))
    return usage("--camera wants fx,fy,cx,cy with positive focal lengths, not " + a.camera);
  if (!a.intrinsicsFile.empty()) {
    // as the app reads it, lens distortion included; a tool run on a wrong lens is no run
    std::string why;
    intrinsics = platform::readCalibration(a.intrinsicsFile, &why);
    if (!intrinsics) {
      say("sorvik-cards: " + why);
      return 1;
    }
  }
  platform::OpenCvImageTracker tracker({a.cache, 640, say, true});
  const auto specs = listedTargets(tracker, a.targets);
  int added = 0;
  // Each entry of the result is an error text, empty for a target that loaded, so this counts the
  // loaded ones. Some may fail; the run stops only when none loads.
  if (specs)
    for (const auto& error : tracker.addImageTargets(*specs)) added += error.empty();
  if (added == 0) {
    say("sorvik-cards: no target could be loaded from " + a.targets);
    return 1;
  }
  tracker.setMaxTracked(a.maxTracked);
  platform::OpenCvCamera camera({a.video, false, false, 30, "", say});
  if (!camera.error().empty()) return 1;  // the camera said why
  std::ofstream file;
  if (a.out != "-") {
    file.open(a.out, std::ios::trunc);
    if (!file) {
      say("sorvik-cards: cannot write " + a.out);
      return 1;
    }
  }
  std::ostream& out = a.out == "-" ? std::cout : file;
  for (;;) {
    auto frame = camera.frame();
    if (!frame) break;
    // Set inside the loop because the frame's size is known only here. Without either camera
    // option the tracker keeps its own intrinsics.
    if (intrinsics)
      // --camera is in the video's pixels; a calibration file names its own size
      tracker.setIntrinsics(intrinsics->width > 0
                                ? intrinsics->scaledTo(frame->width, frame->height)
                                : eng::CameraIntrinsics{intrinsics->fx, intrinsics->fy, intrinsics->cx, intrinsics->cy,
                                                        frame->width, frame->height});
    tracker.track(frame);
    // The time and the targets are read straight after track(), before the next frame can replace
    // them.
    out << trackLine(frame->index, tracker.lastMilliseconds(), tracker.tracked()) << "\n";
  }
  // Pushes out buffered text first, so that a write that fails late, as on a full disk, shows in
  // the stream's state below.
  out.flush();
  if (!out) {
    say("sorvik-cards: cannot write " + a.out);
    return 1;
  }
  // The loop ends the same way at the end of the video and on a read failure; the camera's error
  // tells them apart. Lines already written stay.
  return camera.error().empty() ? 0 : 1;
}

int score(const Args& a) {
  if (a.positional.empty()) return usage("score needs at least one picture");
  // Used here only to read the --against list; the rating is done by the scorer.
  platform::OpenCvImageTracker tracker({a.cache, 640, say, true});
  std::vector<std::string> others;
  if (!a.against.empty()) {
    // a score against no others would pass for one against the list
    const auto specs = listedTargets(tracker, a.against);
    if (!specs) return 1;
    for (const auto& s : *specs) others.push_back(s.picturePath);
  }
  platform::CardScorer scorer({a.cache, say});
  if (!scorer.setOthers(others)) return 1;
  int failures = 0;
  for (const auto& image : a.positional) {
    const platform::CardScore s = scorer.score(image);
    std::cout << platform::toJsonLine(image, s) << "\n";
    // A picture that fails still gets its output line and the rest are still scored; the failure
    // shows in the exit code.
    failures += !s.error.empty();
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  eng::setLogSink(say);
  // one thread: the documented timings are one core's, and results repeat exactly
  cv::setNumThreads(1);
  if (argc < 2) return usage("");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << usageText;
    return 0;
  }
  std::string error;
  // Options are parsed before the command is recognised, so with both wrong the option is reported
  // first.
  const auto args = parse(argc, argv, error);
  if (!args) return usage(error);
  try {
    if (command == "track") return args->positional.empty() ? track(*args) : usage("track takes no pictures");
    if (command == "score") return score(*args);
  } catch (const std::exception& e) {
    say(std::string("sorvik-cards: ") + e.what());
    return 1;
  }
  return usage("unknown command " + command);
}
