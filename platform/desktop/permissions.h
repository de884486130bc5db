// Runtime permissions on the desktop, as a phone keeps them: the first request for a
// permission asks the user through a native dialog; the answer is remembered in the
// device root and given to every later request without asking again.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "engine/services/dialogs.h"
#include "engine/services/permissions.h"

namespace desktop {

class Permissions final : public eng::Permissions {
 public:
  // `file` keeps the answers (written through a temporary file and a rename);
  // `productName` goes into the questions.
  Permissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName);

  eng::PermissionState state(const std::string& name) override;
  std::vector<eng::PermissionState> requestBlocking(const std::vector<std::string>& names) override;

  // Where the device root keeps the answers.
  static constexpr const char* devicePath = "data/system/runtime-permissions.json";

 private:
  eng::PermissionState ask(const std::string& name);
  void load();
  void store();

  eng::Dialogs& dialogs_;
  std::filesystem::path file_;
  std::string productName_;
  std::map<std::string, eng::PermissionState> answers_;
};

}  // namespace desktop
