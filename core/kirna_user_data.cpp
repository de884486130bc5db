/*
 * Routes typed loads and saves through the preference store the engine currently offers, opening
 * it first when it differs from the one last opened. The pointer to that last opened store is the
 * state all calls share. With no store, saves return false and loads return their fallback.
 */
#include "core/kirna_user_data.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/services/preference_store.h"
#include "sorvik/settings.h"

eng::PreferenceStore* KirnaUserData::store() {
  eng::PreferenceStore* s = eng::Application::services().preferences;
  if (!s) eng::log("USER DATA: no preference store");
  return s;
}

bool KirnaUserData::initialized() {
  // The first test keeps two null pointers from counting as an opened store.
  return initializedStore_ && initializedStore_ == eng::Application::services().preferences;
}

void KirnaUserData::init() {
  eng::PreferenceStore* s = store();
  // Makes repeated calls cheap: while the same store stays current, it is opened once, until
  // reset() clears the pointer.
  if (!s || s == initializedStore_) return;
  s->init(sorvik::settings::storePassword, sorvik::settings::storeSalt);
  initializedStore_ = s;
}

// Gives null when the engine has no store, even if one was opened earlier.
eng::PreferenceStore* KirnaUserData::opened() {
  init();
  eng::PreferenceStore* s = store();
  return s == initializedStore_ ? s : nullptr;
}

bool KirnaUserData::SaveIntData(const std::string& key, std::int32_t value) {
  auto* s = opened();
  if (!s) return false;
  s->setInt(key, value);
  return s->save();
}

bool KirnaUserData::SaveBoolData(const std::string& key, bool value) { return SaveIntData(key, value ? 1 : 0); }

bool KirnaUserData::SaveFloatData(const std::string& key, float value) {
  auto* s = opened();
  if (!s) return false;
  s->setFloat(key, value);
  return s->save();
}

bool KirnaUserData::SaveStringData(const std::string& key, const std::string& value) {
  auto* s = opened();
  if (!s) return false;
  s->setString(key, value);
  return s->save();
}

std::int32_t KirnaUserData::LoadIntData(const std::string& key, std::int32_t fallback) {
  auto* s = opened();
  return s ? s->getInt(key, fallback) : fallback;
}

bool KirnaUserData::LoadBoolData(const std::string& key, bool fallback) {
  // Only a stored 1 is true; a stored 2 reads as false even when the fallback is true.
  return LoadIntData(key, fallback ? 1 : 0) == 1;
}

float KirnaUserData::LoadFloatData(const std::string& key, float fallback) {
  auto* s = opened();
  return s ? s->getFloat(key, fallback) : fallback;
}

std::string KirnaUserData::LoadStringData(const std::string& key, const std::string& fallback) {
  auto* s = opened();
  return s ? s->getString(key, fallback) : fallback;
}

void KirnaUserData::deleteAll() {
  // The opened pointer stays as it is, so an already opened store isn't opened again afterwards.
  if (auto* s = store()) s->deleteAll();
}
