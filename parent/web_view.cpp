/*
 * Shows a web page or a packed one in an embedded view and falls back to the system browser when
 * there is no view or it stops. Start creates the view and picks the first page; after that the
 * view's callbacks drive the state. A load error swaps in the packed offline page, and a reload
 * then tries the web address again. The flags offlineShown_ and systemBrowser_ decide what each
 * button and callback may do, and address_ keeps the page to hand over if the view is lost.
 */
#include "parent/web_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/trace.h"
#include "sorvik/settings.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* TEXT_OFFLINE = "Tidak ada internet. Ini halaman toko offline.";
constexpr const char* TEXT_NOT_LOADED = "Halaman tidak dapat dimuat. Tekan muat ulang.";
constexpr const char* TEXT_BROWSER = "Halaman toko dibuka di peramban web.";

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would be found at each position and the loop
// would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can have; hence the
  // unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The scheme is compared without regard to case, so "HTTPS" counts; an address without "://", such
// as about:blank, does not.
bool isWebAddress(const std::string& address) {
  const std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos) return false;
  const std::string scheme = lower(address.substr(0, schemeEnd));
  return scheme == "http" || scheme == "https";
}

// The host of an http(s) address, lower case, without user, port or a final dot; "" for
// anything else.
std::string hostOf(const std::string& address) {
  if (!isWebAddress(address)) return {};
  const std::size_t start = address.find("://") + 3;
  // Browsers end the authority at a backslash too.
  const std::size_t end = address.find_first_of("/?#\\", start);
  std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.starts_with("[")) return {};  // an IPv6 literal is nobody's domain
  std::string host = lower(authority.substr(0, authority.find(':')));
  if (host.ends_with(".")) host.pop_back();
  return host;
}

bool readFile(const fs::path& path, std::vector<char>& out, std::string* why) {
  std::error_code ec;
  const auto size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    *why = "not a readable file";
    return false;
  }
  out.resize(size);
  // A file that became shorter since its size was taken fails here, as read reports fewer bytes
  // than asked for as an error.
  if (!in.read(out.data(), std::streamsize(size))) {
    *why = "read error";
    return false;
  }
  return true;
}

// Written beside the destination and renamed over it, so a failed copy never leaves a
// cut file where a whole one was.
bool writeFile(const fs::path& path, const std::vector<char>& bytes, std::string* why) {
  std::error_code ec;
  // An error here is not looked at, because a missing folder shows up when the part file cannot be
  // written.
  fs::create_directories(path.parent_path(), ec);
  const fs::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the check: buffered bytes may reach the disk only now, and a full disk would
    // otherwise go unnoticed until after the rename.
    out.close();
    if (!out) {
      fs::remove(part, ec);
      *why = "cannot write " + part.string();
      return false;
    }
  }
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    *why = "cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Reports the path relative to the device root and with forward slashes, so the trace does not
// depend on where that root lies.
void traceWritten(const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::absolute(eng::Engine::current()->config().deviceRoot, ec);
  eng::trace::emit("file", {{"path", fs::relative(path, root, ec).generic_string()}});
}
}  // namespace

WebView::WebView() : Url(sorvik::settings::storeUrl) {}

void WebView::declare(eng::Fields& f) {
  f("Url", Url);
  f("OfflineUrl", OfflineUrl);
  f("ButtonReload", ButtonReload);
  f("ButtonClose", ButtonClose);
  f("audioSource", audioSource);
  f("LblStatus", LblStatus);
}

void WebView::start() { startRoutine(Start()); }

eng::Routine WebView::Start() {
  if (ButtonReload) ButtonReload->onClick([this] { ButtonReloadCb(); });
  if (ButtonClose) ButtonClose->onClick([this] { ButtonCloseCb(); });
  eng::WebViews* views = eng::Engine::current()->services().webViews;
  // The view can outlive this component's interest in it, so the callbacks hold a Ref and test it
  // on each call instead of capturing this.
  eng::Ref<WebView> self(this);
  eng::WebView::Callbacks callbacks;
  callbacks.message = [self](const std::string& m) {
    if (WebView* w = self.get()) w->CallFromJS(m);
  };
  callbacks.error = [self](const std::string& e) {
    if (WebView* w = self.get()) w->CallOnError(e);
  };
  callbacks.loaded = [self](const std::string& a) {
    if (WebView* w = self.get()) w->CallOnLoaded(a);
  };
  callbacks.download = [self](const std::string& a) {
    if (WebView* w = self.get()) w->CallOnDownload(a);
  };
  callbacks.failed = [self](const std::string& r) {
    if (WebView* w = self.get()) w->CallOnFailed(r);
  };
  // No view service and a service that yields no view are treated alike: the system browser takes
  // over.
  if (auto v = views ? views->create(std::move(callbacks)) : nullptr) {
    eng::Object* o = object().world().create("WebViewObject", object().parent());
    holder_ = o->addComponent<WebViewObject>();
    holder_->view = std::move(v);
    // The margin is set before the view shows, or the page would first cover the band with the
    // buttons.
    followScreen();
    holder_->view->show();
  } else {
    systemBrowser_ = true;
  }
  // Anything that does not begin with "http" is taken as the name of a packed page.
  if (Url.starts_with("http")) {
    showPage(replaceAll(Url, " ", "%20"));
    co_return;
  }
  const std::string page = copyPackedPage(Url);
  if (!page.empty()) showPage(page);
  else status(TEXT_NOT_LOADED);
}

// Null until Start has made a view, and for good when none could be made. It still returns a view
// that has been hidden, which is why callers test systemBrowser_ as well.
eng::WebView* WebView::view() const { return holder_ ? holder_->view.get() : nullptr; }

void WebView::showPage(const std::string& address) {
  // Stored first, since useSystemBrowser opens whatever address_ holds.
  address_ = address;
  if (eng::WebView* v = view(); v && !systemBrowser_) {
    v->load(address);
    return;
  }
  useSystemBrowser("no web view on this device");
}

void WebView::useSystemBrowser(const std::string& why) {
  // Nothing sets this back to false, so the scene stays with the system browser until it is left.
  systemBrowser_ = true;
  if (eng::WebView* v = view()) v->hide();
  eng::log("WebView: " + why + "; the page opens in the system browser");
  status(TEXT_BROWSER);
  if (!address_.empty()) eng::Application::openURL(address_);
}

void WebView::status(const std::string& text) {
  if (LblStatus) LblStatus->setText(text);
}

// The band keeps its canvas height whatever the window's size, so its buttons stay clear
// of the page.
void WebView::followScreen() {
  // Runs every frame but touches the view only when the margin changes. With a canvas scale of 1.5
  // the margin is 146 * 1.5 = 219 pixels; without a canvas the scale counts as 1 and it is 146.
  eng::WebView* v = view();
  if (!v) return;
  const eng::Canvas* canvas = eng::UISystem::canvasOf(object());
  const float scale = canvas ? canvas->scaleFactor() : 1.f;
  const int top = int(std::lround(BAND_HEIGHT * scale));
  if (top == marginTop_) return;
  marginTop_ = top;
  v->setMargins(0, top, 0, 0);
}

void WebView::update() {
  followScreen();
  if (!eng::Engine::current()->input().getKeyDown(eng::Key::Escape)) return;
  // Escape first walks back through the view's history and leaves the scene only when there is
  // nothing to go back to.
  if (eng::WebView* v = view(); v && !systemBrowser_ && v->canGoBack()) v->goBack();
  else ButtonCloseCb();
}

void WebView::ButtonReloadCb() {
  sTouch();
  if (systemBrowser_) {
    if (!address_.empty()) eng::Application::openURL(address_);
    return;
  }
  eng::WebView* v = view();
  if (!v) return;
  // The packed page stands in for the store: reloading it tries the store again.
  if (offlineShown_ && Url.starts_with("http")) {
    // Cleared so that another failure can bring up the packed page again.
    offlineShown_ = false;
    status("");
    showPage(replaceAll(Url, " ", "%20"));
    return;
  }
  v->evaluateJS(RELOAD_SCRIPT);
}

void WebView::ButtonCloseCb() {
  sTouch();
  eng::SceneManager::loadScene(CustomVar::SCENE_MENU);
}

void WebView::sTouch() { core::sTouch(audioSource.get()); }

// Whatever a page sends is only written down: a page is never trusted to steer the app.
void WebView::CallFromJS(const std::string& message) { eng::log("CallFromJS[" + eng::outsideText(message) + "]"); }

void WebView::CallOnError(const std::string& error) {
  eng::log("CallOnError[" + eng::outsideText(error) + "]");
  // Once the offline page is up, a further error must not load it again, or a packed page that
  // fails would go round in circles.
  if (offlineShown_ || OfflineUrl.empty() || systemBrowser_) {
    status(TEXT_NOT_LOADED);
    return;
  }
  // Set before the copy is tried, so that even when no page could be copied a reload asks for the
  // web address again.
  offlineShown_ = true;
  const std::string page = copyPackedPage(OfflineUrl);
  if (page.empty()) {
    status(TEXT_NOT_LOADED);
    return;
  }
  status(TEXT_OFFLINE);
  // If the view stops later, the system browser gets the packed copy and not the address that
  // failed.
  address_ = page;
  if (eng::WebView* v = view()) v->load(page);
}

void WebView::CallOnLoaded(const std::string& address) {
  eng::log("CallOnLoaded[" + eng::outsideText(address) + "]");
  eng::WebView* v = view();
  // A page of the maker's domain is sent the view's user agent as a message and stays where it is.
  if (isMakerPage(address, sorvik::settings::makerDomain)) {
    if (v) v->evaluateJS(eng::postMessageScript("ua=" + v->userAgent()));
    return;
  }
  // Only a web page is foreign: the app's packed copy, about:blank, data: and javascript:
  // addresses are nothing for the system browser.
  if (!isWebAddress(address)) return;
  eng::Application::openURL(address);
}

// No page saves files in a children's app; a file of the maker's own goes to the system
// browser, which asks the user where to save it.
void WebView::CallOnDownload(const std::string& address) {
  const bool maker = isMakerPage(address, sorvik::settings::makerDomain);
  eng::log("WebView: download refused" + std::string(maker ? ", opened in the system browser" : "") + ": " +
           eng::outsideText(address));
  if (maker) eng::Application::openURL(address);
}

void WebView::CallOnFailed(const std::string& reason) {
  useSystemBrowser("the web view stopped: " + eng::outsideText(reason));
}

bool WebView::isMakerPage(const std::string& address, const std::string& domain) {
  const std::string host = hostOf(address), d = lower(domain);
  if (host.empty() || d.empty()) return false;
  return host == d || (host.size() > d.size() && host.ends_with("." + d));
}

std::string WebView::copyPackedPage(const std::string& url) {
  const eng::AppInfo& app = eng::Application::info();
  std::error_code ec;
  if (app.persistentDataPath.empty() || app.streamingAssetsPath.empty()) {
    eng::log("WebView: no streaming assets or persistent storage for the packed page " + url);
    return {};
  }
  const fs::path persistent = fs::absolute(app.persistentDataPath, ec);
  std::string page;
  // The names come from swapping the ending: "store.html" gives "store.jpg", "store.js" and
  // "store.html". A file that cannot be copied is logged and the others still go ahead; only the
  // ".html" one decides the result.
  for (const char* ext : {".jpg", ".js", ".html"}) {
    const std::string name = replaceAll(url, ".html", ext);
    const fs::path source = fs::path(app.streamingAssetsPath) / name, destination = persistent / name;
    std::vector<char> bytes;
    std::string why;
    if (!readFile(source, bytes, &why)) {
      eng::log("WebView: packed file " + name + " cannot be read: " + why);
    } else if (!writeFile(destination, bytes, &why)) {
      eng::log("WebView: packed file " + name + " not copied: " + why);
    } else {
      traceWritten(destination);
    }
    // The page loads from what was copied, now or by an earlier visit.
    if (std::string(ext) == ".html" && fs::is_regular_file(destination, ec))
      page = "file://" + replaceAll(destination.generic_string(), " ", "%20");
  }
  return page;
}

ENG_REGISTER(WebView);
