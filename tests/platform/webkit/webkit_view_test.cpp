// The store page in a real window (Xvfb with software OpenGL) on WebKitGTK: a packed local
// page shows below the scene's 146-pixel band, the page follows the window when it
// changes size or moves, and no page can save a file. The picture is read back from the X server, which holds both the
// app's drawing and the page's window.
#include <SDL.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/decode/image.h"
#include "engine/log.h"
#include "engine/screen.h"
#include "platform/desktop/platform.h"
#include "platform/webkit/webkit_web_views.h"
#include "tests/parent/scripted_run.h"
#include "tests/support/files.h"
#include "tests/support/virtual_display.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* PAGE =
    "<!DOCTYPE html><html><body style=\"margin:0;background:#00c000\">"
    "<script>sorvik.postMessage('siap')</script></body></html>";

// A plain HTTP server on 127.0.0.1 that answers every request with the same bytes.
class LocalServer {
 public:
  explicit LocalServer(std::function<std::string(const std::string& path)> answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalServer() {
    stopping_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      for (ssize_t got; request.find("\r\n\r\n") == std::string::npos && (got = read(c, buf, sizeof buf)) > 0;)
        request.append(buf, std::size_t(got));
      const std::size_t from = request.find(' ') + 1, to = request.find(' ', from);
      const std::string reply = answer_(request.substr(from, to - from));
      for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t n = write(c, reply.data() + sent, reply.size() - sent);
        if (n <= 0) break;
        sent += std::size_t(n);
      }
      close(c);
    }
  }
  std::function<std::string(const std::string&)> answer_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::string httpAnswer(const std::string& type, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "Connection: close\r\n\r\n" + body;
}

bool isPage(const std::array<int, 3>& p) { return p[0] < 30 && p[1] > 170 && p[1] < 215 && p[2] < 30; }

class WebKitStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "no virtual display: " << display_.why();
    dir_ = temp_.path();
    // Whatever the browser would save lands in the test's own home, not the user's.
    fs::create_directories(dir_ / "home/.config");
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "home/.config").c_str(), 1);
    setenv("XDG_DOWNLOAD_DIR", (dir_ / "home/Downloads").c_str(), 1);
    test_support::writeFile(dir_ / "streaming/local/page.html", PAGE);
    platform::RunOptions o;
    o.sound = false;
    o.maxFps = 0;
    const fs::path built = fs::path(SORVIK_BINARY_DIR) / "resources";
    o.engine.resourceRoot = fs::exists(built) ? built.string() : SORVIK_TEST_DATA;
    o.engine.scenesDir = scenes().string();
    o.engine.deviceRoot = (dir_ / "device").string();
    o.engine.app.streamingAssetsPath = (dir_ / "streaming").string();
    o.engine.app.persistentDataPath = (dir_ / "device/files").string();
    platform_ = std::make_unique<desktop::Platform>(o);
    if (!platform_->ok()) GTEST_SKIP() << platform_->error();
    views_ = std::make_unique<webkit::WebViews>(
        platform_->x11Window(), [this] { return platform_->windowSize(); }, (dir_ / "webkit").string());
    std::string why;
    if (!views_->start(&why)) GTEST_SKIP() << why;
    platform_->engine().services().webViews = views_.get();
    platform_->onFrame([this] { views_->pump(); });
    eng::setLogSink([this](const std::string& line) { log_.push_back(line); });
    display = XOpenDisplay(nullptr);
  }
  void TearDown() override {
    eng::setLogSink(nullptr);
    if (display) XCloseDisplay(display);
    platform_.reset();
    views_.reset();
  }

  // The page the store shows.
  virtual std::string storeUrl() const { return "local/page.html"; }
  // The source tree's scenes with the store showing that page.
  fs::path scenes() { return parent_test::scenes(dir_, {{"Url", storeUrl()}}); }

  // Frames until `done` holds or `seconds` of real time have passed.
  bool stepUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      platform_->step(1.f / 60);
      if (done()) return true;
      usleep(10000);
    }
    return false;
  }
  bool logged(const std::string& text) const {
    for (auto& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The window as the X server shows it, children included.
  eng::decode::Image grab() {
    const auto [w, h] = platform_->windowSize();
    XImage* x = XGetImage(display, platform_->x11Window(), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    eng::decode::Image img;
    if (!x) return img;
    img.width = w;
    img.height = h;
    img.rgba.resize(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int xx = 0; xx < w; ++xx) {
        const unsigned long p = XGetPixel(x, xx, y);
        std::uint8_t* o = &img.rgba[(std::size_t(y) * w + xx) * 4];
        o[0] = std::uint8_t((p >> 16) & 255), o[1] = std::uint8_t((p >> 8) & 255), o[2] = std::uint8_t(p & 255);
        o[3] = 255;
      }
    XDestroyImage(x);
    return img;
  }
  static std::array<int, 3> at(const eng::decode::Image& img, int x, int y) {  // y from the top
    const std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // The page's window: the one child of the app's window.
  Window pageWindow() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window page = 0;
    if (XQueryTree(display, platform_->x11Window(), &root, &parent, &children, &n) && n > 0) page = children[n - 1];
    if (children) XFree(children);
    return page;
  }

  test_support::VirtualDisplay display_;
  test_support::TempDir temp_;
  fs::path dir_;
  std::unique_ptr<desktop::Platform> platform_;
  std::unique_ptr<webkit::WebViews> views_;
  std::vector<std::string> log_;
  Display* display = nullptr;
};

TEST_F(WebKitStore, ShowsALocalPageBelowTheBandAndFollowsTheWindow) {
  ASSERT_TRUE(platform_->engine().loadSceneNow("SceneStore"));
  ASSERT_TRUE(stepUntil([&] { return logged("CallOnLoaded[file://") && logged("CallFromJS[siap]"); }, 40))
      << "the page did not load";
  EXPECT_FALSE(logged("system browser"));
  // Painting follows the load on the browser's own processes.
  eng::decode::Image shot;
  stepUntil(
      [&] {
        shot = grab();
        return shot.width > 0 && isPage(at(shot, 683, 500));
      },
      10);
  ASSERT_GT(shot.width, 0);
  std::string err;
  fs::create_directories(fs::path(SORVIK_BINARY_DIR) / "test-output");
  eng::decode::savePng((fs::path(SORVIK_BINARY_DIR) / "test-output/webkit-store.png").string(), shot, &err);
  for (int x : {5, 400, 683, 1000, 1360}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(isPage(at(shot, x, 146)));
    EXPECT_TRUE(isPage(at(shot, x, 767)));
    EXPECT_FALSE(isPage(at(shot, x, 145))) << "the band stays the scene's";
    EXPECT_FALSE(isPage(at(shot, x, 10)));
  }

  SDL_SetWindowSize(platform_->window(), 1000, 700);
  ASSERT_TRUE(stepUntil([&] { return eng::Screen::width() == 1000 && eng::Screen::height() == 700; }, 5));
  const int band = 107;  // 146 scaled as the canvas is: min(1000 / 1366, 700 / 768)
  XWindowAttributes a{};
  ASSERT_TRUE(stepUntil(
      [&] {
        XGetWindowAttributes(display, pageWindow(), &a);
        return a.y == band && a.width == 1000 && a.height == 700 - band;
      },
      5))
      << a.x << "," << a.y << " " << a.width << "x" << a.height;

  SDL_SetWindowPosition(platform_->window(), 40, 30);
  int hx = 0, hy = 0, px = 0, py = 0;
  Window child = 0;
  ASSERT_TRUE(stepUntil(
      [&] {
        XTranslateCoordinates(display, platform_->x11Window(), DefaultRootWindow(display), 0, 0, &hx, &hy, &child);
        XTranslateCoordinates(display, pageWindow(), DefaultRootWindow(display), 0, 0, &px, &py, &child);
        return hx == 40 && hy == 30;
      },
      5));
  EXPECT_EQ(px, hx);
  EXPECT_EQ(py, hy + band);

  // Keys over the page reach the page's window; the back key still belongs to the app,
  // which has no history here and leaves for the menu.
  XTestFakeMotionEvent(display, -1, hx + 500, hy + 400, CurrentTime);
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, escape, True, CurrentTime);
  XTestFakeKeyEvent(display, escape, False, CurrentTime);
  XFlush(display);
  EXPECT_TRUE(stepUntil([&] { return platform_->engine().sceneName() == "SceneMenu"; }, 5));
}

}  // namespace

namespace {

// Files under `dir` whose name starts with `prefix`.
std::vector<std::string> filesNamed(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) out.push_back(it->path().string());
  return out;
}

}  // namespace

// The store on a page of a local server that sends files.
class WebKitDownloads : public WebKitStore {
 protected:
  std::string storeUrl() const override { return server.url("/page"); }
  static std::string answer(const std::string& path) {
    if (path == "/evil")
      return httpAnswer("application/octet-stream", "[Desktop Entry]\nExec=true\n",
                        "Content-Disposition: attachment; filename=\"evil.desktop\"\r\n");
    if (path == "/evil-link") return httpAnswer("text/plain", "[Desktop Entry]\nExec=true\n");
    return httpAnswer("text/html",
                      "<!DOCTYPE html><html><body><a id=l href=\"/evil-link\" download=\"evil-link.desktop\">x</a>"
                      "<script>document.getElementById('l').click();"
                      "setTimeout(function () { location.href = '/evil'; }, 1500);</script></body></html>");
  }
  LocalServer server{answer};
};

// A page that answers with an attachment, or that clicks a link marked "download", saves
// nothing: each download is refused and logged, and the view goes on.
TEST_F(WebKitDownloads, APageThatSendsAFileWritesNothing) {
  ASSERT_GT(server.port(), 0);
  ASSERT_TRUE(platform_->engine().loadSceneNow("SceneStore"));
  const std::string refused = "WebView: download refused: ";
  EXPECT_TRUE(stepUntil(
      [&] { return logged(refused + server.url("/evil-link")) && logged(refused + server.url("/evil")); }, 40))
      << "both downloads are refused";
  stepUntil([] { return false; }, 2);  // time for a file to appear, were one written
  EXPECT_EQ(filesNamed(dir_, "evil"), std::vector<std::string>{});
  EXPECT_TRUE(logged("CallOnLoaded[" + server.url("/page") + "]"));
  EXPECT_EQ(platform_->engine().sceneName(), "SceneStore");
}
