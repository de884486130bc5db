// Loads an address, polled once per frame: "file:///" addresses of the device's own files
// (inside the device root or the resources) and, through an HTTP service where the
// platform has one, http and https. One request type for both, so a screen polls a file
// and a download alike. A local file is read at once: a frame's worth of work, and the
// same in every run, which a read in the background would not be on a virtual clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render.h"

namespace eng {

class UrlRequest {
 public:
  // Starts a GET of `url`; never null.
  static std::shared_ptr<UrlRequest> get(const std::string& url);

  const std::string& url() const { return url_; }
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.f : 0.f; }
  // Once done: empty on success, else why.
  const std::string& error() const { return result_.error; }
  const std::vector<std::uint8_t>& bytes() const { return result_.bytes; }
  // Once done: the body as a picture (PNG or JPEG), null when it is none.
  const std::shared_ptr<Texture>& texture() const { return result_.texture; }

  struct Result {
    std::string error;
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<Texture> texture;
  };

 private:
  explicit UrlRequest(std::string url) : url_(std::move(url)) {}
  std::string url_;
  Result result_;
  bool done_ = false;
};

}  // namespace eng
