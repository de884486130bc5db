/*
 * Runs HTTP GET requests through the page's fetch and lets C++ follow them by polling, so nothing
 * waits. Each request has an entry in a table on Module, which the promise callbacks fill and
 * FetchTransfer reads by its number. poll() copies the entry's state into the object, and
 * takeBody() relies on that copy, so the body can be had only after a poll() has seen the end. The
 * entry goes when the body is taken, when poll() meets an error, or on cancel(), which the
 * destructor also calls.
 */
#include "platform/web/web_http.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// The page's side: one entry per transfer in `Module.sorvikHttp.transfers`, read by
// poll(); an entry is deleted by take or cancel, and a fetch whose entry is gone stops
// touching anything.
EM_JS(int, sorvik_http_start, (const char* url, double maxBytes, int answerMs, int stallMs), {
  var h = Module.sorvikHttp || (Module.sorvikHttp = {next : 1, transfers : {}, running : 0});
  var id = h.next++;
  var t = {done : false, error : "", received : 0, total : 0, chunks : [], body : null, abort : null, timer : 0};
  h.transfers[id] = t;
  var address = UTF8ToString(url);
  var live = function() { return h.transfers[id] == t && !t.done; };
  var finish = function(error) {
    // The first result wins: a timer and a late answer may both get here, and running must go down
    // once per transfer.
    if (!live()) return;
    clearTimeout(t.timer);
    t.done = true;
    t.error = error;
    h.running--;
    if (error) {
      t.chunks = [];
      // Aborting rejects the pending fetch or read, but done is already set, so the catch below
      // returns and this error stays.
      if (t.abort) t.abort.abort();
      return;
    }
    // received is the sum of the chunk lengths, so they fit exactly: chunks of 3 and 5 bytes go to
    // offsets 0 and 3 of 8.
    var body = new Uint8Array(t.received);
    var at = 0;
    t.chunks.forEach(function(c) {
      body.set(c, at);
      at += c.length;
    });
    t.chunks = [];
    t.body = body;
  };
  h.running++;
  // The global one: a script of the program's own may hide the name in its scope.
  var get = typeof globalThis != "undefined" ? globalThis.fetch : undefined;
  if (typeof get != "function" || typeof AbortController != "function") {
    // The failure is stored in the entry like a later one, so the caller learns of it from poll();
    // running was raised above, which balances the decrement in finish.
    finish("cannot start a request for " + address + ": no fetch here");
    return id;
  }
  t.abort = new AbortController();
  var wait = function(ms, why) {
    // A transfer has one timer, so the first stall wait replaces the answer wait, and each chunk
    // starts the stall wait afresh.
    clearTimeout(t.timer);
    t.timer = setTimeout(
        function() { finish(why); }, ms);
  };
  wait(answerMs, "timed out: no answer in " + answerMs / 1000 + " s");
  get.call(globalThis, address,
           {signal : t.abort.signal, redirect : "follow", credentials : "omit", cache : "no-store"})
      .then(function(response) {
        if (!live()) return;
        t.answered = true;
        if (response.redirected && response.url.toLowerCase().indexOf("https:") != 0)
          return finish("redirect refused (https only): " + response.url);
        if (!response.ok) return finish("HTTP status " + response.status);
        // A missing header gives 0, which leaves total at 0, meaning an unknown length.
        var length = Number(response.headers.get("Content-Length"));
        if (length > 0) t.total = length;
        if (length > maxBytes) return finish("body over the cap of " + maxBytes + " bytes");
        // Without a stream the body comes in one piece, and the answer timer keeps running until
        // it is here.
        if (!response.body) {
          return response.arrayBuffer().then(function(b) {
            if (!live()) return;
            if (b.byteLength > maxBytes) return finish("body over the cap of " + maxBytes + " bytes");
            t.chunks.push(new Uint8Array(b));
            t.received = b.byteLength;
            finish("");
          });
        }
        var reader = response.body.getReader();
        var stall = "timed out: nothing received for " + stallMs / 1000 + " s";
        wait(stallMs, stall);
        var next = function() {
          return reader.read().then(function(r) {
            if (!live()) return;
            if (r.done) return finish("");
            // Tested before the chunk is kept, as the length header may be missing: with a cap of
            // 100 and 90 received, 10 more bytes pass and 11 end the transfer.
            if (t.received + r.value.length > maxBytes) return finish("body over the cap of " + maxBytes + " bytes");
            t.chunks.push(r.value);
            t.received += r.value.length;
            wait(stallMs, stall);
            // Returning the promise chains the reads, so a failure in a later one still reaches
            // the catch.
            return next();
          });
        };
        return next();
      })
      .catch(function(e) {
        if (!live()) return;
        // The browser tells a page no more than this (no name lookup or TLS detail); once the
        // answer came, a failure (the connection closed before Content-Length) cut the body.
        var what = e && e.name == "TypeError" && !t.answered ? "no connection: " : "cut short: ";
        finish(what + (e && e.message ? e.message : String(e)));
      });
  return id;
});

// done (0/1), received, total into `out`; the error's length in bytes as the result.
EM_JS(int, sorvik_http_poll, (int id, double* out), {
  var t = Module.sorvikHttp && Module.sorvikHttp.transfers[id];
  if (!t) return -1;
  HEAPF64[out >> 3] = t.done ? 1 : 0;
  HEAPF64[(out >> 3) + 1] = t.received;
  HEAPF64[(out >> 3) + 2] = t.total;
  return lengthBytesUTF8(t.error);
});

EM_JS(void, sorvik_http_error, (int id, char* out, int size), {
  var t = Module.sorvikHttp.transfers[id];
  stringToUTF8(t ? t.error : "", out, size);
});

// Copies the body into `out` (of `size` bytes, as polled) and forgets the transfer.
EM_JS(void, sorvik_http_take, (int id, unsigned char* out, int size), {
  var h = Module.sorvikHttp;
  var t = h.transfers[id];
  if (t && t.body && t.body.length == size) HEAPU8.set(t.body, out);
  delete h.transfers[id];
});

EM_JS(void, sorvik_http_cancel, (int id), {
  var h = Module.sorvikHttp;
  var t = h && h.transfers[id];
  if (!t) return;
  if (!t.done) {
    clearTimeout(t.timer);
    if (t.abort) t.abort.abort();
    // finish does nothing once the entry is gone, so an unfinished transfer is counted down here;
    // a finished one already was.
    h.running--;
  }
  delete h.transfers[id];
});

EM_JS(int, sorvik_http_running, (), { return Module.sorvikHttp ? Module.sorvikHttp.running : 0; });

// The prefix must be in lower case, since only the characters of s are lowered.
bool startsWithNoCase(const std::string& s, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

class FetchTransfer final : public eng::HttpTransfer {
 public:
  FetchTransfer(const web::HttpConfig& config, const eng::HttpGet& request) {
    // A path on the site itself (the browser build's trial picture) is fetched from the
    // page's own origin.
    const bool onSite =
        !request.url.empty() && request.url.find(':') == std::string::npos && request.url.rfind("//", 0) != 0;
    if (!onSite && !startsWithNoCase(request.url, "http://") && !startsWithNoCase(request.url, "https://")) {
      // id_ stays 0, so poll() reports this error without asking the page.
      ended_ = true;
      error_ = "not an http or https address: " + request.url;
      return;
    }
    id_ = sorvik_http_start(request.url.c_str(), double(request.maxBytes), int(config.answerTimeout.count()),
                            int(std::chrono::milliseconds(config.stallTime).count()));
  }
  ~FetchTransfer() override { cancel(); }

  eng::HttpProgress poll() override {
    eng::HttpProgress p;
    if (id_ && !ended_) read();
    p.done = ended_;
    p.error = error_;
    p.received = received_;
    if (p.done && p.error.empty()) p.progress = 1;
    else if (total_ > 0) p.progress = std::min(1.f, float(double(received_) / total_));
    return p;
  }

  std::vector<std::uint8_t> takeBody() override {
    // Empty before the end was polled, after an error, and on a second call, because the first one
    // clears id_.
    if (!ended_ || !error_.empty() || !id_) return {};
    std::vector<std::uint8_t> body(received_);
    sorvik_http_take(id_, body.data(), int(body.size()));
    id_ = 0;
    return body;
  }

  void cancel() override {
    if (!id_) return;
    sorvik_http_cancel(id_);
    id_ = 0;
    if (!ended_) {
      ended_ = true;
      error_ = "cancelled";
    }
  }

 private:
  void read() {
    double state[3] = {};
    const int errorBytes = sorvik_http_poll(id_, state);
    if (errorBytes < 0) return;
    received_ = std::size_t(state[1]);
    total_ = state[2];
    if (state[0] == 0) return;
    ended_ = true;
    // One byte more for the terminator that stringToUTF8 writes, cut off again below.
    std::string error(std::size_t(errorBytes) + 1, '\0');
    sorvik_http_error(id_, error.data(), int(error.size()));
    error.resize(std::size_t(errorBytes));
    error_ = std::move(error);
    // A failed one keeps nothing on the page's side.
    if (!error_.empty()) {
      sorvik_http_cancel(id_);
      id_ = 0;
    }
  }

  int id_ = 0;  // 0: nothing on the page's side
  bool ended_ = false;
  std::string error_;
  std::size_t received_ = 0;
  double total_ = 0;
};

}  // namespace

namespace web {

std::unique_ptr<eng::HttpTransfer> Http::get(const eng::HttpGet& request) {
  return std::make_unique<FetchTransfer>(config_, request);
}

// The counter is the page's, shared by every Http; finished transfers whose body still waits are
// not in it.
int Http::running() { return sorvik_http_running(); }

}  // namespace web
