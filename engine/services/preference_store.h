#pragma once
// Typed key-value preferences kept across runs (int32, float, string).

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace eng {

using PreferenceValue = std::variant<std::int32_t, float, std::string>;
using PreferenceValues = std::map<std::string, PreferenceValue>;

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  // Opens and reads the store. Every other call except deleteAll needs it first
  // (std::logic_error otherwise). A store that cannot be read is reported and read as empty.
  virtual void init(const std::string& password, const std::string& salt) = 0;

  virtual void setInt(const std::string& key, std::int32_t value) = 0;
  virtual void setFloat(const std::string& key, float value) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;

  // A missing key, or a value of another type, yields `fallback`.
  virtual std::int32_t getInt(const std::string& key, std::int32_t fallback) = 0;
  virtual float getFloat(const std::string& key, float fallback) = 0;
  virtual std::string getString(const std::string& key, const std::string& fallback) = 0;
  virtual bool hasKey(const std::string& key) = 0;

  // Removes every key, in memory and on disk, at once.
  virtual void deleteAll() = 0;

  // Flush: when it returns true the values are on disk. False means the old store is kept
  // and the failure was reported.
  virtual bool save() = 0;
};

// The stored value of `key` when it holds a T, else `fallback`.
template <typename T>
T preferenceOr(const PreferenceValues& values, const std::string& key, const T& fallback) {
  auto found = values.find(key);
  if (found == values.end()) return fallback;
  const T* typed = std::get_if<T>(&found->second);
  return typed ? *typed : fallback;
}

}  // namespace eng
