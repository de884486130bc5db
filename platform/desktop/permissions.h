// Runtime permissions on the desktop, as a phone keeps them: a request asks the user
// through a native dialog for each permission not granted; the answer is kept in the
// device root (granted, or should ask after a refusal, so it is asked again next time).
// The settings page is one dialog per permission of the app, and `sorvik --permissions`
// changes the same answers from the command line.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/dialogs.h"
#include "engine/services/permissions.h"
#include "platform/permissions/permission_store.h"

namespace desktop {

class Permissions final : public eng::Permissions {
 public:
  // `file` keeps the answers; `productName` goes into the questions; `declared` are the
  // permissions the app uses, in the order the settings page shows them.
  Permissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
              std::vector<std::string> declared);

  // Never asked: should ask, as the system may still ask.
  eng::PermissionState state(const std::string& name) override;
  // Each permission not granted is asked in turn, each question when the last is answered.
  void request(const std::vector<std::string>& names, const Done& done) override;
  std::vector<eng::PermissionState> requestBlocking(const std::vector<std::string>& names) override;
  // One question per permission of the app, one after another.
  void openSettings() override;

  static constexpr const char* devicePath = platform::PermissionStore::devicePath;

 private:
  struct Request;
  void ask(const std::string& name, std::function<void(eng::PermissionState)> answered);
  void askNext(std::shared_ptr<Request> r);
  void settingFor(std::size_t index);
  void store(const platform::PermissionStore::Changes& changes);

  eng::Dialogs& dialogs_;
  platform::PermissionStore store_;
  std::string productName_;
  std::vector<std::string> declared_;
};

}  // namespace desktop
