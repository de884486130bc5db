#include "engine/url_loader.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/decode/image.h"
#include "engine/engine.h"
#include "engine/resources.h"

namespace eng {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& file, const std::string& root) {
  if (root.empty()) return false;
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec);
  const fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
  if (ec) return false;
  auto [end, rest] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  return end == r.end();
}

UrlRequest::Result readFile(const fs::path& file) {
  UrlRequest::Result r;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    r.error = "cannot read " + file.string() + ": no such file";
    return r;
  }
  std::ifstream in(file, std::ios::binary);
  r.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) {
    r.error = "cannot read " + file.string();
    r.bytes.clear();
    return r;
  }
  std::string why;
  if (auto img = decode::loadImageMemory(r.bytes, &why)) {
    r.texture = std::make_shared<Texture>();
    r.texture->width = img->width;
    r.texture->height = img->height;
    r.texture->rgba = std::move(img->rgba);
  }
  return r;
}

}  // namespace

std::shared_ptr<UrlRequest> UrlRequest::get(const std::string& url) {
  auto r = std::shared_ptr<UrlRequest>(new UrlRequest(url));
  const std::string scheme = "file://";
  if (url.rfind(scheme, 0) != 0) {
    r->result_.error = "no HTTP service for " + url;
    r->done_ = true;
    return r;
  }
  // "file:///" + an absolute path may carry more slashes; the path starts at the first.
  const std::size_t start = url.find_first_not_of('/', scheme.size());
  const std::string path = start == std::string::npos ? "" : "/" + url.substr(start);
  Engine* e = Engine::current();
  const bool allowed = !path.empty() && e && (inside(path, e->config().deviceRoot) || inside(path, Resources::root()));
  if (!allowed) {
    r->result_.error = "cannot read " + url + ": not a file of this device";
    r->done_ = true;
    return r;
  }
  r->result_ = readFile(path);
  r->done_ = true;
  return r;
}

}  // namespace eng
