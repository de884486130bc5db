#include "platform/desktop/permissions.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace desktop {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string question(const std::string& name, const std::string& product) {
  if (name == "android.permission.CAMERA") return "Izinkan " + product + " mengambil gambar dan merekam video?";
  if (name == "android.permission.WRITE_EXTERNAL_STORAGE")
    return "Izinkan " + product + " mengakses foto, media, dan file di perangkat Anda?";
  return "Izinkan " + product + " memakai izin " + name + "?";
}

}  // namespace

Permissions::Permissions(eng::Dialogs& dialogs, fs::path file, std::string productName)
    : dialogs_(dialogs), file_(std::move(file)), productName_(std::move(productName)) {
  load();
}

void Permissions::load() {
  std::ifstream in(file_);
  if (!in) return;
  const json j = json::parse(in, nullptr, false);
  if (!j.is_object()) {
    eng::log("permissions: unreadable answers in " + file_.string() + "; asking again");
    return;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.value() == "granted") answers_[it.key()] = eng::PermissionState::Granted;
    else if (it.value() == "denied") answers_[it.key()] = eng::PermissionState::Denied;
  }
}

void Permissions::store() {
  json j = json::object();
  for (const auto& [name, state] : answers_) j[name] = state == eng::PermissionState::Granted ? "granted" : "denied";
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  const fs::path part = file_.string() + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << j.dump(1) << "\n";
    if (!out.flush()) {
      eng::log("permissions: cannot write " + part.string());
      return;
    }
  }
  fs::rename(part, file_, ec);
  if (ec) eng::log("permissions: cannot write " + file_.string() + ": " + ec.message());
}

eng::PermissionState Permissions::state(const std::string& name) {
  auto it = answers_.find(name);
  return it != answers_.end() ? it->second : eng::PermissionState::Denied;
}

eng::PermissionState Permissions::ask(const std::string& name) {
  // The message box blocks until answered.
  eng::PermissionState answer = eng::PermissionState::Unknown;
  eng::Dialog d;
  d.title = "Izin";
  d.message = question(name, productName_);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.onPositive = [&answer] { answer = eng::PermissionState::Granted; };
  d.onNegative = [&answer] { answer = eng::PermissionState::Denied; };
  d.back = eng::Dialog::Answer::Negative;  // as a phone's back key: nothing granted, asked again later
  dialogs_.show(d);
  return answer;
}

std::vector<eng::PermissionState> Permissions::requestBlocking(const std::vector<std::string>& names) {
  std::vector<eng::PermissionState> results;
  bool changed = false;
  for (const std::string& name : names) {
    auto it = answers_.find(name);
    if (it == answers_.end()) {
      const auto answer = ask(name);
      if (answer != eng::PermissionState::Unknown) {
        answers_[name] = answer;
        changed = true;
      }
      results.push_back(answer);
    } else {
      results.push_back(it->second);
    }
  }
  if (changed) store();
  return results;
}

}  // namespace desktop
