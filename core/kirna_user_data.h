// The application's stored preferences: typed loads and saves over the device's encrypted
// preference store, opened with the build's password and salt before the first access.
// Every save is flushed to disk before it returns; it says whether it got there.
#pragma once

#include <cstdint>
#include <string>

namespace eng {
class PreferenceStore;
}

class KirnaUserData {
 public:
  static void init();
  static bool SaveIntData(const std::string& key, std::int32_t value);
  static bool SaveBoolData(const std::string& key, bool value);
  static bool SaveFloatData(const std::string& key, float value);
  static bool SaveStringData(const std::string& key, const std::string& value);
  static std::int32_t LoadIntData(const std::string& key, std::int32_t fallback);
  static bool LoadBoolData(const std::string& key, bool fallback);
  static float LoadFloatData(const std::string& key, float fallback);
  static std::string LoadStringData(const std::string& key, const std::string& fallback);
  // Removes every key; does not open the store.
  static void deleteAll();

  // Whether the current store has been opened in this process.
  static bool initialized();
  // A platform that installs a new store (a second engine in one process) calls this so
  // that the new store is opened on its first use.
  static void reset() { initializedStore_ = nullptr; }

 private:
  static inline eng::PreferenceStore* initializedStore_ = nullptr;
  static eng::PreferenceStore* store();
  static eng::PreferenceStore* opened();
};
