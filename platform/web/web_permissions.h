// Runtime permissions in the browser. The camera is the browser's: a request shows its
// own prompt (getUserMedia, the stream stopped at once) and the state is the browser's
// (navigator.permissions) where it has one; where it has none, the answers are kept in
// the device root as the desktop keeps them. Storage is the page's own and always
// granted; its request asks the browser to keep the page's data (storage.persist()).
// Answers arrive on a later frame through pump(); the settings page is one dialog per
// permission, as on the desktop, pointing to the browser's site settings where the
// browser decides.
//
// Wired in by the browser program: it calls pump() once a frame.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/permissions/device_permissions.h"

namespace web {

class Permissions final : public platform::DevicePermissions {
 public:
  Permissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
              std::vector<std::string> declared);

  // The browser's camera state where it has one; else the kept answer; never asked:
  // should ask. Storage: granted. Any other name: Unknown.
  eng::PermissionState state(const std::string& name) override;
  // One request at a time, in order; the camera's answer comes when the user has answered
  // the browser's prompt.
  void request(const std::vector<std::string>& names, const Done& done) override;
  void openSettings() override;
  // Takes the camera answer given since the last call and goes on with the request.
  void pump();

 private:
  std::optional<State> answerNow(const std::string& name) override;
  void ask(const std::string& name, std::function<void(State)> answered) override;
  std::optional<State> browserCamera() const;
  void settingFor(std::size_t index);

  std::function<void(State)> answered_;  // the browser's camera prompt is up
};

}  // namespace web
