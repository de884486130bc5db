#include "platform/headless/scripted_services.h"

#include "engine/trace.h"

namespace headless {
using nlohmann::json;

void ScriptedDialogs::show(const eng::Dialog& dialog) {
  eng::trace::emit("dialog", {{"title", dialog.title},
                              {"message", dialog.message},
                              {"positive", dialog.positive},
                              {"negative", dialog.negative}});
  const json& all = answers_.all();
  const std::string answer =
      all.contains("dialog") && all["dialog"].is_string() ? all["dialog"].get<std::string>() : "";
  if (answer == "positive" && dialog.onPositive) dialog.onPositive();
  else if (answer == "negative" && !dialog.negative.empty() && dialog.onNegative) dialog.onNegative();
}

eng::PermissionState permissionStateFromName(const std::string& answer) {
  if (answer == "granted") return eng::PermissionState::Granted;
  if (answer == "denied") return eng::PermissionState::Denied;
  if (answer == "should_ask") return eng::PermissionState::ShouldAsk;
  return eng::PermissionState::Unknown;
}

eng::PermissionState ScriptedPermissions::state(const std::string& name) {
  auto it = given_.find(name);
  if (it != given_.end())
    return it->second == eng::PermissionState::Unknown ? eng::PermissionState::Denied : it->second;
  // Not asked in this run: what the phone's settings hold, if the script says.
  const json& all = answers_.all();
  if (all.contains("permission_state") && all["permission_state"].is_object()) {
    const json& set = all["permission_state"];
    if (set.contains(name) && set[name].is_string()) {
      const auto s = permissionStateFromName(set[name].get<std::string>());
      if (s != eng::PermissionState::Unknown) return s;
    }
  }
  return eng::PermissionState::Denied;
}

std::vector<eng::PermissionState> ScriptedPermissions::requestBlocking(const std::vector<std::string>& names) {
  eng::trace::emit("permission_request", {{"names", names}});
  const json& all = answers_.all();
  const json none = json::object();
  const json& given = all.contains("permissions") && all["permissions"].is_object() ? all["permissions"] : none;
  std::vector<eng::PermissionState> results;
  for (const std::string& name : names) {
    const auto state = given.contains(name) && given[name].is_string()
                           ? permissionStateFromName(given[name].get<std::string>())
                           : eng::PermissionState::Unknown;
    given_[name] = state;
    results.push_back(state);
  }
  return results;
}

eng::PermissionState ScriptedGalleryPermission::answer(const char* key) const {
  const json& all = answers_.all();
  return all.contains(key) && all[key].is_string() ? permissionStateFromName(all[key].get<std::string>())
                                                   : eng::PermissionState::Unknown;
}

eng::PermissionState ScriptedGalleryPermission::state() {
  if (given_) return *given_;
  const auto set = answer("gallery_permission");
  return set == eng::PermissionState::Unknown ? eng::PermissionState::ShouldAsk : set;
}

eng::PermissionState ScriptedGalleryPermission::request() {
  eng::trace::emit("permission_request", {{"names", json::array({"gallery"})}});
  const auto a = answer("gallery_request");
  if (a != eng::PermissionState::Unknown) given_ = a;
  return state();
}

bool TracedPreferenceStore::save() {
  const bool saved = inner_.save();
  if (saved) eng::trace::emit("file", {{"path", devicePath_}});
  return saved;
}

}  // namespace headless
