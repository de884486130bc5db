// Runtime permissions on the desktop, as a phone keeps them: a request asks the user
// through a native dialog for each permission not granted; the answer is kept in the
// device root (granted, or should ask after a refusal, so it is asked again next time).
// The settings page is one dialog per permission of the app, and `sorvik --permissions`
// changes the same answers from the command line.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/permissions/device_permissions.h"

namespace desktop {

class Permissions final : public platform::DevicePermissions {
 public:
  using DevicePermissions::DevicePermissions;

  // Never asked: should ask, as the system may still ask.
  eng::PermissionState state(const std::string& name) override;
  // One question per permission of the app, one after another.
  void openSettings() override;

 private:
  std::optional<State> answerNow(const std::string& name) override;
  void ask(const std::string& name, std::function<void(State)> answered) override;
  void settingFor(std::size_t index);
};

}  // namespace desktop
