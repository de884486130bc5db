#include "platform/web/web_links.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/log.h"

namespace {

// 1: opened; 0: the browser blocked the tab; -1: no browser window (Node).
EM_JS(int, sorvik_open_tab, (const char* url), {
  if (typeof window == "undefined" || typeof window.open != "function") return -1;
  var tab = window.open(UTF8ToString(url), "_blank");
  if (!tab) return 0;
  tab.opener = null;  // the page opened cannot reach the app
  return 1;
});

// A mail address goes to the mail program through a link, which leaves the app's page
// where it is (a new tab would stay empty behind it).
EM_JS(int, sorvik_open_mail, (const char* url), {
  if (typeof document == "undefined" || !document.body) return -1;
  var a = document.createElement("a");
  a.href = UTF8ToString(url);
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
  return 1;
});

// A store address means something only where the device has a store that takes it.
EM_JS(int, sorvik_has_store, (),
      { return typeof navigator != "undefined" && (navigator.userAgent || "").indexOf("Android") >= 0 ? 1 : 0; });

// A file's bytes in a tab of their own, as the browser shows a PDF.
EM_JS(int, sorvik_open_pdf, (const unsigned char* data, int size), {
  if (typeof window == "undefined" || typeof Blob == "undefined") return -1;
  var blob = new Blob([HEAPU8.slice(data, data + size)], {
    type:
      "application/pdf"
  });
  var address = URL.createObjectURL(blob);
  var tab = window.open(address, "_blank");
  // The tab has loaded it long before this; the bytes are let go then.
  setTimeout(
      function() { URL.revokeObjectURL(address); }, 60000);
  if (!tab) return 0;
  tab.opener = null;
  return 1;
});

bool startsWithNoCase(const std::string& s, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The file a file:///x address names in the program's file system, or empty.
std::filesystem::path localPdf(const std::string& url) {
  if (!startsWithNoCase(url, "file:")) return {};
  std::string path = url.substr(5);
  if (startsWithNoCase(path, "//localhost/")) path = path.substr(11);
  else if (path.starts_with("///")) path = path.substr(2);
  else return {};
  // %XX escapes read; a %00 or a broken escape makes no path.
  std::string plain;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      plain += path[i];
      continue;
    }
    if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
      return {};
    const char c = char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
    if (c == 0) return {};
    plain += c;
    i += 2;
  }
  const std::filesystem::path p(plain);
  std::string extension = p.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::error_code ec;
  return extension == ".pdf" && std::filesystem::is_regular_file(p, ec) ? p : std::filesystem::path();
}

bool tabOpened(int result, const std::string& url) {
  if (result > 0) return true;
  eng::log(result == 0 ? "address not opened: the browser blocked the new tab: " + eng::outsideText(url)
                       : "address not opened: no browser window: " + eng::outsideText(url));
  return false;
}

}  // namespace

namespace web {

bool isOpenableAddress(const std::string& url) {
  // Control characters never belong in an address.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  for (const char* scheme : {"http://", "https://", "mailto:", "market:"})
    if (startsWithNoCase(url, scheme) && url.size() > std::char_traits<char>::length(scheme)) return true;
  return !localPdf(url).empty();
}

bool openAddress(const std::string& url) {
  if (!isOpenableAddress(url)) {
    eng::log("address not opened (not http, https, mailto, market or a PDF file): " + eng::outsideText(url));
    return false;
  }
  if (startsWithNoCase(url, "mailto:")) return tabOpened(sorvik_open_mail(url.c_str()), url);
  if (startsWithNoCase(url, "market:")) {
    if (!sorvik_has_store()) {
      eng::log("no application takes store addresses; not opened: " + eng::outsideText(url));
      return false;
    }
    return tabOpened(sorvik_open_tab(url.c_str()), url);
  }
  if (startsWithNoCase(url, "file:")) {
    std::ifstream in(localPdf(url), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in || bytes.empty()) {
      eng::log("address not opened: the file cannot be read: " + eng::outsideText(url));
      return false;
    }
    return tabOpened(sorvik_open_pdf(bytes.data(), int(bytes.size())), url);
  }
  return tabOpened(sorvik_open_tab(url.c_str()), url);
}

}  // namespace web
