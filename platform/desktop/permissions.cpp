#include "platform/desktop/permissions.h"

#include <memory>
#include <optional>

#include "engine/log.h"

namespace desktop {

namespace {

std::string question(const std::string& name, const std::string& product) {
  if (name == "android.permission.CAMERA") return "Izinkan " + product + " mengambil gambar dan merekam video?";
  if (name == "android.permission.WRITE_EXTERNAL_STORAGE")
    return "Izinkan " + product + " mengakses foto, media, dan file di perangkat Anda?";
  return "Izinkan " + product + " memakai izin " + name + "?";
}

std::string label(const std::string& name) {
  if (name == "android.permission.CAMERA") return "Kamera";
  if (name == "android.permission.WRITE_EXTERNAL_STORAGE") return "Penyimpanan (foto, media, dan file)";
  return name;
}

std::string stateText(std::optional<eng::PermissionState> s) {
  if (!s) return "belum pernah ditanyakan";
  switch (*s) {
    case eng::PermissionState::Granted: return "diizinkan";
    case eng::PermissionState::ShouldAsk: return "ditolak, akan ditanyakan lagi";
    default: return "ditolak";
  }
}

}  // namespace

Permissions::Permissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
                         std::vector<std::string> declared)
    : dialogs_(dialogs), store_(std::move(file)), productName_(std::move(productName)), declared_(std::move(declared)) {
}

eng::PermissionState Permissions::state(const std::string& name) {
  return store_.answer(name).value_or(eng::PermissionState::ShouldAsk);
}

void Permissions::store(const platform::PermissionStore::Changes& changes) {
  std::string err;
  if (!store_.change(changes, &err)) eng::log("permissions: the answer is not kept: " + err);
}

void Permissions::ask(const std::string& name, std::function<void(eng::PermissionState)> answered) {
  eng::Dialog d;
  d.title = "Izin";
  d.message = question(name, productName_);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.onPositive = [answered] { answered(eng::PermissionState::Granted); };
  // A refusal is asked again at the next request, as a phone does until the user ticks
  // "don't ask again", which this dialog does not offer.
  d.onNegative = [answered] { answered(eng::PermissionState::ShouldAsk); };
  d.back = eng::Dialog::Answer::Negative;  // as a phone's back key: nothing granted
  if (!dialogs_.show(d)) answered(eng::PermissionState::Unknown);
}

// One question after another, each when the last is answered; the answers are kept
// together once all are in.
struct Permissions::Request {
  std::vector<std::string> names;
  std::vector<eng::PermissionState> results;
  platform::PermissionStore::Changes changes;
  Done done;
};

void Permissions::askNext(std::shared_ptr<Request> r) {
  while (r->results.size() < r->names.size()) {
    const std::string& name = r->names[r->results.size()];
    const eng::PermissionState s = state(name);
    if (s != eng::PermissionState::Granted) {
      ask(name, [this, r, name](eng::PermissionState answer) {
        if (answer != eng::PermissionState::Unknown) r->changes[name] = answer;  // no dialog decides nothing
        r->results.push_back(answer);
        askNext(r);
      });
      return;
    }
    r->results.push_back(s);
  }
  if (!r->changes.empty()) store(r->changes);
  if (r->done) r->done(r->results);
}

void Permissions::request(const std::vector<std::string>& names, const Done& done) {
  askNext(std::make_shared<Request>(Request{names, {}, {}, done}));
}

// Only where the dialogs answer before they return (SDL's boxes); otherwise the answers
// come later (and are kept then), and this request has none to give.
std::vector<eng::PermissionState> Permissions::requestBlocking(const std::vector<std::string>& names) {
  auto results = std::make_shared<std::optional<std::vector<eng::PermissionState>>>();
  request(names, [results](const std::vector<eng::PermissionState>& r) { *results = r; });
  if (*results) return **results;
  eng::log("permissions: the request cannot wait for the user's answer here");
  return std::vector<eng::PermissionState>(names.size(), eng::PermissionState::Unknown);
}

void Permissions::settingFor(std::size_t index) {
  if (index >= declared_.size()) return;
  const std::string name = declared_[index];
  eng::Dialog d;
  d.title = "Izin " + productName_;
  d.message = label(name) + ": " + stateText(store_.answer(name)) + ".\n\n" + question(name, productName_);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.neutral = "Biarkan";
  d.onPositive = [this, name, index] {
    store({{name, eng::PermissionState::Granted}});
    settingFor(index + 1);
  };
  d.onNegative = [this, name, index] {
    store({{name, eng::PermissionState::Denied}});
    settingFor(index + 1);
  };
  d.onNeutral = [this, index] { settingFor(index + 1); };
  d.back = eng::Dialog::Answer::Neutral;  // leaves the permission as it is
  dialogs_.show(d);
}

void Permissions::openSettings() { settingFor(0); }

}  // namespace desktop
