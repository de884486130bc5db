// The device services the application may use; the platform fills in what it has.
#pragma once

namespace eng {

class PreferenceStore;
class ZipReader;
class Permissions;
class Dialogs;
class WebViews;
class Http;

struct Services {
  PreferenceStore* preferences = nullptr;
  ZipReader* zip = nullptr;
  Permissions* permissions = nullptr;
  Dialogs* dialogs = nullptr;
  WebViews* webViews = nullptr;  // null: pages open in the system browser
  Http* http = nullptr;          // null: http and https addresses cannot be loaded
};

}  // namespace eng
