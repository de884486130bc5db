// The browser's device services in one place, for the browser program: HTML dialogs,
// browser permissions and fetch. Pages open in a new tab (no web view: the store screen
// says so in its band), addresses through web::openAddress.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/services.h"
#include "platform/web/web_dialogs.h"
#include "platform/web/web_http.h"
#include "platform/web/web_permissions.h"

namespace web {

struct DeviceServices {
  DeviceServices(const std::filesystem::path& deviceRoot, const std::string& productName,
                 std::vector<std::string> declaredPermissions)
      : permissions(dialogs, deviceRoot / Permissions::devicePath, productName, std::move(declaredPermissions)) {}
  void install(eng::Services& s) {
    s.dialogs = &dialogs;
    s.permissions = &permissions;
    s.http = &http;
    s.webViews = nullptr;
  }
  // Once a frame, inside the engine's frame: the answers given since the last.
  void pump() {
    dialogs.pump();
    permissions.pump();
  }
  // The device back key: true when a dialog took it.
  bool back() { return dialogs.back(); }

  Dialogs dialogs;
  Permissions permissions;
  Http http;
};

}  // namespace web
