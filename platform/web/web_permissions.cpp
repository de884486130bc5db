#include "platform/web/web_permissions.h"

#include <emscripten.h>

#include <utility>

#include "engine/log.h"
#include "engine/trace.h"

namespace {

using State = eng::PermissionState;
const std::string Camera = "android.permission.CAMERA";
const std::string Storage = "android.permission.WRITE_EXTERNAL_STORAGE";

// The answers of the page's side; the states in eng::PermissionState's order.
constexpr int Pending = -1, NoCamera = 10, CameraFailed = 11, NoCameraHere = 12;

// Follows the browser's camera permission: `state` is 0 while it is not known, else
// denied 1, granted 2, prompt 3.
EM_JS(void, sorvik_permissions_watch, (), {
  var p = Module.sorvikPermissions || (Module.sorvikPermissions = {state : 0, answer : -1});
  if (typeof navigator == "undefined" || !navigator.permissions || !navigator.permissions.query) return;
  var read = function(s) { p.state = {denied : 1, granted : 2, prompt : 3}[s.state] || 0; };
  navigator.permissions.query({name : "camera"})
      .then(function(s) {
        read(s);
        s.onchange = function() { read(s); };
      })
      .catch(function() { p.state = 0; });  // a browser that does not know the name
});

EM_JS(int, sorvik_permissions_camera_state, (),
      { return Module.sorvikPermissions ? Module.sorvikPermissions.state : 0; });

// The browser's own prompt; the answer waits in `answer` for the next pump.
EM_JS(void, sorvik_permissions_ask_camera, (), {
  var p = Module.sorvikPermissions;
  p.answer = -1;
  if (typeof navigator == "undefined" || !navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    p.answer = 12;  // only secure pages (https, localhost) may use a camera
    return;
  }
  navigator.mediaDevices.getUserMedia({video : true, audio : false})
      .then(function(stream) {
        stream.getTracks().forEach(function(t) { t.stop(); });
        p.answer = 2;
      })
      .catch(function(e) {
        var name = e && e.name;
        if (name == "NotFoundError" || name == "OverconstrainedError") return p.answer = 10;
        if (name != "NotAllowedError" && name != "SecurityError") return p.answer = 11;
        // A refusal the browser keeps is denied; one it will ask again is should ask.
        if (!navigator.permissions || !navigator.permissions.query) return p.answer = 3;
        navigator.permissions.query({name : "camera"})
            .then(function(s) { p.answer = s.state == "denied" ? 1 : 3; })
            .catch(function() { p.answer = 3; });
      });
});

EM_JS(int, sorvik_permissions_camera_answer, (), {
  var p = Module.sorvikPermissions;
  var a = p ? p.answer : -1;
  if (a >= 0) p.answer = -1;
  return a;
});

// Asks the browser not to clear the page's data under storage pressure; it may decline
// (best effort storage still works), so nothing waits for the answer.
EM_JS(void, sorvik_permissions_persist, (), {
  if (typeof navigator == "undefined" || !navigator.storage || !navigator.storage.persist) return;
  navigator.storage.persisted()
      .then(function(already) { return already || navigator.storage.persist(); })
      .catch(function(){});
});

std::string label(const std::string& name) {
  if (name == Camera) return "Kamera";
  if (name == Storage) return "Penyimpanan (foto, media, dan file)";
  return name;
}

std::string question(const std::string& name, const std::string& product) {
  if (name == Camera) return "Izinkan " + product + " mengambil gambar dan merekam video?";
  return "Izinkan " + product + " memakai izin " + name + "?";
}

std::string stateText(std::optional<State> s) {
  if (!s) return "belum pernah ditanyakan";
  switch (*s) {
    case State::Granted: return "diizinkan";
    case State::ShouldAsk: return "ditolak, akan ditanyakan lagi";
    default: return "ditolak";
  }
}

}  // namespace

namespace web {

struct Permissions::Request {
  std::vector<std::string> names;
  std::vector<State> results;
  platform::PermissionStore::Changes changes;
  Done done;
};

Permissions::Permissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
                         std::vector<std::string> declared)
    : dialogs_(dialogs), store_(std::move(file)), productName_(std::move(productName)), declared_(std::move(declared)) {
  sorvik_permissions_watch();
}

std::optional<State> Permissions::browserCamera() const {
  const int s = sorvik_permissions_camera_state();
  if (s == int(State::Denied) || s == int(State::Granted) || s == int(State::ShouldAsk)) return State(s);
  return std::nullopt;
}

State Permissions::state(const std::string& name) {
  if (name == Storage) return State::Granted;
  if (name != Camera) return State::Unknown;
  if (const auto s = browserCamera()) return *s;
  return store_.answer(name).value_or(State::ShouldAsk);
}

void Permissions::store(const platform::PermissionStore::Changes& changes) {
  std::string err;
  if (!store_.change(changes, &err)) eng::log("permissions: the answer is not kept: " + err);
}

void Permissions::request(const std::vector<std::string>& names, const Done& done) {
  eng::trace::emit("permission_request", {{"names", names}});
  requests_.push_back(std::make_shared<Request>(Request{names, {}, {}, done}));
  if (requests_.size() == 1) next();
}

void Permissions::next() {
  while (!requests_.empty() && !asking_) {
    const std::shared_ptr<Request> r = requests_.front();
    while (r->results.size() < r->names.size()) {
      const std::string& name = r->names[r->results.size()];
      if (name == Storage) sorvik_permissions_persist();
      if (name == Camera && state(name) != State::Granted) {
        asking_ = true;
        sorvik_permissions_ask_camera();
        return;
      }
      if (name != Camera && name != Storage) eng::log("permissions: the browser has no permission " + name);
      r->results.push_back(state(name));
    }
    requests_.pop_front();
    if (!r->changes.empty()) store(r->changes);
    if (r->done) r->done(r->results);  // may start another request: it waits in the queue
  }
}

void Permissions::pump() {
  if (!asking_) return;
  const int a = sorvik_permissions_camera_answer();
  if (a == Pending) return;
  asking_ = false;
  State s = State::Unknown;
  if (a == int(State::Denied) || a == int(State::Granted) || a == int(State::ShouldAsk)) s = State(a);
  else if (a == NoCamera) eng::log("permissions: this device has no camera");
  else if (a == NoCameraHere) eng::log("permissions: the browser allows the camera only on https pages");
  else if (a == CameraFailed) eng::log("permissions: the browser could not open the camera");
  const std::shared_ptr<Request> r = requests_.front();
  // Kept for browsers that keep no state of their own; an answer the user did not give
  // (no camera) decides nothing.
  if (s != State::Unknown) r->changes[Camera] = s;
  r->results.push_back(s);
  next();
}

// Answers only what needs no prompt; the camera's prompt answers on a later frame, and
// this request then has none to give.
std::vector<State> Permissions::requestBlocking(const std::vector<std::string>& names) {
  auto results = std::make_shared<std::optional<std::vector<State>>>();
  request(names, [results](const std::vector<State>& r) { *results = r; });
  if (*results) return **results;
  eng::log("permissions: the request cannot wait for the user's answer here");
  return std::vector<State>(names.size(), State::Unknown);
}

void Permissions::settingFor(std::size_t index) {
  if (index >= declared_.size()) return;
  const std::string name = declared_[index];
  eng::Dialog d;
  d.title = "Izin " + productName_;
  auto onward = [this, index] { settingFor(index + 1); };
  const std::optional<State> browser = name == Camera ? browserCamera() : std::nullopt;
  if (name == Storage) {
    d.message = label(name) + ": diizinkan.\n\nPeramban menyimpan data " + productName_ + " di perangkat ini.";
    d.positive = "OK";
    d.onPositive = onward;
    d.back = eng::Dialog::Answer::Positive;
  } else if (browser && *browser != State::ShouldAsk) {
    // The browser decides: the user changes it in the site's settings of the browser.
    d.message = label(name) + ": " + stateText(browser) +
                ".\n\nUbah izin ini di pengaturan situs pada peramban (ikon di sebelah alamat).";
    d.positive = "OK";
    d.onPositive = onward;
    d.back = eng::Dialog::Answer::Positive;
  } else {
    d.message = label(name) + ": " + stateText(browser ? browser : store_.answer(name)) + ".\n\n" +
                question(name, productName_);
    d.positive = "Izinkan";
    d.neutral = "Biarkan";
    // Granting goes through the browser's own prompt, which alone can grant it.
    d.onPositive = [this, name, onward] { request({name}, [onward](const std::vector<State>&) { onward(); }); };
    d.onNeutral = onward;
    // A refusal is the app's to keep only where the browser keeps none.
    if (!browser) {
      d.negative = "Tolak";
      d.onNegative = [this, name, onward] {
        store({{name, State::Denied}});
        onward();
      };
    }
    d.back = eng::Dialog::Answer::Neutral;  // leaves the permission as it is
  }
  dialogs_.show(d);
}

void Permissions::openSettings() {
  eng::trace::emit("app_settings", nlohmann::json::object());
  settingFor(0);
}

}  // namespace web
