// sorvik-card-clip CARD.jpg FOLDER [--y4m FILE] [--size WxH]: a camera clip of one printed
// card, held in view from the first frame, swaying and tilting, then sliding out across the
// right edge, gone for a second and held up again. It is written as a folder of JPEG frames
// (for `sorvik-cards track`, native and WebAssembly) and, with --y4m, as the YUV4MPEG2 video
// that chromium's fake camera plays in a loop. Made at test time from the shipped card.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/card_scenes.h"

namespace fs = std::filesystem;

namespace {

constexpr int FRAMES = 300;  // ten seconds at 30 frames a second
constexpr int HELD_UNTIL = 179, GONE_FROM = 210, BACK_FROM = 240;

cards::SceneSpec clipOf(const cv::Mat& picture, cv::Size size) {
  cards::SceneSpec spec;
  spec.frameSize = size;
  spec.seed = 11;
  spec.noise = 2;
  spec.shake = 1;
  spec.exposure = 0.3;
  spec.jpegQuality = 85;
  cards::SceneCard held;
  held.picture = picture;
  held.motion.centre = {0, 0, 0.30};
  held.motion.wobble = {0.02, 0.012, 0.02};
  held.motion.tilt = 20;
  held.motion.tiltWobble = 20;
  held.motion.rollSpeed = 0.1;
  held.motion.last = HELD_UNTIL;
  // slides out to the right from where the hand held it
  cards::SceneCard leaving = held;
  const cards::Pose at = cards::poseAt(held.motion, HELD_UNTIL + 1);
  const cv::Vec3d velocity{0.008, 0, 0};
  leaving.motion.centre = at.translation - velocity * double(HELD_UNTIL + 1);
  leaving.motion.velocity = velocity;
  leaving.motion.wobble = {0, 0, 0};
  leaving.motion.tilt =
      held.motion.tilt +
      held.motion.tiltWobble * std::sin(2 * M_PI * (HELD_UNTIL + 1) / held.motion.wobblePeriod * 0.8 + 0.5);
  leaving.motion.tiltWobble = 0;
  leaving.motion.roll = held.motion.rollSpeed * (HELD_UNTIL + 1);
  leaving.motion.rollSpeed = 0;
  leaving.motion.first = HELD_UNTIL + 1;
  leaving.motion.last = GONE_FROM - 1;
  cards::SceneCard back = held;
  back.motion.centre = {-0.01, 0.005, 0.28};
  back.motion.tilt = 10;
  back.motion.tiltWobble = 10;
  back.motion.first = BACK_FROM;
  back.motion.last = 1 << 30;
  spec.cards = {held, leaving, back};
  return spec;
}

// 4:2:0 planes of a BGR frame, as the fake camera reads them.
bool writeY4mFrame(std::ofstream& out, const cv::Mat& bgr) {
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  out << "FRAME\n";
  out.write(reinterpret_cast<const char*>(yuv.data), std::streamsize(yuv.total() * yuv.elemSize()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: sorvik-card-clip CARD.jpg FOLDER [--y4m FILE] [--size WxH]\n";
    return 2;
  }
  fs::path y4m;
  cv::Size size{640, 480};
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "sorvik-card-clip: " << arg << " needs a value\n";
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--y4m") {
      y4m = value;
    } else if (arg == "--size") {
      int w = 0, h = 0;
      char x = 0, rest = 0;
      // the 4:2:0 planes want even sides
      if (std::sscanf(value.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 64 || h < 64 || w > 4096 ||
          h > 4096 || w % 2 || h % 2) {
        std::cerr << "sorvik-card-clip: --size wants WxH, even sides from 64 to 4096, not " << value << "\n";
        return 2;
      }
      size = {w, h};
    } else {
      std::cerr << "sorvik-card-clip: unknown option " << arg << "\n";
      return 2;
    }
  }
  const cv::Mat picture = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (picture.empty()) {
    std::cerr << argv[1] << ": no readable card picture\n";
    return 1;
  }
  const cards::SceneRenderer scene(clipOf(picture, size));
  const fs::path folder = argv[2];
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::ofstream video;
  if (!y4m.empty()) {
    video.open(y4m, std::ios::binary | std::ios::trunc);
    video << "YUV4MPEG2 W" << size.width << " H" << size.height << " F30:1 Ip A1:1 C420jpeg\n";
    if (!video) {
      std::cerr << y4m.string() << ": cannot be written\n";
      return 1;
    }
  }
  for (int f = 0; f < FRAMES; ++f) {
    const cv::Mat image = scene.render(f).image;
    char name[16];
    std::snprintf(name, sizeof name, "%04d.jpg", f);
    if (!cv::imwrite((folder / name).string(), image, {cv::IMWRITE_JPEG_QUALITY, 92})) {
      std::cerr << (folder / name).string() << ": cannot be written\n";
      return 1;
    }
    if (video.is_open() && !writeY4mFrame(video, image)) {
      std::cerr << y4m.string() << ": cannot be written\n";
      return 1;
    }
  }
  if (video.is_open()) video.close();
  if (!y4m.empty() && video.fail()) {
    std::cerr << y4m.string() << ": cannot be written\n";
    return 1;
  }
  std::cout << folder.string() << ": " << FRAMES << " frames of " << size.width << "x" << size.height << "\n";
  return 0;
}
