// Http on the browser's fetch: the request runs in the browser's own network stack and
// poll() reads where it stands, so nothing waits on the frame loop. As the desktop's
// libcurl service: only http and https addresses, redirects followed to https only, the
// wait for an answer and a stall (nothing received for `stallTime`) time out, the body is
// capped, an error status fails; cancel() aborts the fetch (AbortController) at once.
// The browser sets the user agent, the certificates and the cross-origin rules: a server
// that does not allow the page's origin reads as no connection, as the browser says.
#pragma once

#include <chrono>

#include "engine/services/http.h"

namespace web {

struct HttpConfig {
  std::chrono::milliseconds answerTimeout{15000};  // until the status and headers are in
  std::chrono::seconds stallTime{20};
};

class Http final : public eng::Http {
 public:
  explicit Http(HttpConfig config = {}) : config_(config) {}
  std::unique_ptr<eng::HttpTransfer> get(const eng::HttpGet& request) override;
  // Fetches of this page still at work (counted out when they end or are cancelled).
  static int running();

 private:
  HttpConfig config_;
};

}  // namespace web
