// A cancel while libcurl looks a name up, with the lookup held as long as the test wants
// (as a broken network's resolver does): this program's getaddrinfo takes the place of the
// C library's for libcurl's resolver thread, holds one made-up name and answers it with
// 127.0.0.1 once let go; every other name goes to the C library.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string_view>

#include "platform/curl/curl_http.h"
#include "tests/support/files.h"
#include "tests/support/https_server.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view HELD_NAME = "held-lookup.test";

struct HeldLookups {
  std::mutex m;
  std::condition_variable changed;
  int asked = 0;
  bool released = false;
};
HeldLookups lookups;

void release() {
  std::lock_guard lock(lookups.m);
  lookups.released = true;
  lookups.changed.notify_all();
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node && node == HELD_NAME) {
    std::unique_lock lock(lookups.m);
    ++lookups.asked;
    lookups.changed.notify_all();
    lookups.changed.wait(lock, [] { return lookups.released; });
    node = "127.0.0.1";
  }
  return real(node, service, hints, result);
}

namespace {

// Cancelling and dropping a transfer both return while its name lookup is still held,
// and nothing of the transfer runs on afterwards.
TEST(CurlHttpHeldLookup, ACancelReturnsWhileTheNameLookupIsStillHeld) {
  test_support::TempDir dir;
  test_support::HttpsServer server{dir.path()};
  platform::CurlHttpConfig config;
  config.caFile = server.caFile().string();
  platform::CurlHttp http(config);
  const std::string url = "https://" + std::string(HELD_NAME) + ":" + std::to_string(server.port()) + "/x";
  auto cancelled = http.get({url});
  auto dropped = http.get({url});
  {
    std::unique_lock lock(lookups.m);
    ASSERT_TRUE(lookups.changed.wait_for(lock, 10s, [] { return lookups.asked == 2; }));
  }
  auto stop = std::async(std::launch::async, [&] {
    cancelled->cancel();
    dropped.reset();
  });
  // Held until the test lets the lookups go: a cancel that waits for them never returns.
  const bool returned = stop.wait_for(10s) == std::future_status::ready;
  const int runningThen = platform::CurlHttp::running();
  release();
  stop.wait();
  EXPECT_TRUE(returned) << "the cancel waited for the name lookup";
  EXPECT_EQ(runningThen, 0);
  const eng::HttpProgress p = cancelled->poll();
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.error, "cancelled");
  EXPECT_TRUE(cancelled->takeBody().empty());
}

}  // namespace
