#pragma once
// PreferenceStore in one sealed file, on libsodium.
//
// File: "SVPF", format byte 1, a random 24-byte nonce, then the values (CBOR, each tagged with
// its type) sealed with XChaCha20-Poly1305; magic and format byte are authenticated too.
// Key: Argon2id (crypto_pwhash) of the password, with a 16-byte salt hashed from the given
// salt; fixed moderate cost (2 passes over 32 MiB, about 30 ms on one desktop core), paid
// once per init.
// Save: temporary file in the same folder, fsync, rename over the store, fsync the folder, so
// a kill at any moment leaves the old or the new store. A store that cannot be opened is
// reported, renamed to "<file>.broken-<n>" (never deleted) and read as empty.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "engine/services/preference_store.h"

namespace platform {

class SodiumPreferenceStore final : public eng::PreferenceStore {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr const char* fileName = "preferences.sealed";

  // `directory` is created on the first save.
  SodiumPreferenceStore(std::filesystem::path directory, Log log);
  ~SodiumPreferenceStore() override;
  SodiumPreferenceStore(const SodiumPreferenceStore&) = delete;
  SodiumPreferenceStore& operator=(const SodiumPreferenceStore&) = delete;

  void init(const std::string& password, const std::string& salt) override;
  void setInt(const std::string& key, std::int32_t value) override;
  void setFloat(const std::string& key, float value) override;
  void setString(const std::string& key, const std::string& value) override;
  std::int32_t getInt(const std::string& key, std::int32_t fallback) override;
  float getFloat(const std::string& key, float fallback) override;
  std::string getString(const std::string& key, const std::string& fallback) override;
  bool hasKey(const std::string& key) override;
  void deleteAll() override;
  bool save() override;

  std::filesystem::path filePath() const { return directory_ / fileName; }

  // The store's decrypted content (CBOR, each value tagged with its type), and back;
  // nullopt for content that is not a store's.
  static std::vector<unsigned char> encodeValues(const eng::PreferenceValues& values);
  static std::optional<eng::PreferenceValues> decodeValues(const std::vector<unsigned char>& plain);

 private:
  eng::PreferenceValues& opened();
  void load();
  void setAside(const std::string& reason);
  bool writeSealed(const std::vector<unsigned char>& sealed);

  std::filesystem::path directory_;
  Log log_;
  std::array<unsigned char, 32> key_{};
  bool initialized_ = false;
  bool keyed_ = false;  // false only when the key could not be derived (out of memory)
  eng::PreferenceValues values_;
};

}  // namespace platform
