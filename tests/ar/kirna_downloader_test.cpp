// The test-picture downloader on the real HTTP service against a loopback HTTPS server:
// a picture is saved; a body over the cap, one that never finishes, one cut short and a
// login page are failures that leave the album empty.
#include "ar/kirna_downloader.h"

#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "engine/engine.h"
#include "platform/curl/curl_http.h"
#include "platform/gallery/folder_gallery.h"
#include "tests/support/files.h"
#include "tests/support/https_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::HttpsExchange;
namespace fs = std::filesystem;

class DownloaderOnLoopback : public ::testing::Test {
 protected:
  DownloaderOnLoopback() : http(config()), gallery(dir.path() / "Pictures", {}) {
    eng::Engine::Config c;
    c.deviceRoot = (dir.path() / "device").string();
    c.app.productName = "Sorvik Hewan";
    engine = std::make_unique<eng::Engine>(c);
    engine->services().http = &http;
    engine->services().gallery = &gallery;
    downloader = engine->world().create("SceneTest4D")->addComponent<KirnaDownloader>();
  }
  platform::CurlHttpConfig config() {
    platform::CurlHttpConfig c;
    c.caFile = server.caFile().string();
    c.stallTime = 1s;
    return c;
  }
  // Runs one download to its end on frames in real time; its error message.
  std::string download(const std::string& path) {
    downloader->url = server.url(path);
    downloader->startRoutine(downloader->DownloadFile());
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !downloader->isFinished() && std::chrono::steady_clock::now() < end;) {
      engine->frame(1.0 / 60);
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(downloader->isFinished());
    return downloader->getErrorMessage();
  }
  fs::path album() const { return dir.path() / "Pictures/SorvikHewan"; }

  test_support::TempDir dir;
  test_support::HttpsServer server{dir.path() / "tls"};
  platform::CurlHttp http;
  platform::FolderGallery gallery;
  std::unique_ptr<eng::Engine> engine;
  KirnaDownloader* downloader = nullptr;
};

TEST_F(DownloaderOnLoopback, APictureIsSavedAndEveryBadAnswerIsAFailureThatSavesNothing) {
  const std::string picture = test_support::readFile(SORVIK_SOURCE_DIR "/tests/engine/decode/data/solid.jpg");
  server.route("/picture", [&](HttpsExchange& x) { x.respond(200, picture); });
  server.route("/login", [](HttpsExchange& x) { x.respond(200, "<html><body>Masuk ke jaringan hotel</body></html>"); });
  server.route("/huge", [](HttpsExchange& x) {
    x.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n\xFF\xD8\xFF\r\n");  // no size said
    const std::string chunk = "100000\r\n" + std::string(1 << 20, 'j') + "\r\n";
    for (int i = 0; i < 30 && x.send(chunk); ++i) {
    }
  });
  server.route("/stall", [](HttpsExchange& x) {
    x.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n\xFF\xD8\xFF");
    x.waitForClose(5s);
  });
  server.route("/short",
               [](HttpsExchange& x) { x.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n\xFF\xD8\xFF"); });
  struct Case {
    const char* path;
    const char* error;
  };
  for (const Case& c : {Case{"/login", "is not a JPEG picture"}, Case{"/huge", "body over the cap of 20971520 bytes"},
                        Case{"/stall", "timed out"}, Case{"/short", "cut short"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_NE(download(c.path).find(c.error), std::string::npos) << downloader->getErrorMessage();
    EXPECT_FALSE(downloader->isCancelled());
    EXPECT_FALSE(fs::exists(album()) && !fs::is_empty(album()));
    EXPECT_EQ(platform::CurlHttp::running(), 0);
  }
  EXPECT_EQ(download("/picture"), "");
  EXPECT_EQ(test_support::readFile(album() / "test-scan-AR1.jpg"), picture);
}

// An HTTP service whose every transfer is done at once with `body`.
class AnsweringHttp final : public eng::Http {
 public:
  explicit AnsweringHttp(std::string body) : body_(std::move(body)) {}
  std::unique_ptr<eng::HttpTransfer> get(const eng::HttpGet&) override {
    struct Done final : eng::HttpTransfer {
      std::string body;
      eng::HttpProgress poll() override { return {true, 1, body.size(), ""}; }
      std::vector<std::uint8_t> takeBody() override { return {body.begin(), body.end()}; }
      void cancel() override {}
    };
    auto t = std::make_unique<Done>();
    t->body = body_;
    return t;
  }

 private:
  std::string body_;
};

struct Opener final : eng::Platform {
  std::vector<std::string> opened;
  void openURL(const std::string& url) override { opened.push_back(url); }
};

// Once the picture is in the album the outcome is settled: a cancel pressed before the
// result shows changes nothing, the result says saved, and the album's folder can be opened.
TEST(Downloader, ACancelAfterThePictureWasSavedChangesNothing) {
  test_support::TempDir dir;
  AnsweringHttp http(test_support::readFile(SORVIK_SOURCE_DIR "/tests/engine/decode/data/solid.jpg"));
  platform::FolderGallery gallery(dir.path() / "Pictures", {});
  eng::Engine::Config c;
  c.deviceRoot = (dir.path() / "device").string();
  c.app.productName = "Sorvik Hewan";
  Opener opener;
  eng::Engine engine(c, &opener);
  engine.services().http = &http;
  engine.services().gallery = &gallery;
  auto* downloader = engine.world().create("SceneTest4D")->addComponent<KirnaDownloader>();
  downloader->url = "https://example.test/img/test-scan-AR.jpg";
  downloader->startRoutine(downloader->DownloadFile());
  const fs::path picture = dir.path() / "Pictures/SorvikHewan/test-scan-AR1.jpg";
  for (auto end = std::chrono::steady_clock::now() + 10s;
       !fs::exists(picture) && !downloader->isFinished() && std::chrono::steady_clock::now() < end;) {
    engine.frame(1.0 / 60);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(fs::exists(picture));
  downloader->OpenDownloadFolder();
  EXPECT_TRUE(opener.opened.empty()) << "nothing before the result is settled";
  downloader->CancelDownload();
  for (int i = 0; i < 3; ++i) engine.frame(1.0 / 60);
  EXPECT_TRUE(downloader->isFinished());
  EXPECT_FALSE(downloader->isCancelled());
  EXPECT_EQ(downloader->getErrorMessage(), "");
  EXPECT_TRUE(fs::exists(picture));
  // The album's folder, for the file manager.
  downloader->OpenDownloadFolder();
  EXPECT_EQ(opener.opened, std::vector<std::string>{"file://" + picture.parent_path().string()});
}

// The picture is decoded aside: the frame in which the download ends does not wait for
// it, and a cancel pressed meanwhile is taken and leaves the album empty.
TEST(Downloader, ThePictureIsDecodedAsideAndACancelMeanwhileSavesNothing) {
  cv::Mat picture(2000, 2000, CV_8UC3);
  cv::randu(picture, 0, 256);
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  test_support::TempDir dir;
  AnsweringHttp http(std::string(jpeg.begin(), jpeg.end()));
  platform::FolderGallery gallery(dir.path() / "Pictures", {});
  eng::Engine::Config c;
  c.deviceRoot = (dir.path() / "device").string();
  c.app.productName = "Sorvik Hewan";
  eng::Engine engine(c);
  engine.services().http = &http;
  engine.services().gallery = &gallery;
  auto* downloader = engine.world().create("SceneTest4D")->addComponent<KirnaDownloader>();
  downloader->url = "https://example.test/img/test-scan-AR.jpg";
  downloader->startRoutine(downloader->DownloadFile());
  for (int i = 0; i < 10 && !(downloader->www && downloader->www->isDone()); ++i) engine.frame(1.0 / 60);
  ASSERT_TRUE(downloader->www && downloader->www->isDone());
  engine.frame(1.0 / 60);  // the download's routine has seen the body
  downloader->CancelDownload();
  EXPECT_TRUE(downloader->isCancelled());
  for (int i = 0; i < 60; ++i) {
    engine.frame(1.0 / 60);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(downloader->isFinished());
  EXPECT_TRUE(downloader->isCancelled());
  EXPECT_FALSE(fs::exists(dir.path() / "Pictures/SorvikHewan"));
}

}  // namespace
