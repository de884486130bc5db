/*
 * Downloads over HTTP with libcurl, one thread per transfer, while the caller polls for progress.
 * The constructor sets up the handles and starts run, which drives curl until the transfer ends or
 * is cancelled; finish then closes the connection and publishes either a body or an error under
 * the mutex. Until then the body belongs to the thread alone, and only the atomics and the guarded
 * fields are shared. Call takeBody once poll reports done.
 */
#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Transfers whose thread has started and not yet reached finish; one that fails in the constructor
// is not counted.
std::atomic<int> g_running{0};

bool oneOf(CURLcode c, std::initializer_list<CURLcode> codes) {
  for (CURLcode x : codes)
    if (c == x) return true;
  return false;
}

class CurlTransfer final : public eng::HttpTransfer {
 public:
  CurlTransfer(const CurlHttpConfig& config, const eng::HttpGet& request);
  // Joins the thread, which uses this object until run returns.
  ~CurlTransfer() override { cancel(); }
  eng::HttpProgress poll() override;
  std::vector<std::uint8_t> takeBody() override;
  void cancel() override;

 private:
  bool configure(const CurlHttpConfig& config);
  void run();
  std::string describe(CURLcode code) const;
  void finish(std::string error);
  static size_t onBody(char* data, size_t size, size_t count, void* self);
  static int onProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);

  eng::HttpGet request_;
  std::chrono::milliseconds stallTime_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;  // guarded by m_ once the thread runs: a cancel wakes it
  // curl writes its message here for as long as the easy handle lives, so the buffer must outlast
  // that handle.
  char detail_[CURL_ERROR_SIZE] = {};
  std::vector<std::uint8_t> body_;  // the thread's until it finishes
  bool overCap_ = false;            // the thread's
  bool stalled_ = false;            // the thread's
  curl_off_t lastReceived_ = 0;     // the thread's
  std::chrono::steady_clock::time_point lastByteAt_;
  std::atomic<bool> stop_{false};
  std::atomic<curl_off_t> total_{0}, now_{0};

  std::mutex m_;
  bool done_ = false;
  std::string error_;
  std::size_t received_ = 0;
  std::vector<std::uint8_t> result_;
  std::thread thread_;
};

CurlTransfer::CurlTransfer(const CurlHttpConfig& config, const eng::HttpGet& request)
    : request_(request), stallTime_(config.stallTime) {
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  // On failure no thread is started and the object is born done with an error, so a caller learns
  // of it through poll like any other failure. Both handles are nulled, which keeps cancel from
  // waking a freed one.
  if (!easy_ || !multi_ || !configure(config) || curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    easy_ = nullptr;
    multi_ = nullptr;
    done_ = true;
    error_ = "cannot start a request for " + request.url;
    return;
  }
  // Counted before the thread starts, because a quick transfer could otherwise count itself out
  // first.
  ++g_running;
  thread_ = std::thread([this] { run(); });
}

bool CurlTransfer::configure(const CurlHttpConfig& c) {
  // Limited to LONG_MAX so that the conversion to long cannot overflow.
  const long cap = long(std::min<std::size_t>(request_.maxBytes, std::size_t(LONG_MAX)));
  // Each option is tried even after one was refused, and a single refusal fails the whole set-up:
  // no request goes out with a limit or a check missing.
  bool ok = curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str()) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, detail_) == CURLE_OK;
  // Keeps curl from using signals for its timeouts, which do not go well with several threads.
  ok &= curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // A cancel must not wait for a name lookup in progress: the resolver's thread is let go
  // and ends on its own, touching nothing of this transfer.
  ok &= curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  // The first address may be http, but a redirect may lead only to https.
  ok &= curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, c.maxRedirects) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!c.caFile.empty()) ok &= curl_easy_setopt(easy_, CURLOPT_CAINFO, c.caFile.c_str()) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(c.connectTimeout.count())) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, c.stallBytesPerSecond) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, long(c.stallTime.count())) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cap)) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_USERAGENT, c.userAgent.c_str()) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
  // Without this curl never calls onProgress, and the silence check and the stop flag read there
  // would have no effect.
  ok &= curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this) == CURLE_OK;
  return ok;
}

// Body sizes that the server does not announce are capped here; announced ones by curl.
size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const size_t n = size * count;
  // A body of exactly maxBytes passes: with a cap of 1000 and 900 bytes held, 100 more are taken
  // and 101 are refused. Returning 0 makes curl abort with a write error, so overCap_ records the
  // real cause for describe.
  if (t->body_.size() + n > t->request_.maxBytes) {
    t->overCap_ = true;
    return 0;
  }
  t->body_.insert(t->body_.end(), data, data + n);
  return n;
}

// curl's own low-speed check averages over several seconds, so a body that stops after
// a burst would run on for that long too; silence is timed here from the last byte.
int CurlTransfer::onProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<CurlTransfer*>(self);
  t->total_ = total;
  t->now_ = now;
  const auto clock = std::chrono::steady_clock::now();
  if (now != t->lastReceived_) {
    t->lastReceived_ = now;
    t->lastByteAt_ = clock;
  } else if (clock - t->lastByteAt_ > t->stallTime_) {
    t->stalled_ = true;
  }
  // Any value but 0 makes curl abort the transfer.
  return t->stop_ || t->stalled_ ? 1 : 0;
}

void CurlTransfer::run() {
  // Silence is counted from here until the first byte; left at the clock's epoch, the first
  // progress call could already look like a stall.
  lastByteAt_ = std::chrono::steady_clock::now();
  int active = 1;
  while (!stop_ && active) {
    if (curl_multi_perform(multi_, &active) != CURLM_OK) break;
    // Sleeps until there is network activity, a wakeup from cancel or 200 ms have passed, so the
    // loop neither spins nor misses a stop for long.
    if (active) curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
  }
  // Stays in place when the loop ended without a completion message, for instance after
  // curl_multi_perform failed, so that case is not taken for success.
  CURLcode code = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  // The text is built before finish frees the easy handle that describe still queries.
  finish(stop_ ? "cancelled" : describe(code));
}

// Returns an empty string for success, which finish and poll rely on. Where curl reports success
// the status must still be 2xx, so a 304 becomes "HTTP status 304".
std::string CurlTransfer::describe(CURLcode code) const {
  const std::string detail = detail_[0] ? detail_ : curl_easy_strerror(code);
  long status = 0, redirects = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
  if (code == CURLE_OK) return status >= 200 && status < 300 ? "" : "HTTP status " + std::to_string(status);
  // The transfer's own flags come before curl's codes, which would only say that a callback
  // aborted.
  if (overCap_ || code == CURLE_FILESIZE_EXCEEDED)
    return "body over the cap of " + std::to_string(request_.maxBytes) + " bytes";
  if (stalled_)
    return "timed out: nothing received for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stallTime_).count()) + " s";
  if (code == CURLE_HTTP_RETURNED_ERROR) return "HTTP status " + std::to_string(status);
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) return "name not resolved: " + detail;
  if (code == CURLE_COULDNT_CONNECT) return "no connection: " + detail;
  if (code == CURLE_OPERATION_TIMEDOUT) return "timed out: " + detail;
  // The same code covers a bad first address and a bad redirect; the number of redirects followed
  // tells them apart.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) return "redirect refused (https only): " + detail;
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return "not an http or https address: " + detail;
  if (code == CURLE_TOO_MANY_REDIRECTS) return "too many redirects: " + detail;
  if (oneOf(code, {CURLE_PARTIAL_FILE, CURLE_RECV_ERROR, CURLE_GOT_NOTHING, CURLE_HTTP2, CURLE_HTTP2_STREAM}))
    return "cut short: " + detail;
  if (oneOf(code, {CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CERTPROBLEM, CURLE_SSL_CIPHER,
                   CURLE_SSL_CACERT_BADFILE, CURLE_SSL_ISSUER_ERROR, CURLE_SSL_INVALIDCERTSTATUS,
                   CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_CRL_BADFILE, CURLE_USE_SSL_FAILED}))
    return "TLS failed: " + detail;
  return detail;
}

void CurlTransfer::finish(std::string error) {
  {
    // The connection closes here, before the result shows: done means nothing stays open.
    std::lock_guard lock(m_);
    // The easy handle leaves the multi handle before either is freed, the order curl asks for.
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    easy_ = nullptr;
    multi_ = nullptr;
    --g_running;  // before done shows, so that a caller who sees done sees it counted out
    done_ = true;
    error_ = std::move(error);
    received_ = body_.size();
    // Only a successful transfer hands over its body; the bytes of a failed or cancelled one are
    // dropped.
    if (error_.empty()) result_ = std::move(body_);
    body_ = {};
  }
}

eng::HttpProgress CurlTransfer::poll() {
  eng::HttpProgress p;
  {
    std::lock_guard lock(m_);
    p.done = done_;
    p.error = error_;
    p.received = done_ ? received_ : std::size_t(now_.load());
  }
  const curl_off_t total = total_, now = now_;
  // Without a total from the server, progress keeps its initial value until the transfer succeeds.
  // With one, 250 of 1000 bytes give 0.25, and the result is held to at most 1.
  if (p.done && p.error.empty()) p.progress = 1;
  else if (total > 0) p.progress = std::min(1.f, float(double(now) / double(total)));
  return p;
}

std::vector<std::uint8_t> CurlTransfer::takeBody() {
  std::lock_guard lock(m_);
  // The body is moved out, so a second call returns an empty vector, as does a call before the
  // end.
  return done_ ? std::move(result_) : std::vector<std::uint8_t>{};
}

void CurlTransfer::cancel() {
  {
    // The lock keeps finish from freeing multi_ between the test and the wakeup. It must be
    // released before the join, since finish needs it to let the thread end.
    std::lock_guard lock(m_);
    stop_ = true;
    if (multi_) curl_multi_wakeup(multi_);
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace

CurlHttp::CurlHttp(CurlHttpConfig config) : config_(std::move(config)) {
  static std::once_flag once;
  // curl's global set-up has to happen once before any handle is made, however many CurlHttp
  // objects there are.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<eng::HttpTransfer> CurlHttp::get(const eng::HttpGet& request) {
  return std::make_unique<CurlTransfer>(config_, request);
}

int CurlHttp::running() { return g_running; }

}  // namespace platform
