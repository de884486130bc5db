#pragma once
// In-memory PreferenceStore for tests: "disk" is a value map that outlives the store object,
// so a second run is a new store built over the same map.

#include <stdexcept>

#include "engine/services/preference_store.h"

namespace test_support {

using eng::preferenceOr;
using eng::PreferenceValue;
using eng::PreferenceValues;

class MemoryPreferenceStore final : public eng::PreferenceStore {
 public:
  explicit MemoryPreferenceStore(PreferenceValues* disk = nullptr) : disk_(disk ? disk : &ownDisk_) {}

  void init(const std::string& password, const std::string& salt) override {
    ++initCount_;
    password_ = password;
    salt_ = salt;
    live_ = *disk_;
  }
  void setInt(const std::string& key, std::int32_t value) override { set(key, value); }
  void setFloat(const std::string& key, float value) override { set(key, value); }
  void setString(const std::string& key, const std::string& value) override { set(key, value); }
  std::int32_t getInt(const std::string& key, std::int32_t fallback) override {
    return preferenceOr(opened(), key, fallback);
  }
  float getFloat(const std::string& key, float fallback) override { return preferenceOr(opened(), key, fallback); }
  std::string getString(const std::string& key, const std::string& fallback) override {
    return preferenceOr(opened(), key, fallback);
  }
  bool hasKey(const std::string& key) override { return opened().contains(key); }
  void deleteAll() override {
    live_.clear();
    disk_->clear();
  }
  bool save() override {
    *disk_ = opened();
    ++saveCount_;
    return true;
  }

  // What a test checks: how often the store was opened and flushed, and with what.
  int initCount() const { return initCount_; }
  int saveCount() const { return saveCount_; }
  const std::string& password() const { return password_; }
  const std::string& salt() const { return salt_; }
  const PreferenceValues& disk() const { return *disk_; }

 private:
  PreferenceValues& opened() {
    if (initCount_ == 0) throw std::logic_error("preference store used before init");
    return live_;
  }
  void set(const std::string& key, PreferenceValue value) { opened()[key] = std::move(value); }

  PreferenceValues ownDisk_;
  PreferenceValues* disk_;
  PreferenceValues live_;
  std::string password_, salt_;
  int initCount_ = 0;
  int saveCount_ = 0;
};

}  // namespace test_support
