#pragma once
// Http on libcurl. Each GET runs on a thread of its own over a multi handle, so that a
// cancel wakes it at once and waits until it has closed its connection and ended; a name
// lookup still in progress is not waited for (libcurl's resolver thread ends on its own).
// TLS is verified (peer and host name) against the system's certificates, or `caFile`;
// redirects are followed to https addresses only; the connect (TLS handshake included)
// and a stall (nothing received for `stallTime`, or under `stallBytesPerSecond` on
// average over that long) time out; the body is capped.

#include <chrono>
#include <string>

#include "engine/services/http.h"

namespace platform {

struct CurlHttpConfig {
  std::string caFile;  // empty: the system's certificate store
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::seconds stallTime{20};
  long stallBytesPerSecond = 1;
  long maxRedirects = 5;
  std::string userAgent = "Sorvik";
};

class CurlHttp final : public eng::Http {
 public:
  explicit CurlHttp(CurlHttpConfig config = {});
  std::unique_ptr<eng::HttpTransfer> get(const eng::HttpGet& request) override;
  // Transfers of this process still at work: counted out as their connection closes,
  // before they show done (their threads end just after).
  static int running();

 private:
  CurlHttpConfig config_;
};

}  // namespace platform
