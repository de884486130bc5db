/*
 * Keeps the answers as one JSON object of permission name to word, with no copy in memory. Queries
 * parse the file afresh, and a change reads all answers, merges its own and replaces the whole
 * file.
 */
#include "platform/permissions/permission_store.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/files.h"
#include "engine/log.h"

namespace platform {
namespace fs = std::filesystem;
using nlohmann::json;

std::string PermissionStore::word(eng::PermissionState s) {
  switch (s) {
    case eng::PermissionState::Granted: return "granted";
    case eng::PermissionState::Denied: return "denied";
    case eng::PermissionState::ShouldAsk: return "should_ask";
    default: return "unknown";
  }
}

// Compares against word() itself, so the two directions cannot drift apart.
eng::PermissionState PermissionStore::fromWord(const std::string& w) {
  for (auto s : {eng::PermissionState::Granted, eng::PermissionState::Denied, eng::PermissionState::ShouldAsk})
    if (w == word(s)) return s;
  return eng::PermissionState::Unknown;
}

std::map<std::string, eng::PermissionState> PermissionStore::answers() const {
  std::map<std::string, eng::PermissionState> out;
  std::ifstream in(file_);
  if (!in) return out;
  // With exceptions off, a syntax error gives a discarded value, which is no object and so takes
  // the same branch as a file holding, say, a list.
  const json j = json::parse(in, nullptr, false);
  if (!j.is_object()) {
    eng::log("permissions: unreadable answers in " + file_.string() + "; asking again");
    return out;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto s = it.value().is_string() ? fromWord(it.value().get<std::string>()) : eng::PermissionState::Unknown;
    // Entries with a foreign word or a non-string value are left out, and since change() writes
    // back only what answers() returns, the next change drops them from the file.
    if (s != eng::PermissionState::Unknown) out[it.key()] = s;
  }
  return out;
}

std::optional<eng::PermissionState> PermissionStore::answer(const std::string& name) const {
  const auto all = answers();
  auto it = all.find(name);
  return it == all.end() ? std::nullopt : std::optional(it->second);
}

bool PermissionStore::change(const Changes& changes, std::string* error) {
  auto all = answers();
  for (const auto& [name, s] : changes) {
    // Unknown counts like nullopt: the name is forgotten.
    if (s && *s != eng::PermissionState::Unknown) all[name] = *s;
    else all.erase(name);
  }
  json j = json::object();
  for (const auto& [name, s] : all) j[name] = word(s);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string why;
  if (!eng::replaceFile(file_, j.dump(1) + "\n", &why)) return fail(why);
  return true;
}

}  // namespace platform
