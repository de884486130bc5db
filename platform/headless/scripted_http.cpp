/*
 * Serves GET requests from the script's answers instead of a network. ScriptedHttp::get looks up
 * the answer and builds a transfer from it, and the transfer's constructor settles at once how it
 * will end: with bytes in memory or with a failure text. poll() then only reveals that outcome as
 * engine time passes, and takeBody() hands the bytes over once poll() has reported the end.
 */
#include "platform/headless/scripted_http.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/time.h"
#include "engine/trace.h"

namespace headless {
using nlohmann::json;

namespace {

class ScriptedTransfer final : public eng::HttpTransfer {
 public:
  ScriptedTransfer(const eng::HttpGet& request, const json& answer);
  eng::HttpProgress poll() override;
  std::vector<std::uint8_t> takeBody() override;
  void cancel() override;

 private:
  std::size_t cap_;
  double start_ = eng::Time::time();
  double seconds_ = 0;
  std::vector<std::uint8_t> body_;
  std::string failure_;  // what the transfer ends with; empty for a good body
  eng::HttpProgress last_;
};

ScriptedTransfer::ScriptedTransfer(const eng::HttpGet& request, const json& answer) : cap_(request.maxBytes) {
  if (!answer.is_object()) {
    failure_ = "no connection: no answer for " + request.url;
    return;
  }
  if (auto s = answer.find("seconds"); s != answer.end() && s->is_number()) seconds_ = std::max(0.0, s->get<double>());
  // The first match decides: an error beats a status, and a status outside 200 to 299 beats a
  // file. A 2xx status falls through, so {"status":200,"file":PATH} still delivers the file. With
  // none of the three the transfer succeeds with an empty body.
  if (auto e = answer.find("error"); e != answer.end()) {
    failure_ = e->is_string() ? e->get<std::string>() : e->dump();
  } else if (auto st = answer.find("status");
             st != answer.end() && !(st->is_number_integer() && *st >= 200 && *st < 300)) {
    failure_ = "HTTP status " + st->dump();
  } else if (auto f = answer.find("file"); f != answer.end() && f->is_string()) {
    std::ifstream in(f->get<std::string>(), std::ios::binary);
    if (in) body_.assign(std::istreambuf_iterator<char>(in), {});
    else failure_ = "no connection: cannot read " + f->get<std::string>();
  }
}

eng::HttpProgress ScriptedTransfer::poll() {
  if (last_.done) return last_;
  // The share of the delay that has passed; no delay counts as all of it, which also avoids
  // dividing by zero. A 1000-byte body over 4 seconds shows 250 bytes after 1 second.
  const double f = seconds_ <= 0 ? 1.0 : std::clamp((eng::Time::time() - start_) / seconds_, 0.0, 1.0);
  last_.received = std::size_t(std::floor(double(body_.size()) * f));
  last_.progress = body_.empty() ? 0.f : float(f);
  // A body of exactly cap_ bytes passes. This test comes before the one for the end, so a body
  // that is too large fails even when all of it arrives in one poll.
  if (last_.received > cap_) {
    last_ = {true, last_.progress, last_.received, "body over the cap of " + std::to_string(cap_) + " bytes"};
  } else if (f >= 1) {
    last_.done = true;
    last_.error = failure_;
    if (failure_.empty()) last_.progress = 1;
  }
  if (last_.done && !last_.error.empty()) body_.clear();
  return last_;
}

std::vector<std::uint8_t> ScriptedTransfer::takeBody() {
  // Before the end this gives nothing and keeps the bytes. Afterwards they are moved out, so a
  // second call returns an empty body.
  if (!last_.done) return {};
  return std::exchange(body_, {});
}

void ScriptedTransfer::cancel() {
  // A finished transfer keeps its result, and its body can still be taken.
  if (last_.done) return;
  last_ = {true, last_.progress, last_.received, "cancelled"};
  body_.clear();
}

}  // namespace

std::unique_ptr<eng::HttpTransfer> ScriptedHttp::get(const eng::HttpGet& request) {
  eng::trace::emit("http", {{"url", request.url}});
  const json& all = answers_.all();
  // Stays null when neither the address nor "*" matches, which the transfer's constructor turns
  // into the "no connection" failure.
  json answer;
  if (auto h = all.find("http"); h != all.end() && h->is_object()) {
    if (auto a = h->find(request.url); a != h->end()) answer = *a;
    else if (auto any = h->find("*"); any != h->end()) answer = *any;
  }
  return std::make_unique<ScriptedTransfer>(request, answer);
}

}  // namespace headless
