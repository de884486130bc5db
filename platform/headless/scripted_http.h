// The HTTP service of headless runs, answered by the script on the virtual clock.
#pragma once

#include "engine/services/http.h"
#include "platform/headless/runner.h"

namespace headless {

// {"answer":{"http":{URL:ANSWER}}} answers a GET of URL, and the key "*" any address not
// named. ANSWER is {"file":PATH,"seconds":S}: the body of the file at PATH (relative to
// the current folder) arriving evenly over S virtual seconds (none: at the first poll);
// {"status":N}: that status, a failure unless it is 2xx; or {"error":TEXT}: a failure
// with that text. "seconds" delays the last two as well. A body over the request's cap
// fails as soon as that much has arrived; a GET without an answer fails with "no
// connection". Each GET is an `http` event with its `url`.
class ScriptedHttp final : public eng::Http {
 public:
  explicit ScriptedHttp(const Answers& answers) : answers_(answers) {}
  std::unique_ptr<eng::HttpTransfer> get(const eng::HttpGet& request) override;

 private:
  const Answers& answers_;
};

}  // namespace headless
