// Device services of headless runs: they answer from the script's answer lines and put
// what a user would see (dialogs, permission requests, files written) in the trace.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/services/dialogs.h"
#include "engine/services/permissions.h"
#include "engine/services/preference_store.h"
#include "platform/headless/runner.h"
#include "platform/permissions/permission_store.h"

namespace headless {

// {"answer":{"dialog":"positive"|"negative"|"neutral"}} presses that button of every
// dialog shown while it holds; "back" presses the back key, which gives the dialog's back
// answer or leaves it open. Without an answer the dialog stays open and no callback runs.
class ScriptedDialogs final : public eng::Dialogs {
 public:
  explicit ScriptedDialogs(const Answers& answers) : answers_(answers) {}
  bool show(const eng::Dialog& dialog) override;

 private:
  const Answers& answers_;
};

// {"answer":{"permissions":{"android.permission.CAMERA":"granted"|"denied"|"should_ask"}}}
// answers a request; a name without an answer gives Unknown. state() is the answer this
// run gave (Denied for Unknown); before any request it is what
// {"answer":{"permission_state":{NAME:"granted"|"denied"|"should_ask"}}} sets, as if set
// earlier in the phone's settings, else what `stored` keeps (the device root's answers,
// which `sorvik --permissions` changes), else Denied. The settings page is traced and
// {"answer":{"settings":{NAME:...}}} is what the user sets on it.
class ScriptedPermissions final : public eng::Permissions {
 public:
  explicit ScriptedPermissions(const Answers& answers, const platform::PermissionStore* stored = nullptr)
      : answers_(answers), stored_(stored) {}
  eng::PermissionState state(const std::string& name) override;
  void request(const std::vector<std::string>& names, const Done& done) override;
  void openSettings() override;

 private:
  const Answers& answers_;
  const platform::PermissionStore* stored_;
  std::map<std::string, eng::PermissionState> given_;
};

// The gallery's permission: {"answer":{"gallery_permission":"granted"|"denied"|"should_ask"}}
// is what the gallery reports (should_ask without an answer). A request is a
// permission_request event named "gallery", answered by {"answer":{"gallery_request":...}}
// with the same values; a request without that answer changes nothing.
class ScriptedGalleryPermission {
 public:
  explicit ScriptedGalleryPermission(const Answers& answers) : answers_(answers) {}
  eng::PermissionState state();
  eng::PermissionState request();

 private:
  eng::PermissionState answer(const char* key) const;
  const Answers& answers_;
  std::optional<eng::PermissionState> given_;
};

// Passes every call on to `inner` and traces each successful save as a written file.
class TracedPreferenceStore final : public eng::PreferenceStore {
 public:
  TracedPreferenceStore(eng::PreferenceStore& inner, std::string devicePath)
      : inner_(inner), devicePath_(std::move(devicePath)) {}
  void init(const std::string& password, const std::string& salt) override { inner_.init(password, salt); }
  void setInt(const std::string& key, std::int32_t value) override { inner_.setInt(key, value); }
  void setFloat(const std::string& key, float value) override { inner_.setFloat(key, value); }
  void setString(const std::string& key, const std::string& value) override { inner_.setString(key, value); }
  std::int32_t getInt(const std::string& key, std::int32_t fallback) override { return inner_.getInt(key, fallback); }
  float getFloat(const std::string& key, float fallback) override { return inner_.getFloat(key, fallback); }
  std::string getString(const std::string& key, const std::string& fallback) override {
    return inner_.getString(key, fallback);
  }
  bool hasKey(const std::string& key) override { return inner_.hasKey(key); }
  void deleteAll() override { inner_.deleteAll(); }
  bool save() override;

 private:
  eng::PreferenceStore& inner_;
  std::string devicePath_;
};

}  // namespace headless
