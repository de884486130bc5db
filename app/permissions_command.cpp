/*
 * Turns command words into stored permission answers and prints the result. The first word becomes
 * a target state and the second a list of full permission names; both are settled before the store
 * is asked to change, so a misunderstood word leaves the answers as they were. A plain listing and
 * a successful change end in the same listing.
 */
#include "app/permissions_command.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/custom_var.h"
#include "platform/permissions/permission_store.h"

namespace app {

namespace {

using platform::PermissionStore;

// Short names for the command line.
const std::map<std::string, std::string>& aliases() {
  static const std::map<std::string, std::string> a = {{"camera", CustomVar::PERMISSION_CAMERA},
                                                       {"storage", CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE}};
  return a;
}

void list(const PermissionStore& store, std::ostream& out) {
  // Each declared name is struck from this copy once printed, so the second loop is left with just
  // the answers for undeclared names and no name is listed twice.
  auto stored = store.answers();
  for (const std::string& name : declaredPermissions()) {
    auto it = stored.find(name);
    out << name << ": " << (it == stored.end() ? "not_asked" : PermissionStore::word(it->second)) << "\n";
    if (it != stored.end()) stored.erase(it);
  }
  for (const auto& [name, s] : stored) out << name << ": " << PermissionStore::word(s) << "\n";
}

int usage(std::ostream& err, const std::string& why) {
  err << why << "\nusage: sorvik [--data DIR] --permissions [grant|deny|reset NAME|all]\n"
      << "NAME: camera (" << CustomVar::PERMISSION_CAMERA << "), storage ("
      << CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE << "), or a full permission name\n";
  return 2;
}

// The names a word stands for; empty when it stands for none the app knows.
std::vector<std::string> namesFor(const std::string& word, const PermissionStore& store) {
  if (word == "all") {
    std::vector<std::string> all = declaredPermissions();
    // The store can hold answers for names that are not declared; `all` takes them in too, without
    // repeating a declared one.
    for (const auto& [name, s] : store.answers())
      if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
    return all;
  }
  if (auto it = aliases().find(word); it != aliases().end()) return {it->second};
  const auto& d = declaredPermissions();
  // A full name also counts when only the store knows it, so an answer for an undeclared
  // permission can still be reset by name.
  if (std::find(d.begin(), d.end(), word) != d.end() || store.answer(word)) return {word};
  return {};
}

}  // namespace

const std::vector<std::string>& declaredPermissions() {
  static const std::vector<std::string> d = {CustomVar::PERMISSION_CAMERA,
                                             CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE};
  return d;
}

int permissionsCommand(const std::vector<std::string>& words, const std::filesystem::path& deviceRoot,
                       std::ostream& out, std::ostream& err) {
  PermissionStore store(deviceRoot / PermissionStore::devicePath);
  if (words.empty()) {
    list(store, out);
    return 0;
  }
  if (words.size() != 2) return usage(err, "--permissions takes no words, or a change and a name");
  // Stays empty for `reset`, and the empty value travels into the changes as the request to forget
  // an answer.
  std::optional<eng::PermissionState> to;
  if (words[0] == "grant") to = eng::PermissionState::Granted;
  else if (words[0] == "deny") to = eng::PermissionState::Denied;
  else if (words[0] != "reset") return usage(err, "unknown change \"" + words[0] + "\"");
  const std::vector<std::string> names = namesFor(words[1], store);
  if (names.empty()) return usage(err, "unknown permission \"" + words[1] + "\"");
  PermissionStore::Changes changes;
  for (const std::string& name : names) changes[name] = to;
  std::string why;
  if (!store.change(changes, &why)) {
    err << "the permissions were not changed: " << why << "\n";
    return 1;
  }
  list(store, out);
  return 0;
}

}  // namespace app
