// The URL loader's downloads: brought up to date once at the start of each frame, the body
// handed over once done, stopped when disposed or dropped.
#include "engine/url_loader.h"

#include "tests/engine/helpers.h"

using namespace testing_support;

namespace {

// A transfer the test moves on by hand; it counts its polls and says when it went.
struct Wire {
  eng::HttpProgress now;
  int polls = 0;
  bool gone = false;
};

class HandTransfer final : public eng::HttpTransfer {
 public:
  explicit HandTransfer(Wire& w) : w_(w) {}
  ~HandTransfer() override { w_.gone = true; }
  eng::HttpProgress poll() override {
    ++w_.polls;
    return w_.now;
  }
  std::vector<std::uint8_t> takeBody() override { return {1, 2, 3}; }
  void cancel() override { w_.gone = true; }

 private:
  Wire& w_;
};

struct HandHttp final : eng::Http {
  Wire wire;
  std::string asked;
  std::size_t cap = 0;
  std::unique_ptr<eng::HttpTransfer> get(const eng::HttpGet& r) override {
    asked = r.url;
    cap = r.maxBytes;
    return std::make_unique<HandTransfer>(wire);
  }
};

}  // namespace

TEST(UrlLoader, ADownloadMovesOnAtTheStartOfEachFrameAndHandsOverItsBody) {
  auto e = makeEngine();
  HandHttp http;
  e->services().http = &http;
  auto r = eng::UrlRequest::get("https://example.test/p.jpg", 1234);
  EXPECT_EQ(http.asked, "https://example.test/p.jpg");
  EXPECT_EQ(http.cap, 1234u);
  http.wire.now.progress = 0.5f;
  EXPECT_EQ(r->progress(), 0.f) << "not before the next frame";
  frames(*e, 1);
  EXPECT_EQ(r->progress(), 0.5f);
  EXPECT_FALSE(r->isDone());
  http.wire.now = {true, 1, 3, ""};
  frames(*e, 1);
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(http.wire.gone) << "a finished transfer is let go";
  frames(*e, 3);
  EXPECT_EQ(http.wire.polls, 2);
}

TEST(UrlLoader, ADisposedOrDroppedDownloadStops) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "disposed");
    auto e = makeEngine();
    HandHttp http;
    e->services().http = &http;
    auto r = eng::UrlRequest::get("https://example.test/p.jpg");
    frames(*e, 1);
    if (drop) {
      r.reset();
    } else {
      r->dispose();
      EXPECT_TRUE(r->isDone());
      EXPECT_EQ(r->error(), "cancelled");
    }
    EXPECT_TRUE(http.wire.gone);
    frames(*e, 2);
    EXPECT_EQ(http.wire.polls, 1);
  }
}

TEST(UrlLoader, AddressesItCannotLoadAreDoneAtOnceWithTheReason) {
  auto e = makeEngine();
  struct Case {
    const char* url;
    const char* error;
  };
  for (const Case& c : {Case{"https://example.test/p.jpg", "no HTTP service for https://example.test/p.jpg"},
                        Case{"ftp://example.test/p.jpg", "not a file, http or https address"},
                        Case{"file:///etc/hostname", "not a file of this device"}}) {
    SCOPED_TRACE(c.url);
    auto r = eng::UrlRequest::get(c.url);
    EXPECT_TRUE(r->isDone());
    EXPECT_NE(r->error().find(c.error), std::string::npos) << r->error();
  }
}
