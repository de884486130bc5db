// The answers to runtime permissions kept in the device root, as a phone's settings keep
// them: granted, denied, or should ask (denied when asked, and asked again next time).
// The file is read at each query and written through a temporary file and a rename, so
// a change made while the app runs (`sorvik --permissions`) counts at once.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/services/permissions.h"

namespace platform {

class PermissionStore {
 public:
  // Where the device root keeps the answers.
  static constexpr const char* devicePath = "data/system/runtime-permissions.json";

  explicit PermissionStore(std::filesystem::path file) : file_(std::move(file)) {}

  // The stored answers now; none for a missing file, none (and logged) for a damaged one.
  std::map<std::string, eng::PermissionState> answers() const;
  std::optional<eng::PermissionState> answer(const std::string& name) const;
  // Stores answers (Granted, Denied or ShouldAsk) and forgets those given as nullopt.
  // False, with the reason, when the file cannot be written; it is then unchanged.
  using Changes = std::map<std::string, std::optional<eng::PermissionState>>;
  bool change(const Changes& changes, std::string* error = nullptr);

  // The word the file and the command line use for an answer ("granted", "denied",
  // "should_ask"), and back; Unknown for any other word.
  static std::string word(eng::PermissionState s);
  static eng::PermissionState fromWord(const std::string& w);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace platform
