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

}  // namespace

namespace web {

Permissions::Permissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
                         std::vector<std::string> declared)
    : DevicePermissions(dialogs, std::move(file), std::move(productName), std::move(declared)) {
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
  return kept(name).value_or(State::ShouldAsk);
}

void Permissions::request(const std::vector<std::string>& names, const Done& done) {
  eng::trace::emit("permission_request", {{"names", names}});
  DevicePermissions::request(names, done);
}

std::optional<State> Permissions::answerNow(const std::string& name) {
  if (name == Storage) sorvik_permissions_persist();
  if (name == Camera && state(name) != State::Granted) return std::nullopt;
  if (name != Camera && name != Storage) eng::log("permissions: the browser has no permission " + name);
  return state(name);
}

// The browser's own prompt; its answer comes through pump(). Kept for browsers that keep
// no state of their own.
void Permissions::ask(const std::string&, std::function<void(State)> answered) {
  answered_ = std::move(answered);
  sorvik_permissions_ask_camera();
}

void Permissions::pump() {
  if (!answered_) return;
  const int a = sorvik_permissions_camera_answer();
  if (a == Pending) return;
  State s = State::Unknown;
  if (a == int(State::Denied) || a == int(State::Granted) || a == int(State::ShouldAsk)) s = State(a);
  else if (a == NoCamera) eng::log("permissions: this device has no camera");
  else if (a == NoCameraHere) eng::log("permissions: the browser allows the camera only on https pages");
  else if (a == CameraFailed) eng::log("permissions: the browser could not open the camera");
  std::exchange(answered_, nullptr)(s);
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
    d.message = label(name) + ": " + stateText(browser ? browser : kept(name)) + ".\n\n" + question(name);
    d.positive = "Izinkan";
    d.neutral = "Biarkan";
    // Granting goes through the browser's own prompt, which alone can grant it.
    d.onPositive = [this, name, onward] { request({name}, [onward](const std::vector<State>&) { onward(); }); };
    d.onNeutral = onward;
    // A refusal is the app's to keep only where the browser keeps none.
    if (!browser) {
      d.negative = "Tolak";
      d.onNegative = [this, name, onward] {
        keep({{name, State::Denied}});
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
