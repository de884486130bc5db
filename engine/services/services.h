// The device services the application may use; the platform fills in what it has.
#pragma once

namespace eng {

class PreferenceStore;
class ZipReader;
class Permissions;
class Dialogs;

struct Services {
  PreferenceStore* preferences = nullptr;
  ZipReader* zip = nullptr;
  Permissions* permissions = nullptr;
  Dialogs* dialogs = nullptr;
};

}  // namespace eng
