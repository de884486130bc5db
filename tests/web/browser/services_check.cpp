// The browser's device services in a real page, driven by services_test.py: fetch
// against the test's own server (body, status, cap, stall, cancel, refused address),
// HTML dialogs answered by real taps and keys (one at a time, back key), the camera and
// storage permissions, and links through the browser. Each check prints
// "check NAME: ok" or "check NAME: FAIL why"; "checks done" ends the run.
#include <emscripten.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/web_dialogs.h"
#include "platform/web/web_http.h"
#include "platform/web/web_links.h"
#include "platform/web/web_permissions.h"

namespace {

const std::string Camera = "android.permission.CAMERA";
const std::string Storage = "android.permission.WRITE_EXTERNAL_STORAGE";

int failures = 0;
void report(const std::string& name, bool ok, const std::string& detail = {}) {
  if (!ok) ++failures;
  std::printf("check %s: %s%s%s\n", name.c_str(), ok ? "ok" : "FAIL", detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stdout);
}

EM_JS(void, page_origin, (char* out, int size), { stringToUTF8(location.origin, out, size); });

std::string origin() {
  char o[256] = {};
  page_origin(o, sizeof o);
  return o;
}

// A transfer and what it must end as: the error's start, and the body's size (-1: none).
struct HttpCase {
  std::string name;
  std::unique_ptr<eng::HttpTransfer> transfer;
  std::string error;
  long bodySize = -1;
  bool cancelOnFirstBytes = false;
  bool finished = false;
};

struct Checks {
  web::Http http;
  web::Http impatient{web::HttpConfig{std::chrono::milliseconds(500), std::chrono::seconds(1)}};
  web::Dialogs dialogs;
  web::Permissions permissions{dialogs, "/device/runtime-permissions.json", "Sorvik", {Camera, Storage}};
  std::vector<HttpCase> cases;
  std::vector<std::function<bool()>> steps;  // each returns true once done
  std::size_t step = 0;
  bool permissionsAnswered = false;
};
Checks* checks = nullptr;

void startHttp(Checks& c) {
  const std::string o = origin();
  auto add = [&](std::string name, eng::Http& http, const std::string& path, std::string error, long size,
                 std::size_t cap = std::size_t(20) << 20) {
    HttpCase k;
    k.name = std::move(name);
    k.transfer = http.get({path.find(':') == std::string::npos ? o + path : path, cap});
    k.error = std::move(error);
    k.bodySize = size;
    c.cases.push_back(std::move(k));
  };
  add("http-body", c.http, "/check/body.bin", "", 300000);
  add("http-status", c.http, "/check/missing", "HTTP status 404", -1);
  add("http-cap-announced", c.http, "/check/body.bin", "body over the cap of 1000 bytes", -1, 1000);
  add("http-cap-streamed", c.http, "/check/unannounced", "body over the cap of 1000 bytes", -1, 1000);
  add("http-scheme", c.http, "ftp://127.0.0.1/x", "not an http or https address: ftp://127.0.0.1/x", -1);
  add("http-refused", c.http, "http://127.0.0.1:9/", "no connection: ", -1);
  add("http-redirect", c.http, "/check/redirect", "redirect refused (https only): ", -1);
  add("http-stall", c.impatient, "/check/stall", "timed out: nothing received for 1 s", -1);
  add("http-no-answer", c.impatient, "/check/silent", "timed out: no answer in 0.5 s", -1);
  add("http-cancel", c.http, "/check/stall", "cancelled", -1);
  c.cases.back().cancelOnFirstBytes = true;
}

bool pollHttp(Checks& c) {
  bool all = true;
  for (HttpCase& k : c.cases) {
    if (k.finished) continue;
    eng::HttpProgress p = k.transfer->poll();
    if (k.cancelOnFirstBytes && !p.done && p.received > 0) {
      k.transfer->cancel();
      p = k.transfer->poll();
      if (!p.done || p.error != "cancelled") report(k.name, false, "not done as cancelled: " + p.error);
    }
    if (!p.done) {
      all = false;
      continue;
    }
    k.finished = true;
    std::vector<std::uint8_t> body = k.transfer->takeBody();
    bool ok = p.error.rfind(k.error, 0) == 0 && (k.error.empty() ? p.error.empty() : true);
    if (k.bodySize >= 0) {
      ok = ok && long(body.size()) == k.bodySize && p.progress == 1.f && k.transfer->takeBody().empty();
      for (std::size_t i = 0; ok && i < body.size(); ++i) ok = body[i] == std::uint8_t(i % 251);
    } else {
      ok = ok && body.empty() && p.progress < 1.f;
    }
    report(k.name, ok, ok ? "" : "error \"" + p.error + "\", " + std::to_string(body.size()) + " bytes");
  }
  if (all) report("http-none-left", web::Http::running() == 0, std::to_string(web::Http::running()) + " running");
  return all;
}

// The dialogs: the second waits for the first; the test taps, presses Escape, and finds
// that Escape leaves a dialog without a back answer open.
void showDialogs(Checks& c) {
  std::printf("dialogs up\n");
  auto order = std::make_shared<std::string>();
  eng::Dialog first;
  first.title = "Satu";
  first.message = "Pesan pertama dengan alamat https://contoh.invalid/sangat/panjang/sekali <b>bukan tebal</b>";
  first.positive = "Lanjut";
  first.onPositive = [order] {
    *order += "1";
    // Inside the frame after the tap: the browser lets a page open a tab then.
    report("link-web", web::openAddress(origin() + "/check/opened"));
  };
  eng::Dialog second;
  second.title = "Dua";
  second.message = "Pesan kedua";
  second.positive = "Ya";
  second.negative = "Tidak";
  second.back = eng::Dialog::Answer::Negative;
  second.onPositive = [order] { *order += "2+"; };
  second.onNegative = [order] { *order += "2-"; };
  eng::Dialog third;
  third.title = "Tiga";
  third.message = "Pesan ketiga";
  third.positive = "Ya";
  third.neutral = "Nanti";
  third.onPositive = [order] { *order += "3+"; };
  third.onNeutral = [order] {
    *order += "3n";
    report("dialog-order", *order == "12-3n", *order);
    report("link-pdf", web::openAddress("file:///check/cards.pdf"));
  };
  const bool shown = c.dialogs.show(first) && c.dialogs.show(second) && c.dialogs.show(third);
  report("dialog-show", shown);
}

void checkLinks() {
  std::ofstream("/check/cards.pdf") << "%PDF-1.4\n%%EOF\n";
  int n = 0;
  for (const char* url : {"javascript:alert(1)", "file:///check/missing.pdf", "file:///check/", "http://",
                          "https://x\n.invalid/", "data:text/html,x", "file:///check/cards%00.pdf"})
    report("link-refused-" + std::to_string(++n), !web::openAddress(url), url);
  report("link-store-off-android", !web::openAddress("market://details?id=x"));
  // No tap of the user's yet: the browser holds the tab back and the page asks instead.
  report("link-held-back", !web::openAddress(origin() + "/check/held"));
}

void frame() {
  Checks& c = *checks;
  c.dialogs.pump();
  c.permissions.pump();
  if (c.step < c.steps.size() && c.steps[c.step]()) ++c.step;
  if (c.step == c.steps.size()) {
    std::printf("checks done: %d failed\n", failures);
    std::fflush(stdout);
    ++c.step;
  }
}

}  // namespace

int main() {
  checks = new Checks;  // lives as long as the page
  Checks& c = *checks;
  std::error_code ec;
  std::filesystem::create_directories("/check", ec);
  std::filesystem::create_directories("/device/data/system", ec);
  c.steps.push_back([&c] {
    startHttp(c);
    checkLinks();
    return true;
  });
  c.steps.push_back([&c] { return pollHttp(c); });
  c.steps.push_back([&c] {
    report("storage-state", c.permissions.state(Storage) == eng::PermissionState::Granted);
    c.permissions.request({Storage, Camera, "android.permission.RECORD_AUDIO"},
                          [&c](const std::vector<eng::PermissionState>& r) {
                            using S = eng::PermissionState;
                            report("permissions-request",
                                   r.size() == 3 && r[0] == S::Granted && r[1] == S::Granted && r[2] == S::Unknown);
                            c.permissionsAnswered = true;
                          });
    return true;
  });
  c.steps.push_back([&c] { return c.permissionsAnswered; });
  c.steps.push_back([&c] {
    report("camera-state", c.permissions.state(Camera) == eng::PermissionState::Granted);
    showDialogs(c);
    return true;
  });
  c.steps.push_back([&c] { return !c.dialogs.open(); });
  emscripten_set_main_loop(frame, 0, false);
  return 0;
}
