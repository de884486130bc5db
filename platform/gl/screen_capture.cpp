/*
 * Reads the drawn framebuffer back through GL and saves it as a PNG for each queued request that
 * is due. Requests not yet due move to a fresh list that replaces the queue, so a due request is
 * tried once.
 */
#include "platform/gl/screen_capture.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "engine/log.h"
#include "platform/gl/gl.h"

namespace gl {

eng::decode::Image readFrame(int width, int height) {
  eng::decode::Image img;
  img.width = width;
  img.height = height;
  img.rgba.resize(std::size_t(width) * height * 4);
  std::vector<std::uint8_t> rows(img.rgba.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  const std::size_t stride = std::size_t(width) * 4;
  // With height 3, output row 0 is copied from GL row 2.
  for (int y = 0; y < height; ++y)  // GL reads bottom-up; PNG rows go top-down
    std::copy_n(rows.begin() + std::ptrdiff_t((height - 1 - y) * stride), stride,
                img.rgba.begin() + std::ptrdiff_t(y * stride));
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

void ScreenCaptures::write(long long frame, int width, int height) {
  std::vector<std::pair<std::string, long long>> later;
  for (auto& [file, asked] : asked_) {
    // A request from frame 7 stays queued through write(7) and is served by write(8).
    if (asked >= frame) {
      later.emplace_back(std::move(file), asked);
      continue;
    }
    const eng::decode::Image img = readFrame(width, height);
    // Passing an error code keeps a failed directory creation from throwing into the frame loop.
    std::error_code ec;
    if (auto dir = std::filesystem::path(file).parent_path(); !dir.empty())
      std::filesystem::create_directories(dir, ec);
    std::string err;
    if (!eng::decode::savePng(file, img, &err)) eng::log("screen capture failed: " + err);
  }
  asked_ = std::move(later);
}

}  // namespace gl
