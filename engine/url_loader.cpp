/*
 * Loads file and web addresses behind one request type. File reads and refusals are finished
 * before get() returns; a download starts there, joins the engine's list, and moves on with each
 * pollAll() until finish() stores its result and drops the transfer. The list holds weak
 * references only, so the caller must keep the request for the download to go on.
 */
#include "engine/url_loader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/decode/image.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/resources.h"

namespace eng {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& file, const std::string& root) {
  if (root.empty()) return false;
  std::error_code ec;
  // Resolves ".." and links in both paths before they are compared; the file itself need not
  // exist.
  const fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec);
  const fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
  if (ec) return false;
  // Compares whole path components, so with root /data/app the file /data/app2/x is outside,
  // although the text begins alike.
  auto [end, rest] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  return end == r.end();
}

UrlRequest::Result readFile(const fs::path& file) {
  UrlRequest::Result r;
  std::string why;
  if (auto bytes = eng::readFile(file, &why)) r.bytes = std::move(*bytes);
  else r.error = "cannot read " + file.string() + (why == "read error" ? "" : ": no such file");
  return r;
}

UrlRequest::Result readFileUrl(Engine& e, const std::string& url) {
  // "file:///" + an absolute path may carry more slashes; the path starts at the first.
  const std::size_t start = url.find_first_not_of('/', std::string("file://").size());
  // An address of slashes alone leaves an empty path, which is refused below.
  const std::string path = start == std::string::npos ? "" : "/" + url.substr(start);
  const bool allowed = !path.empty() && (inside(path, e.config().deviceRoot) || inside(path, e.resources().root));
  if (!allowed) return {"cannot read " + url + ": not a file of this device", {}};
  return readFile(path);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::shared_ptr<UrlRequest> UrlRequest::get(Engine* e, const std::string& url, std::size_t maxBytes) {
  // The constructor is private, out of reach of make_shared.
  auto r = std::shared_ptr<UrlRequest>(new UrlRequest(url));
  if (startsWith(url, "file://")) {
    r->finish(e ? readFileUrl(*e, url) : Result{"cannot read " + url + ": not a file of this device", {}});
    return r;
  }
#ifdef __EMSCRIPTEN__
  // In the browser an address without a scheme is a file of the page's own site.
  const bool onSite = !url.empty() && url.find(':') == std::string::npos && !startsWith(url, "//");
#else
  const bool onSite = false;
#endif
  if (!onSite && !startsWith(url, "http://") && !startsWith(url, "https://")) {
    r->finish({"cannot load " + url + ": not a file, http or https address", {}});
    return r;
  }
  Http* http = e ? e->services().http : nullptr;
  if (!http) {
    r->finish({"no HTTP service for " + url, {}});
    return r;
  }
  r->transfer_ = http->get({url, maxBytes});
  e->downloads().add(r);
  return r;
}

UrlRequest::~UrlRequest() = default;

void UrlRequest::finish(Result r) {
  result_ = std::move(r);
  done_ = true;
  transfer_.reset();
}

void UrlRequest::poll() {
  if (!transfer_) return;
  const HttpProgress p = transfer_->poll();
  progress_ = p.progress;
  if (!p.done) return;
  Result r{p.error, {}};
  // The body has to be taken before finish(), which destroys the transfer.
  if (r.error.empty()) r.bytes = transfer_->takeBody();
  finish(std::move(r));
}

void Downloads::pollAll() {
  auto& list = running_;
  // Copied first: a request may go (and leave the list) while another is polled.
  std::vector<std::shared_ptr<UrlRequest>> live;
  for (auto& w : list)
    if (auto r = w.lock()) live.push_back(std::move(r));
  for (auto& r : live) r->poll();
  // Goes over the list itself rather than the copy, since polling may have changed it.
  std::erase_if(list, [](const std::weak_ptr<UrlRequest>& w) {
    auto r = w.lock();
    return !r || r->done_;
  });
}

void UrlRequest::dispose() {
  // Only an unfinished request gets the "cancelled" error; a finished one keeps its outcome but
  // loses its bytes.
  if (!done_) finish({"cancelled", {}});
  transfer_.reset();
  result_.bytes = {};
  texture_.reset();
}

// The reference points into this request, so copy the pointer to keep the texture beyond
// dispose().
const std::shared_ptr<Texture>& UrlRequest::texture() const {
  static const std::shared_ptr<Texture> none;
  if (!done_ || !result_.error.empty()) return none;
  if (!texture_) {
    // Filled before decoding, so a body that is no picture is remembered as null and not decoded
    // again at each call.
    texture_.emplace();
    std::string why;
    if (auto img = decode::loadImageMemory(result_.bytes, &why)) {
      auto t = std::make_shared<Texture>();
      t->width = img->width;
      t->height = img->height;
      t->rgba = std::move(img->rgba);
      *texture_ = std::move(t);
    }
  }
  return *texture_;
}

}  // namespace eng
