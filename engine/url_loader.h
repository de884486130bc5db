// Loads an address, polled once per frame: "file:///" addresses of the device's own files
// (inside the device root or the resources) and, through the platform's HTTP service,
// http and https. One request type for both, so a screen polls a file and a download
// alike. A local file is read at once: a frame's worth of work, and the same in every
// run, which a read in the background would not be on a virtual clock. A download is
// brought up to date at the start of each frame, so a frame sees one state throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/services/http.h"

namespace eng {

class Engine;

class UrlRequest {
 public:
  static constexpr std::size_t DEFAULT_MAX_BYTES = std::size_t(20) << 20;
  // Starts a GET of `url` in the engine that runs; never null. A body over `maxBytes` fails
  // the request.
  static std::shared_ptr<UrlRequest> get(const std::string& url, std::size_t maxBytes = DEFAULT_MAX_BYTES);
  // The same in `engine` (null: none, which loads nothing).
  static std::shared_ptr<UrlRequest> get(Engine* engine, const std::string& url,
                                         std::size_t maxBytes = DEFAULT_MAX_BYTES);
  ~UrlRequest();  // a download still running stops

  const std::string& url() const { return url_; }
  bool isDone() const { return done_; }
  float progress() const { return done_ && result_.error.empty() ? 1.f : progress_; }
  // Once done: empty on success, else why.
  const std::string& error() const { return result_.error; }
  const std::vector<std::uint8_t>& bytes() const { return result_.bytes; }
  // Once done: the body as a picture (PNG or JPEG), null when it is none.
  const std::shared_ptr<Texture>& texture() const;
  // Stops a download and lets go of its body; a request not done yet reads as done with
  // the error "cancelled".
  void dispose();

  struct Result {
    std::string error;
    std::vector<std::uint8_t> bytes;
  };

 private:
  friend class Downloads;
  explicit UrlRequest(std::string url) : url_(std::move(url)) {}
  void finish(Result r);
  void poll();

  std::string url_;
  Result result_;
  bool done_ = false;
  float progress_ = 0;
  std::unique_ptr<HttpTransfer> transfer_;
  mutable std::optional<std::shared_ptr<Texture>> texture_;  // decoded at the first ask
};

// One engine's downloads still running, brought up to date once per frame.
class Downloads {
 public:
  void add(std::weak_ptr<UrlRequest> r) { running_.push_back(std::move(r)); }
  void pollAll();
  std::size_t size() const { return running_.size(); }

 private:
  std::vector<std::weak_ptr<UrlRequest>> running_;
};

}  // namespace eng
