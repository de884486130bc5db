#pragma once
// HTTP GET in the background of the platform, read once per frame by the main loop.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

struct HttpGet {
  std::string url;
  std::size_t maxBytes = std::size_t(20) << 20;  // a body over this fails the request
};

// Where a transfer stands, as one frame sees it.
struct HttpProgress {
  bool done = false;
  float progress = 0;  // 0..1; stays 0 while the body's size is unknown, 1 once done well
  std::size_t received = 0;
  std::string error;  // once done: empty on success, else why (a line for the log)
};

class HttpTransfer {
 public:
  // A transfer still running is cancelled.
  virtual ~HttpTransfer() = default;
  virtual HttpProgress poll() = 0;
  // Once done without an error: the body, handed over once (later calls give nothing).
  virtual std::vector<std::uint8_t> takeBody() = 0;
  // Stops the transfer. When this returns nothing of it runs or stays open any more; one
  // that was not done yet reads as done with the error "cancelled".
  virtual void cancel() = 0;
};

class Http {
 public:
  virtual ~Http() = default;
  // Never null: a request that cannot start is done at its first poll with the reason.
  virtual std::unique_ptr<HttpTransfer> get(const HttpGet& request) = 0;
};

}  // namespace eng
