// The URL loader: "file:///" addresses of the device's own files, nothing outside them;
// downloads brought up to date once at the start of each frame, the body handed over once
// done, stopped when disposed or dropped.
#include <gtest/gtest.h>

#include "engine/url_loader.h"
#include "helpers.h"

using namespace testing_support;

namespace {

// Local files are read inside get itself, so the request is already done when it returns and no
// frame has to run first.
TEST(UrlLoader, ReadsTheDevicesFilesAndRefusesOthers) {
  auto e = testing_support::makeEngine();
  const std::string root = e->config().deviceRoot;
  testing_support::writeFile(root + "/storage/note.txt", "hello");
  const std::string png = testing_support::dataDir() + "/resources/gfx/pixels.png";

  auto text = eng::UrlRequest::get("file:///" + root + "/storage/note.txt");
  ASSERT_TRUE(text->isDone());
  EXPECT_EQ(text->error(), "");
  EXPECT_EQ(std::string(text->bytes().begin(), text->bytes().end()), "hello");
  EXPECT_FALSE(text->texture()) << "not a picture";

  auto picture = eng::UrlRequest::get("file://" + png);  // a resource, with the usual two slashes
  EXPECT_EQ(picture->error(), "");
  ASSERT_TRUE(picture->texture());
  EXPECT_GT(picture->texture()->width, 0);

  // Five ways to fail: a path outside the device root, one that climbs out of it with "..", a
  // missing file inside it, a web address while this engine has no HTTP service, and an address
  // with no path.
  const std::string refused[] = {"file:///etc/hostname", "file:///" + root + "/../outside.txt",
                                 "file:///" + root + "/storage/missing.png", "https://example.invalid/x.jpg",
                                 "file://"};
  for (const std::string& url : refused) {
    auto r = eng::UrlRequest::get(url);
    EXPECT_TRUE(r->isDone()) << url;
    EXPECT_NE(r->error(), "") << url;
    EXPECT_TRUE(r->bytes().empty()) << url;
  }
}

}  // namespace

namespace {

// A transfer the test moves on by hand; it counts its polls and says when it went.
struct Wire {
  eng::HttpProgress now;
  int polls = 0;
  // Set by cancel and by the destructor alike, so it tells that the transfer ended but not which
  // way.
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
  // Held by reference so that the test can still read the counts after the transfer is destroyed.
  // The Wire must outlive the transfer, whose destructor writes to it.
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
  // The service is asked during get, before a frame runs, and the byte limit reaches it unchanged.
  auto r = eng::UrlRequest::get("https://example.test/p.jpg", 1234);
  EXPECT_EQ(http.asked, "https://example.test/p.jpg");
  EXPECT_EQ(http.cap, 1234u);
  // The wire moves on here, but the request keeps the progress of its last poll, so it still reads
  // 0 until a frame polls again.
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
  // One poll saw the half and one saw the end. Three more frames must add none, which leaves 2.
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
    // This frame makes the single poll that the count at the end expects.
    frames(*e, 1);
    if (drop) {
      r.reset();
    } else {
      r->dispose();
      EXPECT_TRUE(r->isDone());
      EXPECT_EQ(r->error(), "cancelled");
    }
    // A dropped request is null by now, so the wire is the one witness left for both ways of
    // stopping.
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
  // The reason is searched for within the error, so text around it may differ.
  for (const Case& c : {Case{"https://example.test/p.jpg", "no HTTP service for https://example.test/p.jpg"},
                        Case{"ftp://example.test/p.jpg", "not a file, http or https address"}}) {
    SCOPED_TRACE(c.url);
    auto r = eng::UrlRequest::get(c.url);
    EXPECT_TRUE(r->isDone());
    EXPECT_NE(r->error().find(c.error), std::string::npos) << r->error();
  }
}
