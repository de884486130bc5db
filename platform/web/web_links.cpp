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

// 1: opened; 2: the browser held the tab back and the user is asked to open it with a
// tap of their own (a tap the page already spent, on full screen for one, does not count
// twice); 0: held back with no page to ask on; -1: no browser window (Node).
EM_JS(int, sorvik_open_tab, (const char* url), {
  if (typeof window == "undefined" || typeof window.open != "function") return -1;
  var address = UTF8ToString(url);
  var open = function() {
    var tab = window.open(address, "_blank");
    if (tab) tab.opener = null;  // the page opened cannot reach the app
    return tab;
  };
  if (open()) return 1;
  if (typeof document == "undefined" || !document.body) return 0;
  var el = document.createElement("dialog");
  el.className = "sorvik-dialog sorvik-open";
  el.style.cssText = "box-sizing:border-box;max-width:min(92vw,36em);padding:1.1em 1.3em;background:#fff6df;" +
                     "color:#2b2540;border:4px solid #2b2540;border-radius:20px;" +
                     "font:bold 17px 'DejaVu Sans','Comic Neue',sans-serif";
  var h = document.createElement("h2");
  h.textContent = "Buka halaman";
  h.style.cssText = "margin:0 0 .5em;font-size:1.2em";
  var p = document.createElement("p");
  p.textContent = "Peramban menahan tab baru untuk alamat ini:\n" + address;
  p.style.cssText = "margin:0 0 1.1em;font-weight:normal;white-space:pre-wrap;overflow-wrap:anywhere";
  var row = document.createElement("div");
  row.style.cssText = "display:flex;flex-wrap:wrap;justify-content:flex-end;gap:.6em";
  var done = function() {
    if (el.open) el.close();
    el.remove();
  };
  [
    [ "Batal", "negative", "#fff", done ],
    [
      "Buka", "positive", "#5cc96a",
      function() {
        open();
        done();
      }
    ]
  ].forEach(function(b) {
    var button = document.createElement("button");
    button.type = "button";
    button.textContent = b[0];
    button.dataset.answer = b[1];
    button.style.cssText = "font:inherit;min-height:48px;min-width:6em;padding:.3em 1.1em;border:3px solid #2b2540;" +
                           "border-radius:14px;color:#2b2540;background:" + b[2];
    button.addEventListener("click", b[3]);
    row.appendChild(button);
  });
  el.addEventListener(
      "close", function() { el.remove(); });
  el.appendChild(h);
  el.appendChild(p);
  el.appendChild(row);
  document.body.appendChild(el);
  if (typeof el.showModal == "function") el.showModal();
  else el.setAttribute("open", "");
  return 2;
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

// A file's bytes as an address of the page's own (blob:), which a tab shows as the
// browser shows a PDF. Written into `out` (empty without a browser).
EM_JS(void, sorvik_pdf_address, (const unsigned char* data, int size, char* out, int outSize), {
  if (typeof window == "undefined" || typeof Blob == "undefined" || !window.URL) return stringToUTF8("", out, outSize);
  var blob = new Blob([HEAPU8.slice(data, data + size)], {
    type:
      "application/pdf"
  });
  var address = URL.createObjectURL(blob);
  // Long enough for the user to open it from the prompt when the browser held the tab back.
  setTimeout(
      function() { URL.revokeObjectURL(address); }, 600000);
  stringToUTF8(address, out, outSize);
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
  if (result == 1) return true;
  const std::string shown = eng::outsideText(url);
  if (result == 2) eng::log("the browser held the new tab back; the user is asked to open it: " + shown);
  else if (result == 0) eng::log("address not opened: the browser blocked the new tab: " + shown);
  else eng::log("address not opened: no browser window: " + shown);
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
    char address[256] = {};
    sorvik_pdf_address(bytes.data(), int(bytes.size()), address, int(sizeof address));
    return tabOpened(address[0] ? sorvik_open_tab(address) : -1, url);
  }
  return tabOpened(sorvik_open_tab(url.c_str()), url);
}

}  // namespace web
