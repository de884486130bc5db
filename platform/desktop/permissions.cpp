#include "platform/desktop/permissions.h"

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

eng::PermissionState Permissions::ask(const std::string& name) {
  eng::PermissionState answer = eng::PermissionState::Unknown;
  eng::Dialog d;
  d.title = "Izin";
  d.message = question(name, productName_);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.onPositive = [&answer] { answer = eng::PermissionState::Granted; };
  // A refusal is asked again at the next request, as a phone does until the user ticks
  // "don't ask again", which this dialog does not offer.
  d.onNegative = [&answer] { answer = eng::PermissionState::ShouldAsk; };
  d.back = eng::Dialog::Answer::Negative;  // as a phone's back key: nothing granted
  dialogs_.show(d);
  return answer;
}

std::vector<eng::PermissionState> Permissions::requestBlocking(const std::vector<std::string>& names) {
  std::vector<eng::PermissionState> results;
  platform::PermissionStore::Changes changes;
  for (const std::string& name : names) {
    eng::PermissionState s = state(name);
    if (s != eng::PermissionState::Granted) {
      s = ask(name);
      // A dialog that could not be shown decides nothing.
      if (s != eng::PermissionState::Unknown) changes[name] = s;
    }
    results.push_back(s);
  }
  if (!changes.empty()) store(changes);
  return results;
}

void Permissions::settingFor(const std::string& name) {
  eng::Dialog d;
  d.title = "Izin " + productName_;
  d.message = label(name) + ": " + stateText(store_.answer(name)) + ".\n\n" + question(name, productName_);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.neutral = "Biarkan";
  d.onPositive = [this, name] { store({{name, eng::PermissionState::Granted}}); };
  d.onNegative = [this, name] { store({{name, eng::PermissionState::Denied}}); };
  d.back = eng::Dialog::Answer::Neutral;  // leaves the permission as it is
  dialogs_.show(d);
}

void Permissions::openSettings() {
  for (const std::string& name : declared_) settingFor(name);
}

}  // namespace desktop
