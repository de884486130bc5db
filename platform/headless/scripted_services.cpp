/*
 * Stands in for the device's dialogs, permissions and gallery permission by looking up the
 * script's answers at the moment of each call. Requests and dialogs are traced first and then
 * answered within the same call, so callbacks run before show() or request() returns. The two
 * permission classes remember in given_ what this run has answered, and that memory takes
 * precedence over the states the script sets up. The preference store is a wrapper that adds a
 * trace event to saving.
 */
#include "platform/headless/scripted_services.h"

#include "engine/trace.h"

namespace headless {
using nlohmann::json;

namespace {
const char* answerName(eng::Dialog::Answer a) {
  switch (a) {
    case eng::Dialog::Answer::Positive: return "positive";
    case eng::Dialog::Answer::Negative: return "negative";
    case eng::Dialog::Answer::Neutral: return "neutral";
    default: return "none";
  }
}
}  // namespace

bool ScriptedDialogs::show(const eng::Dialog& dialog) {
  json shown = {{"title", dialog.title},
                {"message", dialog.message},
                {"positive", dialog.positive},
                {"negative", dialog.negative},
                {"back", answerName(dialog.back)}};
  if (!dialog.neutral.empty()) shown["neutral"] = dialog.neutral;
  eng::trace::emit("dialog", shown);
  const json& all = answers_.all();
  std::string answer = all.contains("dialog") && all["dialog"].is_string() ? all["dialog"].get<std::string>() : "";
  // Translated before the buttons are compared, so the back key runs the same callback as the
  // button it stands for. A back answer of "none" matches no branch below and leaves the dialog
  // open.
  if (answer == "back") answer = answerName(dialog.back);
  // A negative or neutral answer counts only if the dialog has a text for that button, while the
  // positive one needs only its callback.
  if (answer == "positive" && dialog.onPositive) dialog.onPositive();
  else if (answer == "negative" && !dialog.negative.empty() && dialog.onNegative) dialog.onNegative();
  else if (answer == "neutral" && !dialog.neutral.empty() && dialog.onNeutral) dialog.onNeutral();
  return true;  // an unanswered one stays open
}

namespace {
// The state `answers[key][name]` names, or Unknown.
eng::PermissionState answered(const json& all, const char* key, const std::string& name) {
  // The key is tested before it is read because operator[] on a const json value must not be given
  // a missing key.
  if (!all.contains(key) || !all[key].is_object()) return eng::PermissionState::Unknown;
  const json& set = all[key];
  return set.contains(name) && set[name].is_string() ? platform::PermissionStore::fromWord(set[name].get<std::string>())
                                                     : eng::PermissionState::Unknown;
}
}  // namespace

eng::PermissionState ScriptedPermissions::state(const std::string& name) {
  // An entry here ends the search even if it is Unknown: after a request without an answer,
  // neither "permission_state" nor the store is consulted for that name.
  auto it = given_.find(name);
  if (it != given_.end())
    return it->second == eng::PermissionState::Unknown ? eng::PermissionState::Denied : it->second;
  // Not asked in this run: what the phone's settings hold, if the script says, else the
  // answers kept in the device root.
  if (const auto s = answered(answers_.all(), "permission_state", name); s != eng::PermissionState::Unknown) return s;
  if (stored_)
    if (const auto s = stored_->answer(name)) return *s;
  return eng::PermissionState::Denied;
}

void ScriptedPermissions::openSettings() {
  eng::trace::emit("app_settings", json::object());
  const json& all = answers_.all();
  if (!all.contains("settings") || !all["settings"].is_object()) return;
  // Replaces what a request answered earlier, so a permission denied there can become granted
  // here. A value that reads as Unknown leaves the earlier entry alone.
  for (auto it = all["settings"].begin(); it != all["settings"].end(); ++it)
    if (const auto s = answered(all, "settings", it.key()); s != eng::PermissionState::Unknown) given_[it.key()] = s;
}

void ScriptedPermissions::request(const std::vector<std::string>& names, const Done& done) {
  eng::trace::emit("permission_request", {{"names", names}});
  std::vector<eng::PermissionState> results;
  for (const std::string& name : names) {
    const auto state = answered(answers_.all(), "permissions", name);
    // Recorded before `done` runs, so a state() call from within the callback already sees the new
    // answer. The results keep the order of `names`, one for each entry.
    given_[name] = state;
    results.push_back(state);
  }
  if (done) done(results);
}

eng::PermissionState ScriptedGalleryPermission::answer(const char* key) const {
  const json& all = answers_.all();
  return all.contains(key) && all[key].is_string() ? platform::PermissionStore::fromWord(all[key].get<std::string>())
                                                   : eng::PermissionState::Unknown;
}

eng::PermissionState ScriptedGalleryPermission::state() {
  // Once a request has been answered, later changes to "gallery_permission" no longer show.
  if (given_) return *given_;
  const auto set = answer("gallery_permission");
  return set == eng::PermissionState::Unknown ? eng::PermissionState::ShouldAsk : set;
}

eng::PermissionState ScriptedGalleryPermission::request() {
  eng::trace::emit("permission_request", {{"names", json::array({"gallery"})}});
  const auto a = answer("gallery_request");
  // Without an answer given_ keeps its value and the caller gets the state as it was: with
  // "gallery_permission" set to "denied", such a request returns Denied.
  if (a != eng::PermissionState::Unknown) given_ = a;
  return state();
}

bool TracedPreferenceStore::save() {
  // The inner store saves first, so a failed save leaves no event; its result goes back to the
  // caller unchanged.
  const bool saved = inner_.save();
  if (saved) eng::trace::emit("file", {{"path", devicePath_}});
  return saved;
}

}  // namespace headless
