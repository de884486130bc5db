// The libcurl client against a loopback HTTPS server whose authority only these tests trust.
#include "platform/curl/curl_http.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/files.h"
#include "tests/support/https_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::HttpsExchange;
using test_support::HttpsServer;

// Polls every 5 ms until the transfer is done or the limit has passed. At the limit it returns the
// last progress with done still false, so callers have to check that.
eng::HttpProgress waitDone(eng::HttpTransfer& t, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  eng::HttpProgress p = t.poll();
  while (!p.done && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
    p = t.poll();
  }
  return p;
}

// The folder is declared before the server: the server is built with its path and is destroyed
// before the folder goes.
class CurlHttpTest : public ::testing::Test {
 protected:
  // Trusts the server's own authority and keeps the timeouts short, so that the cases that stall
  // end well inside waitDone's 10 seconds.
  platform::CurlHttpConfig config() {
    platform::CurlHttpConfig c;
    c.caFile = server.caFile().string();
    c.connectTimeout = 700ms;
    c.stallTime = 1s;
    return c;
  }
  test_support::TempDir dir;
  HttpsServer server{dir.path()};
};

TEST_F(CurlHttpTest, DeliversTheBodyWithProgressRisingToOne) {
  const std::string body(200000, 'x');
  // Holds back the second half of the body until the test has seen the transfer stand at one half.
  // Atomic, because the handler waits on it while the test's thread sets it.
  std::atomic<bool> goOn{false};
  server.route("/half", [&](HttpsExchange& x) {
    x.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    x.send(std::string_view(body).substr(0, body.size() / 2));
    while (!goOn) std::this_thread::sleep_for(2ms);
    x.send(std::string_view(body).substr(body.size() / 2));
  });
  platform::CurlHttp http(config());
  auto t = http.get({server.url("/half")});
  eng::HttpProgress p = t->poll();
  // Waits for 100000 of the 200000 bytes; the deadline turns a transfer that never gets there into
  // a failure.
  for (auto end = std::chrono::steady_clock::now() + 5s; p.received < body.size() / 2;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(2ms);
    p = t->poll();
  }
  EXPECT_FALSE(p.done);
  EXPECT_NEAR(p.progress, 0.5, 0.01);
  goOn = true;
  p = waitDone(*t);
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.progress, 1.f);
  EXPECT_EQ(p.received, body.size());
  const auto got = t->takeBody();
  EXPECT_EQ(std::string(got.begin(), got.end()), body);
  // The body is handed out once; a second call finds nothing.
  EXPECT_TRUE(t->takeBody().empty());
}

TEST_F(CurlHttpTest, FollowsARedirectToHttps) {
  // Both addresses are https, the one kind of redirect that is followed; a redirect to http is
  // among the failures below.
  server.route("/moved", [&](HttpsExchange& x) { x.respond(302, "", "Location: " + server.url("/here") + "\r\n"); });
  server.route("/here", [](HttpsExchange& x) { x.respond(200, "picture"); });
  platform::CurlHttp http(config());
  auto t = http.get({server.url("/moved")});
  EXPECT_EQ(waitDone(*t).error, "");
  const auto got = t->takeBody();
  EXPECT_EQ(std::string(got.begin(), got.end()), "picture");
}

struct Failure {
  const char* name;
  std::string url;               // "" for the route "/x" of the server
  HttpsServer::Handler handler;  // what "/x" does
  bool trustTestAuthority = true;
  // The most body bytes the request accepts.
  std::size_t cap = 1000;
  std::string expected;  // the error text starts with this
};

TEST_F(CurlHttpTest, EachFailureHasItsOwnText) {
  const std::string big(5000, 'b');
  // For the handshake case: a port that takes the connection but never speaks TLS.
  test_support::SilentListener silent;
  // Chunked, so no length is announced and the cap can be noticed only as the bytes arrive.
  const std::string over = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Failure> cases = {
      {"status 404", "", [](HttpsExchange& x) { x.respond(404, "gone"); }, true, 1000, "HTTP status 404"},
      {"status 304", "", [](HttpsExchange& x) { x.respond(304, ""); }, true, 1000, "HTTP status 304"},
      {"announced body over the cap", "", [&](HttpsExchange& x) { x.respond(200, big); }, true, 1000,
       "body over the cap of 1000 bytes"},
      {"unannounced body over the cap", "",
       [&](HttpsExchange& x) {
         x.send(over);
         // Hex 400 is 1024, so the first chunk already passes the cap of 1000. The loop stops
         // early once a send fails because the client has closed.
         for (int i = 0; i < 5 && x.send("400\r\n" + std::string(1024, 'c') + "\r\n"); ++i) {
         }
         x.send("0\r\n\r\n");
       },
       true, 1000, "body over the cap of 1000 bytes"},
      {"closed early", "",
       [](HttpsExchange& x) { x.send("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + std::string(100, 'c')); }, true,
       1000, "cut short: "},
      {"stalled body", "",
       [](HttpsExchange& x) {
         x.send("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + std::string(100, 's'));
         // Keeps the connection open for longer than the stall time of 1 s; closing it would give
         // the "cut short" error instead.
         x.waitForClose(5s);
       },
       true, 1000, "timed out: "},
      {"no answer after the request", "", [](HttpsExchange& x) { x.waitForClose(5s); }, true, 1000, "timed out: "},
      {"handshake never answered", "https://127.0.0.1:" + std::to_string(silent.port()) + "/", nullptr, true, 1000,
       "timed out: "},
      {"nothing listening", "https://127.0.0.1:" + std::to_string(test_support::closedPort()) + "/", nullptr, true,
       1000, "no connection: "},
      {"unknown name", "https://" + std::string(70, 'n') + ".invalid/", nullptr, true, 1000, "name not resolved: "},
      {"authority not trusted", "", [](HttpsExchange& x) { x.respond(200, "ok"); }, false, 1000, "TLS failed: "},
      {"name not in the certificate", "https://localhost:" + std::to_string(server.port()) + "/x",
       [](HttpsExchange& x) { x.respond(200, "ok"); }, true, 1000, "TLS failed: "},
      {"redirect to http", "",
       [&](HttpsExchange& x) {
         x.respond(301, "", "Location: http://127.0.0.1:" + std::to_string(server.port()) + "/x\r\n");
       },
       true, 1000, "redirect refused (https only): "},
      {"not an http address", "file:///etc/hostname", nullptr, true, 1000, "not an http or https address: "},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with an address of their own have no handler and never ask for "/x".
    if (c.handler) server.route("/x", c.handler);
    platform::CurlHttpConfig cfg = config();
    // Without the file the client does not know the test authority, and the handshake must fail.
    if (!c.trustTestAuthority) cfg.caFile.clear();
    platform::CurlHttp http(cfg);
    auto t = http.get({c.url.empty() ? server.url("/x") : c.url, c.cap});
    const eng::HttpProgress p = waitDone(*t);
    ASSERT_TRUE(p.done);
    // Just the start is compared; the detail that follows the colon may vary.
    EXPECT_EQ(p.error.substr(0, c.expected.size()), c.expected) << p.error;
    EXPECT_TRUE(t->takeBody().empty());
    // Checked while the transfer object still exists: a failed transfer ends its work by itself.
    EXPECT_EQ(platform::CurlHttp::running(), 0);
  }
}

// A cancelled or dropped transfer leaves no thread and no connection behind.
TEST_F(CurlHttpTest, CancelLeavesNothingBehind) {
  server.route("/slow", [](HttpsExchange& x) {
    // Ten bytes of the 100000 announced, so the transfer has begun but cannot finish.
    x.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(10, 's'));
    x.waitForClose(5s);
  });
  platform::CurlHttpConfig cfg = config();
  // Far longer than the test, so that a stall timeout cannot end the transfer before the cancel
  // does.
  cfg.stallTime = 60s;
  platform::CurlHttp http(cfg);
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "cancelled");
    // The server counts over both rounds, so each round looks for one more than before.
    const int closedBefore = server.closedByClient();
    auto t = http.get({server.url("/slow"), 1 << 20});
    while (t->poll().received < 10) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(platform::CurlHttp::running(), 1);
    if (drop) {
      t.reset();
    } else {
      t->cancel();
      const eng::HttpProgress p = t->poll();
      EXPECT_TRUE(p.done);
      EXPECT_EQ(p.error, "cancelled");
    }
    // Read without waiting: cancel() and the destructor must both return with the transfer already
    // ended.
    EXPECT_EQ(platform::CurlHttp::running(), 0);
    // The server notices the closed connection in its own time, so it gets up to 2 s.
    EXPECT_TRUE(server.waitClosedByClient(closedBefore + 1, 2s));
  }
}

}  // namespace
