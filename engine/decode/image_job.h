#pragma once
// A picture decoded beside the frames, for pictures from outside whose decoding may take
// long: the frames go on meanwhile and poll ready(). A job dropped before it is ready
// lets its work finish on its own; the work owns its input and touches nothing else.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/background.h"
#include "engine/decode/image.h"

namespace eng::decode {

class ImageJob {
 public:
  // Decodes `bytes` (PNG or JPEG); `source` names them in the error text.
  static std::shared_ptr<ImageJob> start(Background& background, std::vector<std::uint8_t> bytes, std::string source);

  bool ready() const;
  // Once ready: the picture, or nullopt with error() saying why.
  const std::optional<Image>& image() const;
  const std::string& error() const;

  struct Result {
    std::atomic<bool> ready{false};
    std::optional<Image> image;
    std::string error;
  };

 private:
  explicit ImageJob(std::shared_ptr<Result> r) : result_(std::move(r)) {}
  std::shared_ptr<Result> result_;  // written by the work until `ready`
};

}  // namespace eng::decode
