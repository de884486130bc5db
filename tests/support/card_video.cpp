// sorvik-card-video FOLDER LIST.json...: writes a folder of camera frames (JPEG, by name)
// in which the first cards of each target list come into a hand-held view one after
// another, stay a while beside each other and leave again, so that a run with --camera
// on it finds, follows and loses real targets. The soak gives it the unpacked lists.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/card_scenes.h"

namespace fs = std::filesystem;

namespace {

constexpr int CARDS_PER_LIST = 2;
constexpr int FRAMES = 360;  // six seconds at 60 frames a second, looped by the camera
constexpr int STAY = 150;    // frames a card is in view

std::vector<cv::Mat> picturesOf(const fs::path& list) {
  std::vector<cv::Mat> out;
  std::ifstream in(list);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("targets") || !doc["targets"].is_array()) return out;
  for (const auto& t : doc["targets"]) {
    if (int(out.size()) == CARDS_PER_LIST) break;
    if (!t.is_object() || !t.contains("meta") || !t["meta"].is_string()) continue;
    cv::Mat picture = cv::imread((list.parent_path() / t["meta"].get<std::string>()).string(), cv::IMREAD_COLOR);
    if (!picture.empty()) out.push_back(picture);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: sorvik-card-video FOLDER LIST.json...\n";
    return 2;
  }
  std::vector<cv::Mat> pictures;
  for (int i = 2; i < argc; ++i) {
    std::vector<cv::Mat> some = picturesOf(argv[i]);
    if (some.empty()) std::cerr << argv[i] << ": no readable card picture\n";
    pictures.insert(pictures.end(), some.begin(), some.end());
  }
  if (pictures.empty()) return 1;
  cards::SceneSpec spec;
  spec.frameSize = {320, 240};  // small: the sanitizer build tracks it too
  spec.seed = 7;
  spec.noise = 3;
  spec.shake = 1;
  spec.exposure = 0.3;
  spec.jpegQuality = 85;
  const int step = std::max(1, (FRAMES - STAY) / int(pictures.size()));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    cards::SceneCard c;
    c.picture = pictures[i];
    c.target = int(i);
    c.motion.centre = {i % 2 ? 0.05 : -0.05, 0, 0.32};
    c.motion.wobble = {0.01, 0.01, 0.01};
    c.motion.tilt = 15;
    c.motion.tiltWobble = 10;
    c.motion.first = int(i) * step;
    c.motion.last = c.motion.first + STAY;
    spec.cards.push_back(c);
  }
  const cards::SceneRenderer scene(spec);
  const fs::path folder = argv[1];
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (int f = 0; f < FRAMES; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.jpg", f);
    if (!cv::imwrite((folder / name).string(), scene.render(f).image)) {
      std::cerr << (folder / name).string() << ": cannot be written\n";
      return 1;
    }
  }
  std::cout << folder.string() << ": " << FRAMES << " frames of " << pictures.size() << " cards\n";
  return 0;
}
